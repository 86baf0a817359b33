// The game palette and the colour map built from it.
//
// Layout of the 256 colours: fourteen ramps of sixteen (indices 0-223; the ramps of
// rows 0-7 run from dark to light, rows 8-13 from light to dark, which is the order
// the player-colour translation expects), then 31 fullbright colours (224-254) that
// lighting never darkens, and index 255, the transparent colour of 8-bit images.
#pragma once
#include <array>
#include <cstdint>

#include "tools/lib/bytes.h"

namespace content {

using Palette = std::array<uint8_t, 768>;

constexpr int kFirstFullbright = 224;
constexpr int kTransparent = 255;
constexpr int kColormapRows = 64;
constexpr int kColormapIdentityRow = 32;

const Palette& game_palette();

// Index of the colour of 0..limit-1 nearest to (r, g, b); ties go to `prefer`
// when it is among them, else to the lowest index.
int nearest_colour(const Palette& pal, int r, int g, int b, int limit = kFirstFullbright,
                   int prefer = -1);

// 64 rows of 256 indices: row k shows every colour at brightness (64 - k) / 32
// (row 0 twice as bright, row 32 unchanged, row 63 nearly black); fullbright
// colours and the transparent index map to themselves in every row.
Bytes make_colormap(const Palette& pal);

// Named colours of the palette, for drawing the generated art.
namespace colour {
constexpr uint8_t black = 0;
constexpr uint8_t grey = 8;
constexpr uint8_t white = 15;
constexpr uint8_t brown = 24;     // shirt range 16-31
constexpr uint8_t steel = 40;
constexpr uint8_t green = 60;
constexpr uint8_t red = 76;
constexpr uint8_t orange = 88;
constexpr uint8_t gold = 108;     // pants range 96-111
constexpr uint8_t skin = 122;
constexpr uint8_t purple = 132;
constexpr uint8_t rose = 148;
constexpr uint8_t tan = 164;
constexpr uint8_t olive = 180;
constexpr uint8_t yellow = 194;
constexpr uint8_t blue = 210;
constexpr uint8_t dark_blue = 220;
constexpr uint8_t fire = 230;      // fullbright
constexpr uint8_t bright_blue = 244;  // fullbright
}  // namespace colour

}  // namespace content
