// Layout of the console's text: which ring line each row shows and where its characters
// and colour codes land.
#include "client/keys.h"
#include "core/console_draw.h"

// Turns ring lines into positioned, coloured glyphs and decides which line each screen row shows.
// Con_LayoutRows picks the lines and their heights, and Con_LayoutLine converts one line, handing
// its final colour back through the reference so that the next line can continue with it.
void Con_LayoutLine(const char *line, int linewidth, int y, con_colour_t &colour, std::vector<draw_glyph_t> &out) {
    int x = 8;
    for (int i = 0; i < linewidth;) {
        const char c = line[i];
        if (c == '&' && i + 1 < linewidth && line[i + 1] == 'f' && i + 7 <= linewidth) {
            auto level = [](char d) {
                // '0' gives 0, '9' gives 1 and '5' about 0.56; characters outside the digits are
                // clamped.
                const float v = (d - '0') / 9.0f;
                return v < 0 ? 0.0f : (v > 1 ? 1.0f : v);
            };
            colour.r = level(line[i + 2]);
            colour.g = level(line[i + 3]);
            colour.b = level(line[i + 4]);
            // Three of the five characters are levels; the other two are skipped unread.
            i += 7;
            continue;
        }
        if (c == '&' && i + 1 < linewidth && line[i + 1] == 'r' && i + 3 <= linewidth) {
            colour = con_colour_t{};
            i += 3;
            continue;
        }
        // Blanks add no glyph but still take up their cell.
        if (c != ' ') out.push_back({x, y, 8, (unsigned char)c, colour.r, colour.g, colour.b, 1});
        x += 8;
        i++;
    }
}

void Con_LayoutRows(int height, int current, int backscroll, std::vector<con_row_t> &out) {
    if (height <= 0) return;
    // The bottom 16 pixels stay free for the input line: height 200 gives 23 rows, at y 0 to 176.
    const int rows = (height - 16) / 8;
    const int reserved = backscroll ? 2 : 0;
    int y = height % 8;
    for (int line = current - rows + 1; line <= current - reserved; line++, y += 8) {
        int shown = line - backscroll;
        if (shown < 0) shown = 0;
        out.push_back({shown, y});
    }
}

const char *Con_ChatPrompt(int destination, int to_team) {
    if (destination == key_fastcmd) return "] ";
    if (destination == key_message) return to_team ? "say_team:" : "say:";
    return "";
}

