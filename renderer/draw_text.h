// The character set, text with colour codes, the centre print and the modal question.
#pragma once
#include <vector>

#include "core/cvar.h"

extern int char_texture;
extern cvar_t scr_centertime, scr_printspeed;

#define CENTERPRINT_SIZE 1024
extern char centerprint_text[CENTERPRINT_SIZE];
extern float centertime_off;     // seconds still to show
extern double centertime_start;  // client time at which it began
extern int centerprint_lines;

extern char modal_message_text[CENTERPRINT_SIZE];
extern int modal_message_active;

void Draw_InitCharset();
void Draw_Character(int x, int y, int num);
void Draw_ColorString(int x, int y, const char *text, int count);
void Draw_AltString(int x, int y, const char *text, int count);
void Draw_ScaledString(int x, int y, const char *text, int count, int size);

void SCR_CenterPrint(const char *text);
void SCR_UpdateCenterPrint();
void SCR_DrawModalMessage();
int SCR_ModalMessage(const char *text);

// The wait of the modal question: called repeatedly until last_key_pressed answers.
// The default pumps the window messages and sleeps a few milliseconds; tests set their
// own (null restores the default).
typedef void (*modal_wait_t)();
void SCR_SetModalWait(modal_wait_t wait);

// ---- Layout (what the drawing functions put on the screen) ----

// One character quad: top-left corner, side in pixels, character (0..255), colour.
struct draw_glyph_t {
    int x, y, size;
    int ch;
    float r, g, b, a;
};

// The characters of a string as Draw_ColorString (size 8, alt false), Draw_AltString
// (alt true) or Draw_ScaledString (size = character side) place them on a screen of the
// given width, starting in colour (r, g, b, a). Returns false when a colour code is cut
// by the end of the text (drawing stops there).
// Draws laid-out characters as one batch in their colours (colour white and texture
// environment replace afterwards).
void Draw_Glyphs(const std::vector<draw_glyph_t> &glyphs);

bool Draw_LayoutString(int x, int y, const char *text, int count, int size, bool alt, int screen_w,
                       std::vector<draw_glyph_t> &out);

// The side of Draw_ScaledString's characters for a size: 8 x max(size / 5, 1).
int Draw_ScaledCharSize(int size);

// The centre print's characters for its text, line count, the seconds since it began,
// the intermission flag, whether it fades, the print speed and the screen size.
void SCR_LayoutCenterPrint(const char *text, int lines, double elapsed, bool intermission, bool fade,
                           float printspeed, int screen_w, int screen_h, std::vector<draw_glyph_t> &out);

// The modal message's lines: the x, y and length of each non-empty line.
struct modal_line_t {
    int x, y, start, length;
};
void SCR_LayoutModalMessage(const char *text, int screen_w, int screen_h, std::vector<modal_line_t> &out);
