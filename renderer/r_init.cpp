// Renderer start-up: the placeholder texture, cvars and commands, the per-map
// reset, player skin translation and the timerefresh command.
#include <GL/gl.h>

#include <cstdint>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "particles/particles.h"
#include "renderer/gl_texman.h"
#include "renderer/model.h"
#include "renderer/r_dlight.h"
#include "renderer/r_fog.h"
#include "renderer/r_lightmap.h"
#include "renderer/r_surf.h"
#include "renderer/render.h"
#include "renderer/vid.h"

// Brings the renderer up and resets it for a new map. R_Init registers cvars and console commands
// and reserves the texture numbers that R_TranslateSkin later binds. R_NewMap clears what referred
// to the previous map and then has the lightmaps rebuilt. For a player skin, a 256-entry colour
// table is built, the 8-bit skin is scaled through it into RGBA, and the result is uploaded to
// that player's texture.
int player_texture_base;

// The name is turned into a string, so the console name equals the C++ identifier. The macro
// supplies the semicolon, which is why the uses below have none.
#define RCVAR(name, value, archive) cvar_t name = {#name, (char *)value, archive, 0, 0, nullptr, 0, nullptr};
RCVAR(r_norefresh, "0", 0)
RCVAR(r_drawviewmodel, "1", 0)
RCVAR(r_shadows, "1", 1)
RCVAR(r_wateralpha, "1", 1)
RCVAR(r_dynamic, "1", 0)
RCVAR(r_drawflares, "1", 0)
RCVAR(r_mirroralpha, "1", 1)
RCVAR(r_novis, "0", 0)
RCVAR(r_speeds, "0", 0)
RCVAR(gl_finish, "0", 1)
RCVAR(gl_clear, "1", 1)
RCVAR(gl_nocolors, "0", 0)
RCVAR(gl_keeptjunctions, "1", 0)
RCVAR(gl_doubleeys, "1", 0)
RCVAR(gl_fogenable, "0", 1)
RCVAR(gl_fogstart, "50.0", 1)
RCVAR(gl_fogend, "800.0", 1)
RCVAR(gl_fogred, "0.6", 1)
RCVAR(gl_foggreen, "0.5", 1)
RCVAR(gl_fogblue, "0.4", 1)
RCVAR(centerfade, "0", 1)
RCVAR(sbar_alpha, "0", 1)
RCVAR(sbar_weaponsalpha, "0.5", 1)
RCVAR(con_alpha, "0.5", 1)
RCVAR(r_wave, "8", 1)
RCVAR(gl_glows, "1", 1)
RCVAR(r_bobbing, "1", 1)
RCVAR(gl_envmap, "0", 1)
RCVAR(gl_caustics, "1", 1)
RCVAR(gl_geocaustics, "1", 1)
RCVAR(gl_fbr, "1", 1)
RCVAR(gl_nodrawrscript, "0", 1)
RCVAR(skybox_spin, "0", 1)
RCVAR(mapshots, "0", 1)
RCVAR(gl_showpolys, "0", 0)
RCVAR(gl_wireframe, "0", 0)
RCVAR(gl_wireonly, "0", 0)
RCVAR(gl_particles, "1", 1)
RCVAR(print_center_to_console, "0", 1)
RCVAR(gl_particle_fire, "1", 1)
RCVAR(gl_particledumb, "1", 1)
RCVAR(watermap, "0", 0)
RCVAR(fpscroak, "0", 0)
RCVAR(r_staticfx, "1", 0)
RCVAR(r_dosky, "1", 0)
RCVAR(gl_cull, "0", 1)
RCVAR(gl_sun_x, "140", 1)
RCVAR(gl_sun_y, "200", 1)
RCVAR(gl_sun_z, "4000", 1)
RCVAR(gl_sun, "2", 1)
RCVAR(r_ambient, "2", 1)
RCVAR(r_ambient2, "3", 1)
RCVAR(gl_xrayblast, "1", 0)
RCVAR(gl_emulatesoftwaremode, "0", 0)
RCVAR(gl_smallparticles, "1", 0)
RCVAR(gl_themefolder, "textures", 0)
RCVAR(gl_decalfolder, "mapmodel", 0)
RCVAR(gl_detail, "0", 1)
RCVAR(gl_fontalt, "0", 0)
RCVAR(gl_dither, "1", 1)
RCVAR(gl_detailscale, "4", 1)
RCVAR(extra_fx, "1", 1)
RCVAR(sound_block, "1", 1)
RCVAR(mod_zwater, "0", 1)
// Widens both sides of the projection (not registered: nothing sets it yet).
RCVAR(r_aspect, "0", 0)
#undef RCVAR

namespace {

// R_Init registers what is listed here. A cvar added above with RCVAR also needs an entry, or its
// own Cvar_RegisterVariable call as extra_fx has.
cvar_t *const renderer_cvars[] = {
    &r_norefresh, &r_drawviewmodel, &r_shadows, &r_wateralpha, &r_dynamic, &r_drawflares, &r_mirroralpha,
    &r_novis, &r_speeds, &gl_finish, &gl_clear, &gl_nocolors, &gl_keeptjunctions, &gl_doubleeys,
    &gl_fogenable, &gl_fogstart, &gl_fogend, &gl_fogred, &gl_foggreen, &gl_fogblue, &centerfade, &sbar_alpha,
    &sbar_weaponsalpha, &con_alpha, &r_wave, &gl_glows, &r_bobbing, &gl_envmap, &gl_caustics, &gl_geocaustics,
    &gl_fbr, &gl_nodrawrscript, &skybox_spin, &mapshots, &gl_showpolys, &gl_wireframe, &gl_wireonly,
    &gl_particles, &print_center_to_console, &gl_particle_fire, &gl_particledumb, &watermap, &fpscroak,
    &r_staticfx, &r_dosky, &gl_cull, &gl_sun_x, &gl_sun_y, &gl_sun_z, &gl_sun, &r_ambient, &r_ambient2,
    &gl_xrayblast, &gl_emulatesoftwaremode, &gl_smallparticles, &gl_themefolder, &gl_decalfolder, &gl_detail,
    &gl_fontalt, &gl_dither, &gl_detailscale};

}  // namespace

// Builds a 16 x 16 checkerboard with three smaller mip levels in one hunk block: a texture_t
// followed by 256 + 64 + 16 + 4 = 340 bytes of pixels. The offsets count from the start of the
// record, so level 2 begins at sizeof(texture_t) + 320.
void R_InitNoTexture() {
    const int size = (int)sizeof(texture_t) + 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2;
    notexture_mip = (texture_t *)Hunk_AllocName(size, "notexture");
    notexture_mip->width = notexture_mip->height = 16;
    notexture_mip->offsets[0] = sizeof(texture_t);
    notexture_mip->offsets[1] = notexture_mip->offsets[0] + 16 * 16;
    notexture_mip->offsets[2] = notexture_mip->offsets[1] + 8 * 8;
    notexture_mip->offsets[3] = notexture_mip->offsets[2] + 4 * 4;
    for (int m = 0; m < 4; m++) {
        uint8_t *dest = (uint8_t *)notexture_mip + notexture_mip->offsets[m];
        int n = 16 >> m;
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) *dest++ = ((y < n / 2) == (x < n / 2)) ? 255 : 0;
    }
}

void R_Init() {
    Cmd_AddCommand("timerefresh", R_TimeRefresh_f);
    Cmd_AddCommand("pointfile", R_PointFile_f);
    for (cvar_t *v : renderer_cvars) Cvar_RegisterVariable(v);
    R_RegisterZoneCvars();
    Cvar_RegisterVariable(&extra_fx);
    Cvar_RegisterVariable(&sound_block);
    Cvar_RegisterVariable(&mod_zwater);
    Cmd_AddCommand("loadzone", R_LoadZone_f);
    Cmd_AddCommand("savezone", R_SaveZone_f);
    Cmd_AddCommand("zone", R_Zone_f);
    Cmd_AddCommand("auto2zone", R_Auto2Zone_f);
    R_Part2Init();
    R_InitParticles();
    player_texture_base = GL_ReserveTexnums(16);
}

void R_NewMap() {
    // Set before GL_BuildLightmaps, which bakes these values into the lightmaps: at 264, a sample
    // of 100 comes out as 100 * 264 >> 7 = 206.
    for (int i = 0; i < 256; i++) light_style_values[i] = 264;
    memset(&world_entity, 0, sizeof world_entity);
    world_entity.model = cl_level.worldmodel;
    model_t *world = cl_level.worldmodel;
    if (world && world->leafs) {
        int count = world->numallleafs > 0 ? world->numallleafs : world->numleafs + 1;
        for (int i = 0; i < count; i++) world->leafs[i].efrags = nullptr;
    }
    // These point into the previous map's leafs and must not survive into the first frame of the
    // new one.
    view_leaf = nullptr;
    old_view_leaf = nullptr;
    R_ResetMarkedLeaf();
    R_ClearParticles();
    R_Part2Clear();
    light_visit_count = 0;
    GL_BuildLightmaps();
    SCR_ClearLmps();
}

// colors holds the top colour in its high four bits and the bottom colour in the low four. Entries
// 16-31 and 96-111 are redirected; the rest map to themselves. For colors 0x4c the top row runs
// from 64 to 79. The bottom base is 192, which is not below 128, so that row is reversed: entry 96
// becomes 207 and entry 111 becomes 192.
void R_PlayerTranslation(int colors, unsigned char table[256]) {
    int top = colors & 0xf0;
    int bottom = (colors & 15) << 4;
    for (int i = 0; i < 256; i++) table[i] = (unsigned char)i;
    for (int i = 0; i < 16; i++) {
        table[16 + i] = (unsigned char)(top < 128 ? top + i : top + 15 - i);
        table[96 + i] = (unsigned char)(bottom < 128 ? bottom + i : bottom + 15 - i);
    }
}

void R_ScaleTranslatedSkin(const unsigned char *skin, int width, int height, const unsigned char table[256],
                           const unsigned int palette[256], unsigned int *out, int outwidth, int outheight) {
    // 16.16 fixed point, starting half a step in to sample near the middle of the output pixel.
    // From 296 to 512 columns the step is 37888 and frac starts at 18944, so columns 0 and 1 read
    // source 0, column 2 reads source 1, and column 511 reads 295, the last one.
    uint64_t fracstep = (uint64_t)(((int64_t)width * 65536) / outwidth);
    for (int i = 0; i < outheight; i++, out += outwidth) {
        const unsigned char *inrow = skin + (int64_t)width * ((int64_t)i * height / outheight);
        uint64_t frac = fracstep >> 1;
        for (int j = 0; j < outwidth; j++) {
            out[j] = palette[table[inrow[frac >> 16]]];
            frac += fracstep;
        }
    }
}

void R_TranslateSkin(int player) {
    // Player 0 is entity 1, hence the player + 1 in the bound and in the lookup.
    if (player < 0 || player >= cl.maxclients || player + 1 >= MAX_CL_ENTITIES) return;
    entity_t *e = &cl_entities[player + 1];
    model_t *m = e->model;
    if (!m || m->type != MOD_ALIAS || m->aliastype != ALIAS_MDL) return;
    int colors = cl_level.scores ? cl_level.scores[player].colors : 0;
    unsigned char table[256];
    R_PlayerTranslation(colors, table);
    int numskins = 0;
    int skinnum = e->skin;
    // Called for the skin count alone; the pixels are fetched below, after the index has been
    // brought into range.
    R_PlayerSkin(m, 0, &numskins);
    if (skinnum < 0 || skinnum >= numskins) {
        Con_Printf("(%d): Invalid player skin #%d\n", player, skinnum);
        skinnum = 0;
    }
    player_skin_t skin = R_PlayerSkin(m, skinnum, &numskins);
    if (!skin.pixels || skin.width <= 0 || skin.height <= 0) return;
    if (((int64_t)skin.width * skin.height) & 3) Sys_Error("R_TranslateSkin: s&3");
    int maxsize = GL_MaxSize();
    int outwidth = maxsize < 512 ? maxsize : 512;
    int outheight = maxsize < 256 ? maxsize : 256;
    // Sized for the 512 x 256 cap above; static because 512 KB is a lot for the stack.
    static unsigned int pixels[512 * 256];
    R_ScaleTranslatedSkin(skin.pixels, skin.width, skin.height, table, palette_rgba, pixels, outwidth, outheight);
    glBindTexture(GL_TEXTURE_2D, player_texture_base + player);
    // Internal format 3 stores RGB without alpha. No mip levels are supplied, so the minifying
    // filter has to be one without mipmaps.
    glTexImage2D(GL_TEXTURE_2D, 0, 3, outwidth, outheight, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void R_TimeRefresh_f() {
    // Checked before the front buffer is chosen, so that the error leaves the
    // drawing state as it was.
    if (!world_entity.model || !cl_level.worldmodel) Host_Error("R_RenderView: NULL worldmodel");
    glDrawBuffer(GL_FRONT);
    // glFinish on both sides of the loop makes the time include the drawing itself and not just
    // the queuing of GL commands.
    glFinish();
    double start = Sys_FloatTime();
    for (int i = 0; i < 128; i++) {
        // The 128 views cover a full turn in steps of 2.8125 degrees; i = 32 looks along 90.
        view_refdef.viewangles[1] = i / 128.0f * 360.0f;
        R_RenderView();
    }
    glFinish();
    double time = Sys_FloatTime() - start;
    Con_Printf("%f seconds (%f fps)\n", time, time > 0 ? 128 / time : 0.0);
    glDrawBuffer(GL_BACK);
    GL_EndRendering();
}
