/*
 * Draws simple shapes and text into 8-bit pictures held in memory. bevel, ramp_fill and disc do
 * all their painting through fill_rect, which clips to the picture, so they accept shapes partly
 * or wholly outside it. panel stacks the pieces in order: blank picture, shaded background, frame,
 * then text on top.
 */
#include "tools/lib/art.h"

#include <algorithm>

#include "tools/lib/charset.h"
#include "tools/lib/palette.h"

namespace content {

Picture blank_picture(const std::string& name, int w, int h, uint8_t fill) {
    Picture p;
    p.name = name;
    p.width = w;
    p.height = h;
    p.pixels.assign(size_t(w) * h, fill);
    return p;
}

void fill_rect(Picture& p, int x, int y, int w, int h, uint8_t c) {
    for (int j = std::max(0, y); j < std::min(p.height, y + h); j++)
        for (int i = std::max(0, x); i < std::min(p.width, x + w); i++) p.pixels[size_t(j) * p.width + i] = c;
}

void bevel(Picture& p, int x, int y, int w, int h, uint8_t light, uint8_t dark) {
    fill_rect(p, x, y, w, 1, light);
    fill_rect(p, x, y, 1, h, light);
    // The dark strips come after the light ones, so they own the top right and bottom left corner
    // pixels.
    fill_rect(p, x, y + h - 1, w, 1, dark);
    fill_rect(p, x + w - 1, y, 1, h, dark);
}

void ramp_fill(Picture& p, int row, int lo, int hi) {
    for (int y = 0; y < p.height; y++) {
        // The last row lands exactly on hi: at height 24 with lo 9 and hi 3, rows 0, 12 and 23 get
        // steps 9, 6 and 3. A one-row picture gets lo, and max avoids dividing by zero.
        const int step = lo + (hi - lo) * y / std::max(1, p.height - 1);
        fill_rect(p, 0, y, p.width, 1, uint8_t(row * 16 + step));
    }
}

void disc(Picture& p, int cx, int cy, int r, uint8_t c) {
    for (int y = cy - r; y <= cy + r; y++)
        for (int x = cx - r; x <= cx + r; x++)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) fill_rect(p, x, y, 1, 1, c);
}

void label(Picture& p, int x, int y, int w, int h, const std::string& text, uint8_t colour,
           int max_scale) {
    int scale = max_scale;
    while (scale > 1 && (int(text.size()) * 8 * scale > w || 8 * scale > h)) scale--;
    std::string t = text;
    if (int(t.size()) * 8 > w) t.resize(size_t(std::max(0, w / 8)));
    const int tw = int(t.size()) * 8 * scale;
    const int tx = x + (w - tw) / 2;
    const int ty = y + (h - 7 * scale) / 2;
    draw_text(p.pixels, p.width, p.height, tx - scale, ty, t, colour, 1, scale);
}

Picture panel(const std::string& name, int w, int h, int ramp_row, const std::string& text,
              uint8_t text_colour, int max_scale) {
    Picture p = blank_picture(name, w, h, 0);
    const bool rising = ramp_row < 8;  // rows 0-7 run dark to light
    // Swapping the direction keeps the lighter end at the top for both kinds of row.
    ramp_fill(p, ramp_row, rising ? 9 : 6, rising ? 3 : 12);
    if (w >= 4 && h >= 4) bevel(p, 0, 0, w, h, uint8_t(ramp_row * 16 + (rising ? 14 : 1)), 1);
    label(p, 1, 1, w - 2, h - 2, text, text_colour, max_scale);
    return p;
}

}  // namespace content
