// Drawing of the console, its notify lines and its input line.
#pragma once
#include <vector>

#include "renderer/draw_text.h"

// The colour a console line leaves for the next one.
struct con_colour_t {
    float r = 1, g = 1, b = 1;
};

// The characters of one console line of `linewidth` characters at row y: x = 8, 16, ...;
// "&f" with five more characters sets the colour, "&r" with one more resets it (neither
// drawn nor taking space); a code cut by the line's end is drawn as text.
void Con_LayoutLine(const char *line, int linewidth, int y, con_colour_t &colour, std::vector<draw_glyph_t> &out);

// The rows of the console drawn `height` pixels high: the ring line shown on each row
// (after the scroll-back) and the row's y. Rows are listed from the top.
struct con_row_t {
    int line, y;
};
void Con_LayoutRows(int height, int current, int backscroll, std::vector<con_row_t> &out);

// The prompt of the chat line for a key destination and team flag ("" when none).
const char *Con_ChatPrompt(int destination, int to_team);

int Con_VisibleLines();  // pixel height of the console drawn last
int Con_NotifyLines();   // pixel height the notify lines have used
