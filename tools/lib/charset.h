// The console character set: 256 characters of 8 x 8 pixels in a 16 x 16 grid of
// a 128 x 128 image. Characters 32-126 are the printable ASCII glyphs drawn in a
// light grey; 128-255 repeat 0-127 in gold (the alternate set used for
// highlighted text), except 128-131, the slider pieces. Control characters carry
// the console's special shapes: 10/11 text cursor, 12/13 row cursor, 16/17 bold
// brackets, 18-27 small digits, 29/30/31 the ends and middle of a horizontal bar.
// Background pixels are 0 (the engine turns them transparent).
#pragma once
#include <cstdint>
#include <string>

#include "tools/lib/bytes.h"

namespace content {

constexpr int kCharsetSide = 128;

// 8 rows of 8 bits (bit 7 is the leftmost pixel) of character c; empty for
// characters without a shape.
void glyph_rows(int c, uint8_t rows[8]);

// The 128 x 128 palette-index image of the whole set.
Bytes make_charset();

// Draws text into an 8-bit image (width w, height h) with the glyph shapes, in
// the given colour, with a dark shadow one pixel down and right when shadow is
// not negative. Pixels outside the image are skipped.
void draw_text(Bytes& img, int w, int h, int x, int y, const std::string& text, uint8_t colour,
               int shadow = -1, int scale = 1);

}  // namespace content
