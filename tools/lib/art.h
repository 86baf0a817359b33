// Plain generated art for 8-bit pictures: panels, frames, labels and a few icons.
#pragma once
#include <string>

#include "tools/lib/bytes.h"

namespace content {

struct Picture {
    std::string name;  // a file path ("gfx/conback.lmp") or a WAD lump name ("disc")
    int width = 0, height = 0;
    Bytes pixels;      // palette indices, rows from the top
};

Picture blank_picture(const std::string& name, int w, int h, uint8_t fill);
void fill_rect(Picture& p, int x, int y, int w, int h, uint8_t c);
// A one-pixel bevel: light on the top and left, dark on the bottom and right.
void bevel(Picture& p, int x, int y, int w, int h, uint8_t light, uint8_t dark);
// Background shaded top to bottom through the 16 colours of a palette ramp row,
// between ramp steps lo and hi.
void ramp_fill(Picture& p, int row, int lo, int hi);
void disc(Picture& p, int cx, int cy, int r, uint8_t c);
// Text centred in the rectangle, at the largest scale (up to max_scale) that fits,
// with a dark shadow; cut to the characters that fit at scale 1.
void label(Picture& p, int x, int y, int w, int h, const std::string& text, uint8_t colour,
           int max_scale = 2);
// A framed panel with a shaded background and a centred label: the default art of
// every named picture.
Picture panel(const std::string& name, int w, int h, int ramp_row, const std::string& text,
              uint8_t text_colour = 15, int max_scale = 2);

}  // namespace content
