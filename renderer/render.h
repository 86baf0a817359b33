// The frame renderer: renderer start-up, the per-map reset, the view definition
// and the frame state the renderer and the particle drawing read.
#pragma once
#include "core/cvar.h"
#include "core/mathlib.h"
#include "client/cl_records.h"

struct model_t;
struct leaf_t;
struct texture_t;

// The view to render, filled by the view code before each render.
struct vrect_t {
    int x, y, width, height;
};
struct refdef_t {
    vrect_t vrect;
    vec3_t vieworg;
    vec3_t viewangles;
    float fov_x, fov_y;
};
extern refdef_t view_refdef;

// Frame state.
extern vec3_t view_origin, view_forward, view_right, view_up;
extern plane_t frustum[4];
extern int frame_count;
extern leaf_t *view_leaf, *old_view_leaf;
extern float world_matrix[16];
extern float depth_min, depth_max;
extern entity_t world_entity;
extern int mirror_seen;
extern int mirror_pass;
extern vec3_t sun_offset;
extern int brush_poly_count, alias_poly_count;

extern int player_texture_base;
extern texture_t *notexture_mip;

// Renderer cvars.
extern cvar_t r_norefresh, r_drawviewmodel, r_shadows, r_wateralpha, r_dynamic, r_drawflares, r_mirroralpha,
    r_novis, r_speeds, gl_finish, gl_clear, gl_nocolors, gl_keeptjunctions, gl_doubleeys, gl_fogenable,
    gl_fogstart, gl_fogend, gl_fogred, gl_foggreen, gl_fogblue, centerfade, sbar_alpha, sbar_weaponsalpha,
    con_alpha, r_wave, gl_glows, r_bobbing, gl_envmap, gl_caustics, gl_geocaustics, gl_fbr, gl_nodrawrscript,
    skybox_spin, mapshots, gl_showpolys, gl_wireframe, gl_wireonly, gl_particles, print_center_to_console,
    gl_particle_fire, gl_particledumb, watermap, fpscroak, r_staticfx, r_dosky, gl_cull, gl_sun_x, gl_sun_y,
    gl_sun_z, gl_sun, r_ambient, r_ambient2, gl_xrayblast, gl_emulatesoftwaremode, gl_smallparticles,
    gl_themefolder, gl_decalfolder, gl_detail, gl_fontalt, gl_dither, gl_detailscale, extra_fx, sound_block,
    mod_zwater, r_aspect;

// Start-up and new map.
void R_InitNoTexture();
void R_Init();
void R_NewMap();
void R_TranslateSkin(int player);
void R_TimeRefresh_f();

// The colour translation of a player's skin: identity except the two colour ranges.
void R_PlayerTranslation(int colors, unsigned char table[256]);
// Nearest-sample scaling of an 8-bit skin through a translation table into RGBA,
// with a 16.16 step along the rows computed in 64 bits.
void R_ScaleTranslatedSkin(const unsigned char *skin, int width, int height, const unsigned char table[256],
                           const unsigned int palette[256], unsigned int *out, int outwidth, int outheight);

// Player skins the translation reads, kept by the alias model loader (none yet).
struct player_skin_t {
    const unsigned char *pixels;  // 8-bit skin, width x height
    int width, height;
};
// The 8-bit skin `skin` of model m (null pixels when the model keeps none).
player_skin_t R_PlayerSkin(const model_t *m, int skin, int *numskins);

// The frame.
void R_RenderView();
void R_RenderScene();
void R_SetupFrame();
void R_SetFrustum();
void R_SetupGL();
void R_SetPerspective(float fov_y, float aspect, float znear, float zfar);
void R_Clear();
void R_PolyBlend();
void R_DrawBrightnessOverlay();
void R_DrawSun();
void R_DrawLaserSight();
void R_UpdateFlashlight();
void R_DrawCloudPlane();
float R_WorldTraceFraction(const vec3_t from, const vec3_t to);
bool R_SunVisible(const vec3_t from, const vec3_t sun);
int R_PlaneSignbits(const vec3_t normal);

// Arithmetic of the steps above, offered for tests.
struct gl_viewport_t {
    int x, y, width, height;
};
// The GL viewport of a view rectangle of the virtual screen (vw x vh) in a
// drawable of gw x gh pixels.
gl_viewport_t R_ViewportFor(const vrect_t &rect, int vw, int vh, int gw, int gh);
// glFrustum bounds: left, right, bottom, top, near, far; a zero or unusable aspect
// (a view without height) is taken as 1.
void R_PerspectiveBounds(float fov_y, float aspect, float znear, float zfar, float widen, double out[6]);
// The four frustum planes of a camera.
void R_FrustumPlanes(const vec3_t origin, const vec3_t forward, const vec3_t right, const vec3_t up, float fov_x,
                     float fov_y, plane_t out[4]);
// The brightness value after the overlay's clamps; *draw says whether an overlay is drawn.
float R_ClampBrightness(float value, bool *draw);
// One step of the fog glide; returns true when every value has arrived.
bool R_FogGlideStep();

// A client-side cvar's value, `fallback` while the owning module has not registered it.
float R_CvarValue(const char *name, float fallback);
