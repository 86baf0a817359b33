// Drawing of the console: the text ring over its background, the scroll-back marks, the
// notify lines with the chat prompt, and the input line.
#include "core/console_draw.h"

#include <GL/gl.h>

#include <cstring>
#include <string>

#include "client/keys.h"
#include "client/screen.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "renderer/draw.h"

// Draws the console from the ring that the console code fills. For the console and the notify
// lines, the layout functions first turn ring lines into one list of glyphs, which is then drawn
// in a single call. Con_DrawConsole records its height before it calls Con_DrawInput, which places
// the input line from that height.
static int con_vislines;
static int con_notifylines;

int Con_VisibleLines() { return con_vislines; }
int Con_NotifyLines() { return con_notifylines; }

// Changes state four times a second, a quarter second on and a quarter off.
static bool CursorBlinkOn() { return ((int)(realtime * 4.0)) & 1; }

void Con_DrawNotify() {
    const int linewidth = Con_LineWidth();
    if (linewidth <= 0) return;
    const float notifytime = Cvar_VariableValue("con_notifytime");
    std::vector<draw_glyph_t> glyphs;
    // Shared by the lines of one pass, so a colour set in one line carries on into the next.
    con_colour_t colour;
    int y = 0;
    const int current = Con_CurrentLine();
    for (int line = current - NUM_CON_TIMES + 1; line <= current; line++) {
        if (line < 0) continue;
        const double t = Con_NotifyTime(line);
        // A time of 0 marks a line whose notify time was cleared.
        if (t == 0 || realtime - t > notifytime) continue;
        Con_LayoutLine(Con_LineText(line), linewidth, y, colour, glyphs);
        y += 8;
    }
    Draw_Glyphs(glyphs);

    if (key_dest == key_message || key_dest == key_fastcmd) {
        const char *prompt = Con_ChatPrompt(key_dest, chat_to_team);
        const int plen = (int)std::strlen(prompt);
        Draw_ColorString(8, y, prompt, 0);
        const int len = (int)strnlen(chat_text, sizeof(chat_text));
        // One blank cell follows the prompt: "say:" covers x 8 to 39 and the typed text starts at
        // 48.
        for (int i = 0; i < len; i++) Draw_Character((i + plen) * 8 + 16, y, (unsigned char)chat_text[i]);
        Draw_Character((len + plen) * 8 + 16, y, 10 + (CursorBlinkOn() ? 1 : 0));
        y += 8;
    }
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Keeps the greatest height reached; it does not shrink when lines expire.
    if (y > con_notifylines) con_notifylines = y;
}

void Con_DrawConsole(int lines, bool drawinput) {
    if (lines <= 0) return;
    Draw_ConsoleBackground(lines);
    con_vislines = lines;
    const int linewidth = Con_LineWidth();
    if (linewidth > 0) {
        std::vector<con_row_t> rows;
        const int backscroll = Con_BackScroll();
        Con_LayoutRows(lines, Con_CurrentLine(), backscroll, rows);
        std::vector<draw_glyph_t> glyphs;
        con_colour_t colour;
        for (const con_row_t &r : rows) Con_LayoutLine(Con_LineText(r.line), linewidth, r.y, colour, glyphs);
        if (backscroll) {
            // The layout leaves two rows free while scrolled back; the marks go on the second. At
            // height 200 the last text row is at 160 and the marks are at 176, just above the
            // input line at 184.
            const int y = (rows.empty() ? lines % 8 : rows.back().y + 8) + 8;
            for (int x = 0; x < linewidth; x += 4) glyphs.push_back({(x + 1) * 8, y, 8, '^', 1, 1, 1, 1});
        }
        Draw_Glyphs(glyphs);
    }
    if (drawinput) Con_DrawInput();
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void Con_DrawInput() {
    if (key_dest != key_console && !console_forced_up) return;
    const int linewidth = Con_LineWidth();
    if (linewidth <= 0) return;
    // One character more than the line, for the terminator that Con_BuildInputLine writes.
    std::string out((size_t)linewidth + 1, ' ');
    Con_BuildInputLine(edit_history[edit_line_index & 31], edit_cursor, edit_insert != 0, CursorBlinkOn(), linewidth,
                       &out[0]);
    Draw_ColorString(8, con_vislines - 16, out.c_str(), linewidth);
}
