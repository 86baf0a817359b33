/*
 * Builds the game's 256 colours from fixed ramps and signal colours, and derives from a palette
 * the table that shades each index. The game palette is made on first use and then shared. Shading
 * scales a colour and searches the palette for the closest entry, so its results depend on the
 * colours and order chosen in the build step. That search is also offered on its own, with a limit
 * that keeps high indices out.
 */
#include "tools/lib/palette.h"

#include <algorithm>
#include <cmath>

namespace content {

namespace {

struct Rgb {
    int r, g, b;
};

// One ramp of sixteen colours from `from` to `to`, both ends included.
void ramp(Palette& p, int row, Rgb from, Rgb to) {
    for (int i = 0; i < 16; i++) {
        const int k = row * 16 + i;
        // Multiplying before dividing by 15 makes step 15 land exactly on `to`. A falling ramp
        // works too: 235 to 22 gives 235 - 14 = 221 at step 1.
        p[3 * k + 0] = uint8_t(from.r + (to.r - from.r) * i / 15);
        p[3 * k + 1] = uint8_t(from.g + (to.g - from.g) * i / 15);
        p[3 * k + 2] = uint8_t(from.b + (to.b - from.b) * i / 15);
    }
}

void set(Palette& p, int k, Rgb c) {
    p[3 * k + 0] = uint8_t(c.r);
    p[3 * k + 1] = uint8_t(c.g);
    p[3 * k + 2] = uint8_t(c.b);
}

Palette build() {
    Palette p{};
    ramp(p, 0, {0, 0, 0}, {240, 240, 240});         // greys
    ramp(p, 1, {16, 10, 4}, {212, 160, 104});       // browns
    ramp(p, 2, {10, 12, 20}, {150, 160, 215});      // steel blue
    ramp(p, 3, {2, 18, 2}, {120, 225, 100});        // greens
    ramp(p, 4, {20, 0, 0}, {250, 90, 70});          // reds
    ramp(p, 5, {24, 12, 2}, {245, 160, 70});        // oranges
    ramp(p, 6, {22, 16, 0}, {252, 225, 90});        // golds
    ramp(p, 7, {36, 20, 10}, {252, 205, 175});      // skin
    ramp(p, 8, {235, 165, 235}, {22, 2, 24});       // purples (light to dark)
    ramp(p, 9, {238, 160, 160}, {28, 6, 8});        // roses
    ramp(p, 10, {225, 205, 165}, {32, 22, 12});     // tans
    ramp(p, 11, {185, 205, 125}, {14, 22, 6});      // olives
    ramp(p, 12, {255, 245, 40}, {42, 32, 2});       // yellows
    ramp(p, 13, {110, 160, 255}, {2, 4, 30});       // blues
    // Fullbright: flames from white-hot to deep red, then signal colours.
    for (int i = 0; i < 16; i++)
        set(p, 224 + i, {255, 250 - i * 12, 170 - i * 11});
    const Rgb signal[15] = {{80, 140, 255},  {120, 180, 255}, {170, 215, 255}, {255, 255, 255},
                            {255, 40, 40},   {255, 110, 110}, {60, 255, 60},   {150, 255, 150},
                            {255, 255, 80},  {255, 255, 180}, {255, 80, 255},  {80, 255, 255},
                            {255, 160, 0},   {200, 255, 0},   {0, 200, 255}};
    for (int i = 0; i < 15; i++) set(p, 240 + i, signal[i]);
    set(p, 255, {159, 91, 83});  // the transparent index: an unmistakable dull pink
    return p;
}

}  // namespace

const Palette& game_palette() {
    static const Palette pal = build();
    return pal;
}

int nearest_colour(const Palette& pal, int r, int g, int b, int limit, int prefer) {
    int best = 0;
    long best_d = -1;
    for (int i = 0; i < limit; i++) {
        const long dr = pal[3 * i] - r, dg = pal[3 * i + 1] - g, db = pal[3 * i + 2] - b;
        const long d = dr * dr + dg * dg + db * db;
        // A best_d of -1 means nothing has been measured yet. Once a tie has gone to prefer, later
        // equal colours cannot take it back.
        if (best_d < 0 || d < best_d || (d == best_d && i == prefer)) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

Bytes make_colormap(const Palette& pal) {
    Bytes map(size_t(kColormapRows) * 256);
    for (int row = 0; row < kColormapRows; row++) {
        // Row 48 gives 0.5, so grey 8 at 128 becomes 64 and maps to index 4.
        const double f = (64.0 - row) / 32.0;
        for (int i = 0; i < 256; i++) {
            int out = i;
            if (i < kFirstFullbright) {
                const int r = std::min(255, int(std::lround(pal[3 * i] * f)));
                const int g = std::min(255, int(std::lround(pal[3 * i + 1] * f)));
                const int b = std::min(255, int(std::lround(pal[3 * i + 2] * f)));
                // Passing i as prefer keeps row 32 an exact identity even if two colours are
                // equal; the limit keeps shaded colours out of the fullbright range.
                out = nearest_colour(pal, r, g, b, kFirstFullbright, i);
            }
            map[size_t(row) * 256 + i] = uint8_t(out);
        }
    }
    return map;
}

}  // namespace content
