// 2-D drawing: the picture cache, WAD pictures, the console background, tiles, fills,
// the fade, the disc, the 2-D projection and the map-shot loading screen.
#pragma once
#include "core/cvar.h"

// A 2-D picture: its size on the virtual screen, its texture and texture rectangle.
struct pic_t {
    int width, height;
    int texnum;
    float sl, tl, sh, th;
    int rscript;  // texture-script entry (console background only; 0 none)
};

#define MAX_CACHED_PICS 128

extern cvar_t pr_checkextension, gl_particle_limiter;  // gl_max_size is the texture manager's

extern int translate_texture;     // reserved for the player-colour picture
extern int mapshot_texture;       // loading screen picture (the server spawn replaces it)
extern int mapshot_name_texture;  // loading screen name plate
extern int shiny_texture;         // "textures/shiny", for reflective surfaces
extern int menu_numcachepics;

void Draw_Startup();

pic_t *Draw_WadPicture(const char *name);
// The cached picture of a file the engine itself names; a missing or malformed file is fatal.
pic_t *Draw_CachePic(const char *path);
// The same for names that come from a server or the game logic: a name outside the game
// folders, a missing or malformed file or a full cache prints a message (once per name)
// and gives null, which callers draw as nothing.
pic_t *Draw_CachePicSafe(const char *path);

void Draw_Pic(int x, int y, const pic_t *pic);
void Draw_AlphaPic(int x, int y, const pic_t *pic, float alpha);
void Draw_TranslatedPic(int x, int y, const pic_t *pic, const unsigned char *translation);
void Draw_ConsoleBackground(int lines);
void Draw_TileClear(int x, int y, int w, int h);
void Draw_Fill(int x, int y, int w, int h, int c);
void Draw_FadeScreen();
void Draw_BeginDisc();
void GL_Set2D();
void Draw_MapShotScreen();

// The version text drawn at the bottom right of the console background.
const char *Draw_VersionText();

// Checks a picture file of `size` bytes (width int32, height int32, width * height
// pixels): true and the sizes when they are positive and the pixels fit in the file.
bool Draw_CheckPicFile(const unsigned char *data, int size, int *width, int *height);

// The 64 x 64 RGBA image of the player picture (w x h palette indices) through a
// 256-byte colour translation: nearest sampling, index 255 stays transparent.
void Draw_TranslatePlayerPixels(const unsigned char *pixels, int w, int h, const unsigned char *translation,
                                const unsigned int *palette, unsigned int out[64 * 64]);
