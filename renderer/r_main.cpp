// The frame: camera, frustum, projection, the passes of a scene, the fog glide,
// the view-bound extras and the full-screen blends.
#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "client/client.h"
#include "core/console.h"
#include "core/host.h"
#include "core/sys.h"
#include "particles/particles.h"
#include "renderer/gl_model.h"
#include "renderer/model.h"
#include "renderer/r_dlight.h"
#include "renderer/r_entity.h"
#include "renderer/r_flare.h"
#include "renderer/r_fog.h"
#include "renderer/r_mirror.h"
#include "renderer/r_surf.h"
#include "renderer/render.h"
#include "renderer/vid.h"
#include "sound/snd_extra.h"

// Draws one view of the world. R_RenderView clears the buffers, runs R_RenderScene, adds a mirror
// pass if a mirror was seen, then the view model and the full-screen blends. Inside the scene,
// R_SetupFrame derives the view vectors and leaf that the frustum and the world passes depend on,
// so it has to run before them. Coronas are queued by helpers such as R_DrawSun and drawn between
// the two entity passes.
refdef_t view_refdef;
vec3_t view_origin, view_forward, view_right, view_up;
plane_t frustum[4];
int frame_count;
leaf_t *view_leaf, *old_view_leaf;
float world_matrix[16];
float depth_min, depth_max = 1;
entity_t world_entity;
int mirror_seen;
// While set, R_RenderScene leaves the particles unmoved, so that a mirror's second scene does not
// advance them twice.
int mirror_pass;
// Offset from the eye; R_RenderScene overwrites it from gl_sun_x, gl_sun_y and gl_sun_z while
// gl_sun is on.
vec3_t sun_offset = {30, 40, 800};
int brush_poly_count, alias_poly_count;

float R_CvarValue(const char *name, float fallback) {
    cvar_t *v = Cvar_FindVar(name);
    return v ? v->value : fallback;
}

namespace {

void SetClientCvar(const char *name, float value) {
    if (Cvar_FindVar(name)) Cvar_SetValue(name, value);
}

// The view-space rotation shared by the world set-up and the screen blends.
void RotateToView() {
    // Turns the game's axes, x forward and z up, into GL's, which look along -z with y up.
    // ScreenQuad relies on this too, taking its depth as x.
    glRotatef(-90, 1, 0, 0);
    glRotatef(90, 0, 0, 1);
}

}  // namespace

// Bit j is set when component j is negative: (-1, 0.5, -2) gives 1 + 4 = 5.
int R_PlaneSignbits(const vec3_t normal) {
    int bits = 0;
    for (int j = 0; j < 3; j++)
        if (normal[j] < 0) bits |= 1 << j;
    return bits;
}

void R_FrustumPlanes(const vec3_t origin, const vec3_t forward, const vec3_t right, const vec3_t up, float fov_x,
                     float fov_y, plane_t out[4]) {
    // At 90 degrees the side normals lie 45 degrees off forward, so a sum or difference is enough;
    // they are about 1.41 long, and dist below scales with them. Otherwise forward is turned: a
    // fov_x of 110 gives 90 - 55 = 35 degrees.
    if (fov_x == 90) {
        VectorAdd(forward, right, out[0].normal);
        VectorSubtract(forward, right, out[1].normal);
        VectorAdd(forward, up, out[2].normal);
        VectorSubtract(forward, up, out[3].normal);
    } else {
        RotatePointAroundVector(out[0].normal, up, forward, -(90 - fov_x / 2));
        RotatePointAroundVector(out[1].normal, up, forward, 90 - fov_x / 2);
        RotatePointAroundVector(out[2].normal, right, forward, 90 - fov_y / 2);
        RotatePointAroundVector(out[3].normal, right, forward, -(90 - fov_y / 2));
    }
    for (int i = 0; i < 4; i++) {
        out[i].type = 5;
        out[i].dist = DotProduct(origin, out[i].normal);
        out[i].signbits = (unsigned char)R_PlaneSignbits(out[i].normal);
    }
}

void R_SetFrustum() {
    R_FrustumPlanes(view_origin, view_forward, view_right, view_up, view_refdef.fov_x, view_refdef.fov_y, frustum);
}

// Maps a rectangle on the virtual screen to window pixels, with y counted from the bottom as GL
// wants. The edges are converted separately, then all but the lower one are pushed out by a pixel
// where there is room. A 100 x 50 rectangle at (10, 20) on a 320 x 200 screen in a 640 x 400
// window gives x 19, y 260, width 202, height 101.
gl_viewport_t R_ViewportFor(const vrect_t &rect, int vw, int vh, int gw, int gh) {
    // Unsigned arithmetic as the drawable has no negative sizes; a rectangle
    // reaching past the virtual screen is held at its edges.
    auto clampu = [](long long v) -> unsigned long long { return v < 0 ? 0ull : (unsigned long long)v; };
    unsigned long long W = clampu(gw), H = clampu(gh);
    unsigned long long VW = vw > 0 ? (unsigned long long)vw : 1, VH = vh > 0 ? (unsigned long long)vh : 1;
    unsigned long long x = clampu(rect.x) * W / VW;
    unsigned long long x2 = clampu((long long)rect.x + rect.width) * W / VW;
    unsigned long long y2 = clampu((long long)vh - rect.y) * H / VH;
    unsigned long long y = clampu((long long)vh - ((long long)rect.y + rect.height)) * H / VH;
    if (x > 0) x--;
    if (x2 < W) x2++;
    if (y2 < H) y2++;
    gl_viewport_t v;
    v.x = (int)x;
    v.y = (int)y;
    // The values are unsigned, so subtracting without this test would wrap to a huge size when the
    // rectangle is empty.
    v.width = x2 > x ? (int)(x2 - x) : 0;
    v.height = y2 > y ? (int)(y2 - y) : 0;
    return v;
}

void R_PerspectiveBounds(float fov_y, float aspect, float znear, float zfar, float widen, double out[6]) {
    if (!std::isfinite(aspect) || aspect <= 0) aspect = 1;
    // fov_y * pi / 360 is half the angle in radians. For 90 degrees, znear 4 and aspect 1.5, the
    // bounds are 4 up and down and 6 to the sides, plus widen.
    double ymax = znear * std::tan(fov_y * M_PI / 360.0);
    double ymin = -ymax;
    out[0] = ymin * aspect - widen;
    out[1] = ymax * aspect + widen;
    out[2] = ymin;
    out[3] = ymax;
    out[4] = znear;
    out[5] = zfar;
}

void R_SetPerspective(float fov_y, float aspect, float znear, float zfar) {
    double b[6];
    R_PerspectiveBounds(fov_y, aspect, znear, zfar, r_aspect.value, b);
    glFrustum(b[0], b[1], b[2], b[3], b[4], b[5]);
}

void R_SetupGL() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gl_viewport_t vp = R_ViewportFor(view_refdef.vrect, screen_width, screen_height, window_width, window_height);
    glViewport(vp.x, vp.y, vp.width, vp.height);
    // The flip is multiplied in before the frustum, so it acts on the projected image: upside down
    // for a mirror whose normal has a vertical part, left to right otherwise.
    if (mirror_seen && mirror_plane) {
        if (mirror_plane->normal[2])
            glScalef(1, -1, 1);
        else
            glScalef(-1, 1, 1);
    }
    float height = view_refdef.vrect.height > 0 ? (float)view_refdef.vrect.height : 0.0f;
    float aspect = height > 0 ? (float)view_refdef.vrect.width / height : 1.0f;
    R_SetPerspective(view_refdef.fov_y, aspect, 4, 8193);
    glCullFace(GL_FRONT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    RotateToView();
    // GL applies the last call to a vertex first, so points are moved relative to the eye, then
    // turned back by yaw, pitch and roll.
    glRotatef(-view_refdef.viewangles[2], 1, 0, 0);
    glRotatef(-view_refdef.viewangles[0], 0, 1, 0);
    glRotatef(-view_refdef.viewangles[1], 0, 0, 1);
    glTranslatef(-view_refdef.vieworg[0], -view_refdef.vieworg[1], -view_refdef.vieworg[2]);
    glGetFloatv(GL_MODELVIEW_MATRIX, world_matrix);
    if (gl_cull.value)
        glEnable(GL_CULL_FACE);
    else
        glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_DEPTH_TEST);
}

void R_Clear() {
    if (r_mirroralpha.value >= 1) {
        GLbitfield bits = GL_DEPTH_BUFFER_BIT;
        if (gl_clear.value || gl_wireonly.value) bits |= GL_COLOR_BUFFER_BIT;
        glClear(bits);
        depth_min = 0;
        depth_max = 1;
    } else {
        GLbitfield bits = GL_DEPTH_BUFFER_BIT;
        if (gl_clear.value) bits |= GL_COLOR_BUFFER_BIT;
        glClear(bits);
        depth_min = 0;
        // The scene is held to the near half of the depth range, which leaves the far half free
        // when mirrors are translucent.
        depth_max = 0.5f;
    }
    glDepthFunc(GL_LEQUAL);
    glDepthRange(depth_min, depth_max);
}

// draw is true for results below 1: 0.1 becomes 0.2, 0.7 stays, and 1.5 becomes 1 with nothing to
// draw.
float R_ClampBrightness(float value, bool *draw) {
    *draw = false;
    if (value < 0.2f) value = 0.2f;
    if (value >= 1) return 1;
    *draw = true;
    return value;
}

namespace {

void ScreenQuad(float depth) {
    glBegin(GL_QUADS);
    glVertex3f(depth, 10, 10);
    glVertex3f(depth, -10, 10);
    glVertex3f(depth, -10, -10);
    glVertex3f(depth, 10, -10);
    glEnd();
}

}  // namespace

void R_DrawBrightnessOverlay() {
    float b = R_CvarValue("brightness", 1);
    bool draw;
    float clamped = R_ClampBrightness(b, &draw);
    if (clamped != b) SetClientCvar("brightness", clamped);
    if (!draw) return;
    glEnable(GL_BLEND);
    // White drawn with this blend multiplies the screen by 2 - alpha. At brightness 0.7 with
    // dbrightness 0, one quad gives 1.3 and the two together 1.69, so lower values brighten more.
    glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, clamped + R_CvarValue("dbrightness", 0));
    ScreenQuad(10);
    ScreenQuad(9);
    glColor4f(1, 1, 1, 1);
}

void R_PolyBlend() {
    float b = R_CvarValue("brightness", 1);
    if (b == 1 && !view_blend[3]) return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    RotateToView();
    if (view_blend[3]) {
        glEnable(GL_BLEND);
        glColor4fv(view_blend);
        ScreenQuad(10);
        glDisable(GL_BLEND);
    }
    if (b != 1) {
        R_DrawBrightnessOverlay();
        // R_DrawBrightnessOverlay can leave blending on with its own function; both are put back
        // here.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_BLEND);
    }
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
}

float R_WorldTraceFraction(const vec3_t from, const vec3_t to) {
    vec3_t end, normal;
    return CL_TraceWorld(from, to, end, normal);
}

bool R_SunVisible(const vec3_t from, const vec3_t sun) {
    vec3_t end, normal;
    CL_TraceWorld(from, sun, end, normal);
    // Raised a little so that the point tested can reach into a sky volume overhead and not stop
    // just short of it.
    end[2] += 3;
    return CL_PointContents(end) == CONTENTS_SKY;
}

void R_DrawSun() {
    if (!gl_sun.value || cls.state != ca_connected || cl_level.demo_playback || coop.value || deathmatch.value)
        return;
    vec3_t sun;
    VectorAdd(view_origin, sun_offset, sun);
    float dbright = R_CvarValue("dbrightness", 0);
    if (R_SunVisible(view_refdef.vieworg, sun)) {
        Flare_AddWhite(sun, 1800, 2, 40);
        Flare_AddWhite(sun, 400, 2, 80);
        Flare_AddWhite(sun, 2000, 2, 10);
        // With gl_sun 2, dbrightness drifts by 0.001 a scene: down to about -0.2 while the sun is
        // in sight, back up towards 0 when it is hidden.
        if (gl_sun.value == 2 && dbright > -0.2f) SetClientCvar("dbrightness", dbright - 0.001f);
    } else if (gl_sun.value == 2 && dbright < 0) {
        SetClientCvar("dbrightness", dbright + 0.001f);
    }
}

// The beam is not traced: it runs 4096 units ahead, and the depth test against the world already
// drawn hides what lies behind walls.
void R_DrawLaserSight() {
    vec3_t forward, right, up, start, end;
    AngleVectors(cl_level.viewangles, forward, right, up);
    VectorMA(view_refdef.vieworg, 4096, forward, end);
    VectorMA(view_refdef.vieworg, 16, right, start);
    start[2] -= 8;
    Flare_Add(end, 80, 2, 155, 250, 100, 100);
    glDisable(GL_TEXTURE_2D);
    glColor3f(0.7f, 0, 0);
    glBegin(GL_LINES);
    glVertex3fv(start);
    glVertex3fv(end);
    glEnd();
    glColor3f(1, 1, 1);
    glEnable(GL_TEXTURE_2D);
}

void R_UpdateFlashlight() {
    vec3_t forward, right, up, end, hit, normal, point;
    AngleVectors(cl_level.viewangles, forward, right, up);
    VectorMA(view_refdef.vieworg, 4096, forward, end);
    float f = CL_TraceWorld(view_refdef.vieworg, end, hit, normal);
    // Pulled 5 units back from the surface so that the light is not inside it. The radius grows
    // with distance: a hit at 1024 units gives f = 0.25 and radius 200.
    VectorMA(hit, -5, forward, point);
    dlight_t *dl = CL_AllocDlight(0);
    VectorCopy(point, dl->origin);
    dl->radius = 400 * f + 100;
    dl->die = (float)cl.time + 0.1f;
    dl->decay = 200;
}

void R_DrawCloudPlane() {
    if (!cloud_texture) {
        Con_Printf("no cloud tex\n");
        return;
    }
    float z = R_CvarValue("r_cloudz", 0), scale = R_CvarValue("r_cloudscale", 32000);
    glPushMatrix();
    glScalef(scale, scale, 1);
    glBindTexture(GL_TEXTURE_2D, cloud_texture);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_BLEND);
    // Depth is tested but not written, so the plane does not block what is drawn after it.
    glDepthMask(GL_FALSE);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex3f(-1, -1, z);
    glTexCoord2f(0, 0);
    glVertex3f(1, -1, z);
    glTexCoord2f(1, 0);
    glVertex3f(1, 1, z);
    glTexCoord2f(1, 1);
    glVertex3f(-1, 1, z);
    glEnd();
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glPopMatrix();
}

void R_SetupFrame() {
    R_AnimateLight();
    // Surfaces marked for dynamic light are compared with this number, so advancing it makes old
    // marks stale; it must happen before R_PushDlights.
    frame_count++;
    VectorCopy(view_refdef.vieworg, view_origin);
    AngleVectors(view_refdef.viewangles, view_forward, view_right, view_up);
    old_view_leaf = view_leaf;
    view_leaf = Mod_PointInLeaf(view_origin, cl_level.worldmodel);
    V_SetContentsColor(view_leaf ? view_leaf->contents : CONTENTS_EMPTY);
    V_CalcBlend();
    brush_poly_count = alias_poly_count = 0;
}

namespace {

// Pass 0 draws the brush entities in empty leafs, pass 1 the others.
void DrawPass(int pass) {
    R_DrawEntityPass(pass);
    if (gl_particles.value) R_DrawParticles(pass);
}

}  // namespace

void R_RenderScene() {
    if (gl_sun.value) {
        sun_offset[0] = gl_sun_x.value;
        sun_offset[1] = gl_sun_y.value;
        sun_offset[2] = gl_sun_z.value;
    }
    // Runs before the r_norefresh exit, so the fog keeps moving while drawing is off.
    if (zone_enable.value) R_FogGlideStep();
    if (r_norefresh.value) return;
    double start = 0;
    if (r_speeds.value) {
        glFinish();
        start = Sys_FloatTime();
        brush_poly_count = alias_poly_count = 0;
    }
    R_SetupFrame();
    R_PushDlights();
    R_SetFrustum();
    R_SetupGL();
    R_MarkLeaves();
    R_DrawWorld();
    if (R_CvarValue("mod_lsig", 0)) R_DrawLaserSight();
    if (R_CvarValue("mod_focus", 0)) R_UpdateFlashlight();
    S_ExtraUpdate();
    R_PrepareEntities();
    if (!mirror_pass) R_UpdateParticles();
    R_DrawSun();
    if (R_CvarValue("r_cloudplane", 0)) R_DrawCloudPlane();
    // No contents tint is taken to mean that the eye is out of liquid: the submerged pass goes
    // first, then the water surface, then the open side. With a tint the order is reversed. Either
    // way the far side is in place before the water is drawn over it.
    if (cl_level.cshifts[CSHIFT_CONTENTS].percent == 0) {
        DrawPass(1);
        R_DrawWaterSurfaces();
        Flare_DrawAll();
        DrawPass(0);
    } else {
        DrawPass(0);
        R_DrawWaterSurfaces();
        Flare_DrawAll();
        DrawPass(1);
    }
    R_Part2Frame();
    if (r_speeds.value) {
        glFinish();
        int ms = (int)((Sys_FloatTime() - start) * 1000);
        Con_Printf("%3i ms  %4i wpoly %4i epoly\n", ms, brush_poly_count, alias_poly_count);
    }
    // Set after the passes above, so new fog values show in what is drawn next.
    glDisable(GL_FOG);
    if (gl_fogenable.value) {
        float colour[4] = {gl_fogred.value, gl_foggreen.value, gl_fogblue.value, 1};
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogfv(GL_FOG_COLOR, colour);
        glFogf(GL_FOG_START, gl_fogstart.value);
        glFogf(GL_FOG_END, gl_fogend.value);
        glEnable(GL_FOG);
    }
}

void R_RenderView() {
    if (!world_entity.model || !cl_level.worldmodel) Host_Error("R_RenderView: NULL worldmodel");
    // Held to the range 0 to 1; the negated test sends a NaN to 0 as well.
    float ma = r_mirroralpha.value;
    if (ma >= 1)
        r_mirroralpha.value = 1;
    else if (!(ma > 0))
        r_mirroralpha.value = 0;
    // Cleared before the scene, as R_SetupGL could otherwise flip the main view.
    mirror_seen = 0;
    mirror_pass = 0;
    if (gl_finish.value) glFinish();
    R_Clear();
    if (R_CvarValue("firstperson", 0) && !cl.intermission && cl_num_visible < MAX_VISEDICTS &&
        cl_level.viewentity >= 0 && cl_level.viewentity < MAX_CL_ENTITIES)
        cl_visible_entities[cl_num_visible++] = &cl_entities[cl_level.viewentity];
    R_RenderScene();
    if (mirror_seen) R_MirrorPass();
    R_DrawViewModel();
    R_PolyBlend();
}
