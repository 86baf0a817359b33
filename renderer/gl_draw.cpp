// 2-D drawing: start-up, WAD and cached pictures, quads, tiles, fills, the fade, the
// disc, the 2-D projection and the map-shot loading screen.
#include "renderer/draw.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/files.h"
#include "core/sys.h"
#include "renderer/draw_text.h"
#include "renderer/gl_texman.h"
#include "renderer/image.h"
#include "renderer/r_script.h"
#include "renderer/vid.h"
#include "renderer/wad.h"

// Loads 2-D pictures into textures and draws them, together with fills, tiles and full-screen
// overlays, as immediate-mode quads. Pictures come from WAD lumps or from files, and an external
// image replaces their pixels when one can be loaded; the rest go through UploadPixels to
// GL_LoadTexture. Draw_Startup must run before the drawing calls, because it sets up the texture
// manager and loads the console background, disc and tile. GL_Set2D must then establish the
// projection in which x and y are screen units. The drawing functions share GL state: they expect
// texturing on and a white colour, and those that change this put it back before returning.
cvar_t pr_checkextension = {"pr_checkextension", (char *)"1", 0, 0, 0, nullptr, 0, nullptr};
cvar_t gl_particle_limiter = {"gl_particle_limiter", (char *)"5", 0, 0, 0, nullptr, 0, nullptr};

int translate_texture;
int mapshot_texture;
int mapshot_name_texture;
int shiny_texture;
// Slots below this count are filled. CachePic raises it as its last step, so a refused picture
// never leaves a half-filled slot behind.
int menu_numcachepics;

namespace {

pic_t conback_pic;
pic_t *conback;
pic_t *disc;
pic_t *backtile;

std::deque<pic_t> wad_pics;  // stable addresses

struct cachepic_t {
    char name[256];
    pic_t pic;
};
// Entries are not removed or moved here, so the pointers that CachePic returns stay valid.
cachepic_t menu_cachepics[MAX_CACHED_PICS];

// The player-setup picture's pixels and size, kept when it is cached.
std::vector<unsigned char> menuplyr_pixels;
int menuplyr_width, menuplyr_height;

// Names the safe lookup already reported, so that a picture drawn every frame
// complains once.
std::set<std::string> reported_pics;

// GL_LoadTexture may write a changed name back into the identifier, so it gets a local copy and
// the caller's string stays as it was. Names longer than 63 characters are cut; if two paths share
// those 63 characters but differ in content, the texture manager tells them apart with a counter
// suffix.
int UploadPixels(const char *name, int w, int h, const unsigned char *pixels, int alpha) {
    char identifier[64];
    std::snprintf(identifier, sizeof(identifier), "%s", name);
    return GL_LoadTexture(identifier, sizeof(identifier), w, h, pixels, 0, alpha, 1);
}

// Uses whatever texture is bound, so callers bind first. The corners run top-left, top-right,
// bottom-right, bottom-left, with (s1, t1) at the top-left.
void Quad(float x1, float y1, float x2, float y2, float s1, float t1, float s2, float t2) {
    glBegin(GL_QUADS);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y1);
    glTexCoord2f(s2, t1);
    glVertex2f(x2, y1);
    glTexCoord2f(s2, t2);
    glVertex2f(x2, y2);
    glTexCoord2f(s1, t2);
    glVertex2f(x1, y2);
    glEnd();
}

// Passes no texture coordinates, so callers switch texturing off first; otherwise the current
// texture would tint the fill.
void ColourQuad(int x, int y, int w, int h) {
    glBegin(GL_QUADS);
    glVertex2f((float)x, (float)y);
    glVertex2f((float)(x + w), (float)y);
    glVertex2f((float)(x + w), (float)(y + h));
    glVertex2f((float)x, (float)(y + h));
    glEnd();
}

// The picture cache behind Draw_CachePic (fatal) and Draw_CachePicSafe (reporting).
pic_t *CachePic(const char *path, bool fatal) {
    for (int i = 0; i < menu_numcachepics; i++)
        if (!std::strcmp(path, menu_cachepics[i].name)) return &menu_cachepics[i].pic;

    // A name already refused is not looked for again (it is asked for every frame).
    if (!fatal && reported_pics.count(path)) return nullptr;

    // In fatal mode this ends in Sys_Error. Otherwise the name is remembered and reported once, up
    // to 1024 names; beyond that, new names are refused silently and not remembered, which keeps
    // the set from growing without limit.
    auto refuse = [&](const char *why) -> pic_t * {
        if (fatal) Sys_Error("Draw_CachePic: %s '%s'", why, path);
        if (reported_pics.size() < 1024 && reported_pics.insert(path).second)
            Con_Printf("Draw_CachePicSafe: %s '%s'\n", why, path);
        return nullptr;
    };

    if (menu_numcachepics == MAX_CACHED_PICS) {
        if (fatal) Sys_Error("menu_numcachepics == MAX_CACHED_PICS");
        return refuse("no room for");
    }
    // Checked before the copy into the slot: a shortened name would never match its full path
    // again, and every call would load the picture anew.
    if (std::strlen(path) >= sizeof(menu_cachepics[0].name)) return refuse("name too long:");
    if (!fatal && !COM_IsSafeName(path)) return refuse("refused name");

    unsigned char *data = COM_LoadTempFile(path);
    if (!data) {
        if (fatal) Sys_Error("Draw_CachePic: failed to load '%s'", path);
        return refuse("failed to load");
    }
    int w = 0, h = 0;
    const bool lmp_ok = Draw_CheckPicFile(data, com_filesize, &w, &h);
    const bool picture_model = !std::strncmp(path, "pics/", 5);

    // The external image comes first; a picture model takes its size from it, every
    // other picture from its file.
    const int texnum = GL_LoadExternalTexture(path, 0, 0);
    // Copied at once, because these globals describe the last image loaded and a later load would
    // replace them.
    const int ext_w = image_width, ext_h = image_height;
    // A bad picture file is accepted only for a "pics/" path whose external image loaded. Any
    // other picture needs a valid file even when an external image exists, because its drawn size
    // comes from the file.
    if (!lmp_ok && !(texnum && picture_model)) return refuse("bad picture size in");

    cachepic_t &slot = menu_cachepics[menu_numcachepics];
    std::snprintf(slot.name, sizeof(slot.name), "%s", path);
    pic_t &pic = slot.pic;
    pic = pic_t{};
    // Draw_TranslatedPic needs the palette indices themselves, which cannot be recovered from the
    // uploaded texture. The copy requires a valid file, since w and h bound the read; the pixels
    // begin 8 bytes in.
    if (!std::strcmp(path, "gfx/menuplyr.lmp") && lmp_ok) {
        menuplyr_pixels.assign(data + 8, data + 8 + (size_t)w * h);
        menuplyr_width = w;
        menuplyr_height = h;
    }
    pic.width = w;
    pic.height = h;
    if (texnum) {
        pic.texnum = texnum;
        if (picture_model) {
            pic.width = ext_w;
            pic.height = ext_h;
        }
    } else {
        // Without an external image the check above has already required a valid file, so w, h and
        // the pixels can be used here.
        pic.texnum = UploadPixels(path, w, h, data + 8, 1);
    }
    pic.sl = 0;
    pic.tl = 0;
    pic.sh = 1;
    pic.th = 1;
    menu_numcachepics++;
    return &pic;
}

}  // namespace

pic_t *Draw_CachePic(const char *path) { return CachePic(path, true); }
pic_t *Draw_CachePicSafe(const char *path) { return path ? CachePic(path, false) : nullptr; }

// Unlike CachePic, this does not look for an earlier copy: each call adds another entry to
// wad_pics. A lump with a bad size is fatal.
pic_t *Draw_WadPicture(const char *name) {
    pic_t pic{};
    lumpinfo_t *info = W_GetLumpinfo(name);
    const unsigned char *lump = (const unsigned char *)W_GetLumpName(name);
    int w = 0, h = 0;
    if (!Draw_CheckPicFile(lump, info->size, &w, &h)) Sys_Error("Draw_WadPicture: bad picture size in %s", name);
    pic.width = w;
    pic.height = h;
    char tga[256], pcx[256], ext[256];
    std::snprintf(tga, sizeof(tga), "gfx/wad/%s.tga", name);
    std::snprintf(pcx, sizeof(pcx), "gfx/wad/%s.pcx", name);
    std::snprintf(ext, sizeof(ext), "gfx/wad/%s", name);
    // The zeroed texnum stands for "no texture yet", so a missing image and one that fails to load
    // both reach the lump upload below.
    if (COM_FileExists(tga) || COM_FileExists(pcx)) pic.texnum = GL_LoadExternalTexture(ext, 0, 0);
    // An image that exists but cannot be read falls back to the lump as well.
    if (!pic.texnum) pic.texnum = UploadPixels(name, w, h, lump + 8, 1);
    pic.sl = 0;
    pic.tl = 0;
    pic.sh = 1;
    pic.th = 1;
    wad_pics.push_back(pic);
    return &wad_pics.back();
}

void Draw_Startup() {
    Cvar_RegisterVariable(&pr_checkextension);
    Cvar_RegisterVariable(&gl_particle_limiter);
    Con_Printf("Loading Scripts\n");
    // gl_max_size from the driver, gl_texturemode and resetTextures.
    GL_TextureInit();

    // Must follow GL_TextureInit: until that sets gl_max_size, GL_MaxSize answers 1 and every
    // upload would shrink to a single pixel.
    Draw_InitCharset();

    unsigned char *data = COM_LoadTempFile("gfx/conback.lmp");
    if (!data) Sys_Error("Couldn't load gfx/conback.lmp");
    int w = 0, h = 0;
    if (!Draw_CheckPicFile(data, com_filesize, &w, &h)) Sys_Error("gfx/conback.lmp: bad picture size");
    conback_pic = pic_t{};
    conback_pic.texnum = GL_LoadExternalTexture("gfx/conback", 0, 0);
    if (!conback_pic.texnum) {
        char identifier[64] = "conback";
        // Alpha is 0 here, so the background is uploaded opaque even if it contains palette index
        // 255.
        conback_pic.texnum = GL_LoadTexture(identifier, sizeof(identifier), w, h, data + 8, 0, 0, 1);
    }
    conback_pic.sl = 0;
    conback_pic.tl = 0;
    conback_pic.sh = 1;
    conback_pic.th = 1;
    // The picture takes the screen's size, not the file's, so Draw_Pic stretches it over the whole
    // screen.
    conback_pic.width = screen_width;
    conback_pic.height = screen_height;
    conback_pic.rscript = Rscript_Find("conback");
    conback = &conback_pic;

    // Only a number is reserved. Draw_TranslatedPic fills the texture itself, so it has no record
    // in the texture table and gl_texturemode leaves its filters alone.
    translate_texture = GL_ReserveTexnums(1);

    disc = Draw_WadPicture("disc");
    backtile = Draw_WadPicture("backtile");
    mapshot_texture = GL_LoadExternalTexture("gfx/mapshots/blankpic", 0, 0);
    mapshot_name_texture = GL_LoadExternalTexture("gfx/mapshots/blankname", 0, 0);
    shiny_texture = GL_LoadExternalTexture("textures/shiny", 0, 1);
}

void Draw_Pic(int x, int y, const pic_t *pic) {
    if (!pic) return;
    glBindTexture(GL_TEXTURE_2D, (GLuint)pic->texnum);
    Quad((float)x, (float)y, (float)(x + pic->width), (float)(y + pic->height), pic->sl, pic->tl, pic->sh, pic->th);
}

// Blending is not switched on here, so alpha shows only if the caller has it enabled. White and
// the replace environment are restored afterwards, as Draw_Pic relies on them.
void Draw_AlphaPic(int x, int y, const pic_t *pic, float alpha) {
    if (!pic) return;
    // The colour only reaches the picture through a modulating environment.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, alpha);
    Draw_Pic(x, y, pic);
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// The pixels are always those kept from the player-setup picture; pic supplies only the size on
// screen. The texture is rebuilt on each call, so a new translation shows at once.
void Draw_TranslatedPic(int x, int y, const pic_t *pic, const unsigned char *translation) {
    if (!pic) return;
    if (menuplyr_pixels.empty() || !translation) {
        // Without the player picture's pixels there is nothing to translate.
        Draw_Pic(x, y, pic);
        return;
    }
    static unsigned int trans[64 * 64];
    Draw_TranslatePlayerPixels(menuplyr_pixels.data(), menuplyr_width, menuplyr_height, translation, palette_rgba,
                               trans);
    glBindTexture(GL_TEXTURE_2D, (GLuint)translate_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, trans);
    // Only level 0 is uploaded. GL's default minifying filter expects mip levels and would leave
    // the texture incomplete, so a plain linear filter is set.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    Quad((float)x, (float)y, (float)(x + pic->width), (float)(y + pic->height), 0, 0, 1, 1);
}

// lines is the console's lower edge. The picture is placed so that its bottom meets that edge:
// with a screen height of 480 and lines at 240 it starts at y = -240, and its lower half is
// visible.
void Draw_ConsoleBackground(int lines) {
    if (conback) {
        const float alpha = Cvar_VariableValue("con_alpha");
        if (alpha != 0)
            Draw_AlphaPic(0, lines - screen_height, conback, alpha);
        else
            Draw_Pic(0, lines - screen_height, conback);  // texture scripts draw it once they exist
    }
    const char *version = Draw_VersionText();
    // Right-aligned with an 8-pixel margin at 8 pixels per character: on a 640-wide screen a
    // 10-character text starts at 552 and ends at 632.
    Draw_ColorString(screen_width - 8 * (int)std::strlen(version) - 8, lines - 16, version, 0);
}

void Draw_TileClear(int x, int y, int w, int h) {
    if (!backtile) return;
    glBindTexture(GL_TEXTURE_2D, (GLuint)backtile->texnum);
    // Texture coordinates come from the screen position, one repeat per 64 units, so neighbouring
    // areas cleared separately join without a seam. For x = 32 and w = 128, s runs from 0.5 to
    // 2.5.
    Quad((float)x, (float)y, (float)(x + w), (float)(y + h), x / 64.0f, y / 64.0f, (x + w) / 64.0f, (y + h) / 64.0f);
}

void Draw_Fill(int x, int y, int w, int h, int c) {
    // The mask keeps any colour number inside the 256-entry palette. Red is in the lowest byte,
    // then green, then blue.
    const unsigned int rgba = palette_rgba[c & 255];
    glDisable(GL_TEXTURE_2D);
    glColor3f((rgba & 255) / 255.0f, ((rgba >> 8) & 255) / 255.0f, ((rgba >> 16) & 255) / 255.0f);
    ColourQuad(x, y, w, h);
    glColor3f(1, 1, 1);
    glEnable(GL_TEXTURE_2D);
}

void Draw_FadeScreen() {
    glDisable(GL_TEXTURE_2D);
    // With the usual source-alpha blending, a quarter of the brightness remains: a channel at 200
    // becomes 50.
    glColor4f(0, 0, 0, 0.75f);
    ColourQuad(0, 0, screen_width, screen_height);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
}

void Draw_BeginDisc() {
    if (!disc) return;
    // Drawn straight to the front buffer, so the disc appears without waiting for a buffer swap.
    // The flush sends it out before drawing returns to the back buffer.
    glDrawBuffer(GL_FRONT);
    Draw_Pic(screen_width - 24, 0, disc);
    glFlush();
    glDrawBuffer(GL_BACK);
}

void GL_Set2D() {
    glViewport(0, 0, window_width, window_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Top is 0 and bottom is screen_height, so y grows downwards. The viewport is in window pixels
    // and this is in screen units, so a 640 x 480 layout in a 1280 x 960 window draws each unit as
    // 2 x 2 pixels.
    glOrtho(0, screen_width, screen_height, 0, -99999, 99999);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Without the depth test, later drawing covers earlier drawing, so call order decides what is
    // on top.
    glDisable(GL_DEPTH_TEST);
    glColor4f(1, 1, 1, 1);
}

void Draw_MapShotScreen() {
    if (!Cvar_VariableValue("mapshots")) return;
    glClear(GL_COLOR_BUFFER_BIT);
    const int cx = (int)(screen_width * 0.5), cy = (int)(screen_height * 0.5);
    // The shot fills the screen and the name plate lies over it, so both are seen.
    if (mapshot_texture) {
        glBindTexture(GL_TEXTURE_2D, (GLuint)mapshot_texture);
        Quad(0, 0, (float)screen_width, (float)screen_height, 0, 0, 1, 1);
    }
    if (mapshot_name_texture) {
        glBindTexture(GL_TEXTURE_2D, (GLuint)mapshot_name_texture);
        // The plate is 256 x 128 and centred 128 units above the middle: at 640 x 480 it covers x
        // 192 to 448 and y 48 to 176.
        Quad((float)(cx - 128), (float)(cy - 192), (float)(cx + 128), (float)(cy - 64), 0, 0, 1, 1);
    }
}
