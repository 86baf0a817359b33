// The character set and all text drawing: single characters, strings with colour codes,
// the alternate and scaled strings, the centre print and the modal question.
#include "renderer/draw_text.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "client/keys.h"
#include "client/screen.h"
#include "core/console.h"
#include "core/host.h"
#include "core/sys.h"
#include "renderer/gl_texman.h"
#include "renderer/image.h"
#include "renderer/vid.h"
#include "renderer/wad.h"

int char_texture;

cvar_t scr_centertime = {"scr_centertime", (char *)"2", 0, 0, 0, nullptr, 0, nullptr};
cvar_t scr_printspeed = {"scr_printspeed", (char *)"8", 0, 0, 0, nullptr, 0, nullptr};

char centerprint_text[CENTERPRINT_SIZE];
float centertime_off;
double centertime_start;
int centerprint_lines;

char modal_message_text[CENTERPRINT_SIZE];
int modal_message_active;

void Draw_InitCharset() {
    Cvar_RegisterVariable(&scr_centertime);
    Cvar_RegisterVariable(&scr_printspeed);
    char_texture = GL_LoadExternalTexture("gfx/wad/conchars", 0, 0);
    if (char_texture) return;
    unsigned char *data = (unsigned char *)W_GetLumpNameSized("conchars", 128 * 128);
    for (int i = 0; i < 128 * 128; i++)
        if (data[i] == 0) data[i] = 255;  // the background is transparent
    char identifier[64] = "charset";
    char_texture = GL_LoadTexture(identifier, sizeof(identifier), 128, 128, data, 0, 1, 1);
}

// One character quad inside a glBegin(GL_QUADS) block.
static void CharQuad(int x, int y, int size, int c) {
    const float col = (float)(c & 15) / 16.0f, row = (float)(c >> 4) / 16.0f, step = 1.0f / 16.0f;
    const float x1 = (float)x, y1 = (float)y, x2 = (float)(x + size), y2 = (float)(y + size);
    glTexCoord2f(col, row);
    glVertex2f(x1, y1);
    glTexCoord2f(col + step, row);
    glVertex2f(x2, y1);
    glTexCoord2f(col + step, row + step);
    glVertex2f(x2, y2);
    glTexCoord2f(col, row + step);
    glVertex2f(x1, y2);
}

void Draw_Character(int x, int y, int num) {
    num &= 255;
    if (num == ' ' || y < -7) return;
    glBindTexture(GL_TEXTURE_2D, (GLuint)char_texture);
    glBegin(GL_QUADS);
    CharQuad(x, y, 8, num);
    glEnd();
}

// Draws laid-out characters as one batch, each in its own colour, then restores the
// colour and the texture environment.
void Draw_Glyphs(const std::vector<draw_glyph_t> &glyphs) {
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, (GLuint)char_texture);
    glBegin(GL_QUADS);
    for (const draw_glyph_t &g : glyphs) {
        glColor4f(g.r, g.g, g.b, g.a);
        CharQuad(g.x, g.y, g.size, g.ch);
    }
    glEnd();
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

static void DrawString(int x, int y, const char *text, int count, int size, bool alt) {
    if (y < -7) return;
    std::vector<draw_glyph_t> glyphs;
    Draw_LayoutString(x, y, text, count, size, alt, screen_width, glyphs);
    Draw_Glyphs(glyphs);
}

void Draw_ColorString(int x, int y, const char *text, int count) { DrawString(x, y, text, count, 8, false); }
void Draw_AltString(int x, int y, const char *text, int count) { DrawString(x, y, text, count, 8, true); }

void Draw_ScaledString(int x, int y, const char *text, int count, int size) {
    DrawString(x, y, text, count, Draw_ScaledCharSize(size), false);
}

// ---- Centre print ----

void SCR_CenterPrint(const char *text) {
    std::strncpy(centerprint_text, text, CENTERPRINT_SIZE - 1);
    centerprint_text[CENTERPRINT_SIZE - 1] = 0;
    centertime_off = scr_centertime.value;
    centertime_start = cl.time;
    if (Cvar_VariableValue("print_center_to_console")) Con_Printf("%s\n", text);
    centerprint_lines = 1;
    for (const char *p = centerprint_text; *p; p++)
        if (*p == '\n') centerprint_lines++;
}

void SCR_UpdateCenterPrint() {
    centertime_off -= (float)host_frametime;
    if ((centertime_off <= 0 && !cl.intermission) || key_dest != key_game) return;
    std::vector<draw_glyph_t> glyphs;
    SCR_LayoutCenterPrint(centerprint_text, centerprint_lines, cl.time - centertime_start, cl.intermission != 0,
                          Cvar_VariableValue("centerfade") != 0, scr_printspeed.value, screen_width, screen_height,
                          glyphs);
    Draw_Glyphs(glyphs);
}

// ---- Modal question ----

void SCR_DrawModalMessage() {
    std::vector<modal_line_t> lines;
    SCR_LayoutModalMessage(modal_message_text, screen_width, screen_height, lines);
    for (const modal_line_t &l : lines) Draw_ColorString(l.x, l.y, modal_message_text + l.start, l.length);
}

static void DefaultModalWait() {
    Sys_PumpMessages();
    Sys_SleepUntilInput(10);
}

static modal_wait_t modal_wait;

void SCR_SetModalWait(modal_wait_t wait) { modal_wait = wait; }

int SCR_ModalMessage(const char *text) {
    if (cls.state == ca_dedicated) return 1;
    // Without anyone to answer, the question is only reported.
    if (!modal_wait && std::getenv("MIRADORE_NONINTERACTIVE")) {
        std::fprintf(stderr, "%s\n", text);
        return 1;
    }
    std::strncpy(modal_message_text, text, sizeof(modal_message_text) - 1);
    modal_message_text[sizeof(modal_message_text) - 1] = 0;
    modal_message_active = 1;
    SCR_UpdateScreen();
    modal_message_active = 0;
    // Only a key that arrives while the question is up answers it.
    last_key_pressed = 0;
    do {
        key_event_count = -1;
        (modal_wait ? modal_wait : DefaultModalWait)();
    } while (last_key_pressed != 'y' && last_key_pressed != 'n' && last_key_pressed != 27);
    SCR_UpdateScreen();
    return last_key_pressed == 'y';
}
