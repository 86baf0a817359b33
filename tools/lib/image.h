// True-colour image files: TGA (types 2 and 10), PCX (8-bit run-length with a
// palette), PNG (through libpng) and JPEG (through libjpeg).
#pragma once
#include <string>
#include <vector>

#include "tools/lib/bytes.h"
#include "tools/lib/palette.h"

namespace content {

// An RGBA image, rows from the top.
struct Image {
    int width = 0, height = 0;
    Bytes rgba;  // width * height * 4
    uint8_t* at(int x, int y) { return &rgba[(size_t(y) * width + x) * 4]; }
    const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

Image make_image(int width, int height);
// An 8-bit image turned to RGBA through the palette (index 255 transparent).
Image image_from_indices(int width, int height, const Bytes& indices, const Palette& pal);

// TGA: 18-byte header, an identification field of id_text, pixels bottom row first
// as blue, green, red (and alpha with 32 bits). Run-length (type 10) packets are
// encoded over the whole pixel stream, so a packet may continue from one row to the
// next. Faults: bad_magic writes image type 1 with a colour map (refused by
// readers that take only true colour), truncated cuts the pixel data.
Bytes write_tga(const Image& img, int bits, bool rle, const std::string& id_text = "",
                Fault fault = Fault::none);

// PCX: version 5, run-length encoded, 8 bits per pixel, one plane, the 256-colour
// palette after a 0x0C byte at the end. Rows are stored without padding, so the
// width should be even for readers that honour the bytes-per-line field.
// cross_rows lets runs continue from one row to the next. Faults: bad_magic
// writes manufacturer 0x0B, count_too_big claims a width of 1026 (xmax 1025).
Bytes write_pcx(int width, int height, const Bytes& indices, const Palette& pal,
                bool cross_rows = false, Fault fault = Fault::none);

enum class PngKind { rgb, rgba, grey, grey_alpha, palette, palette_trns, rgb16 };
// PNG of the image in the given colour type. The palette kinds quantise to the
// game palette (palette_trns marks index 255 fully transparent through a tRNS
// chunk); rgb16 stores 16 bits per sample. Fault bad_magic spoils the signature,
// truncated cuts the file in its image data.
Bytes write_png(const Image& img, PngKind kind, Fault fault = Fault::none);

// Baseline JPEG of the image's colour (alpha dropped), or one grey component.
// Fault truncated cuts the file in its scan data.
Bytes write_jpeg(const Image& img, int quality, bool grey = false, Fault fault = Fault::none);

}  // namespace content
