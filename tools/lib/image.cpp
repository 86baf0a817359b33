/*
 * Encodes an RGBA image, or palette indices in the case of PCX, into a complete file held in a
 * byte vector. TGA and PCX are built by hand, header first and then the pixels, while PNG and JPEG
 * pass rows to libpng and libjpeg, which write into memory. Images are kept from the top row down,
 * and TGA is the format that turns that order round. A requested fault changes what is written or
 * damages the finished bytes; one that an encoder has no branch for leaves its file intact.
 */
#include "tools/lib/image.h"

#include <png.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
// libjpeg's header expects FILE and size_t to be declared first.
#include <jpeglib.h>

namespace content {

Image make_image(int width, int height) {
    if (width <= 0 || height <= 0) throw std::runtime_error("image size must be positive");
    Image img;
    img.width = width;
    img.height = height;
    // Widening width to size_t first keeps the product from overflowing int. The zero fill makes a
    // new image transparent black.
    img.rgba.assign(size_t(width) * height * 4, 0);
    return img;
}

Image image_from_indices(int width, int height, const Bytes& indices, const Palette& pal) {
    Image img = make_image(width, height);
    // indices must hold at least width * height entries, since each pixel reads one. Index 255
    // still receives its palette colour and differs only in its alpha of 0.
    for (size_t i = 0; i < size_t(width) * height; i++) {
        const int k = indices[i];
        img.rgba[4 * i + 0] = pal[3 * k];
        img.rgba[4 * i + 1] = pal[3 * k + 1];
        img.rgba[4 * i + 2] = pal[3 * k + 2];
        img.rgba[4 * i + 3] = k == kTransparent ? 0 : 255;
    }
    return img;
}

Bytes write_tga(const Image& img, int bits, bool rle, const std::string& id_text, Fault fault) {
    if (bits != 24 && bits != 32) throw std::runtime_error("TGA pixels are 24 or 32 bits");
    if (id_text.size() > 255) throw std::runtime_error("TGA identification too long");
    const bool colour_mapped = fault == Fault::bad_magic;
    Bytes b;
    put_u8(b, uint8_t(id_text.size()));
    put_u8(b, colour_mapped ? 1 : 0);
    put_u8(b, colour_mapped ? 1 : (rle ? 10 : 2));
    put_u16(b, 0);                         // colour-map start
    put_u16(b, colour_mapped ? 256 : 0);   // colour-map length
    put_u8(b, colour_mapped ? 24 : 0);     // colour-map entry size
    put_u16(b, 0);
    put_u16(b, 0);
    put_u16(b, uint16_t(img.width));
    put_u16(b, uint16_t(img.height));
    put_u8(b, colour_mapped ? 8 : uint8_t(bits));
    put_u8(b, bits == 32 ? 8 : 0);  // alpha bits; origin bottom left
    put_bytes(b, id_text.data(), id_text.size());
    // This body no longer depends on bits or rle: 256 grey entries of three bytes, then one index
    // byte of value 1 for each pixel.
    if (colour_mapped) {
        b.insert(b.end(), 256 * 3, 0x80);
        b.insert(b.end(), size_t(img.width) * img.height, 1);
        return b;
    }
    const int n = bits / 8;
    // The pixel stream in file order: bottom row first.
    std::vector<std::array<uint8_t, 4>> px;
    px.reserve(size_t(img.width) * img.height);
    for (int y = img.height - 1; y >= 0; y--)
        for (int x = 0; x < img.width; x++) {
            const uint8_t* p = img.at(x, y);
            px.push_back({p[2], p[1], p[0], p[3]});
        }
    auto put_px = [&](const std::array<uint8_t, 4>& p) { put_bytes(b, p.data(), size_t(n)); };
    const size_t data_start = b.size();
    if (!rle) {
        for (const auto& p : px) put_px(p);
    } else {
        // Compares just the bytes that will be written, so with 24 bits two pixels that differ
        // only in alpha still join one run.
        auto same = [&](size_t i, size_t j) { return std::memcmp(px[i].data(), px[j].data(), size_t(n)) == 0; };
        size_t i = 0;
        while (i < px.size()) {
            size_t run = 1;
            while (i + run < px.size() && run < 128 && same(i, i + run)) run++;
            if (run >= 2) {
                // The high bit marks a run packet and the low seven bits hold the length minus
                // one, so 128 pixels fit and a run of 3 gives 0x82.
                put_u8(b, uint8_t(0x80 | (run - 1)));
                put_px(px[i]);
                i += run;
                continue;
            }
            size_t lit = 1;
            // A literal packet stops before the next equal pair, leaving it to a run packet. For
            // pixels A B C C C, lit ends at 2, giving header 0x01 with A and B, then 0x82 with a
            // single C.
            while (i + lit < px.size() && lit < 128 && !(i + lit + 1 < px.size() && same(i + lit, i + lit + 1)))
                lit++;
            put_u8(b, uint8_t(lit - 1));
            for (size_t k = 0; k < lit; k++) put_px(px[i + k]);
            i += lit;
        }
    }
    // Only pixel bytes are cut: a 2 x 2 image at 24 bits, uncompressed and without text, shrinks
    // from 30 bytes to 24.
    if (fault == Fault::truncated) b.resize(data_start + (b.size() - data_start) / 2);
    return b;
}

Bytes write_pcx(int width, int height, const Bytes& indices, const Palette& pal, bool cross_rows,
                Fault fault) {
    if (width <= 0 || height <= 0 || indices.size() != size_t(width) * height)
        throw std::runtime_error("PCX pixels do not match its size");
    Bytes b;
    put_u8(b, fault == Fault::bad_magic ? 0x0B : 0x0A);
    put_u8(b, 5);
    put_u8(b, 1);
    put_u8(b, 8);
    put_u16(b, 0);
    put_u16(b, 0);
    // The field holds the last column, not the width, so 320 pixels are stored as 319. The
    // oversize claim changes this field alone; the pixel data keeps the real width.
    put_u16(b, uint16_t(fault == Fault::count_too_big ? 1025 : width - 1));
    put_u16(b, uint16_t(height - 1));
    put_u16(b, 72);
    put_u16(b, 72);
    b.insert(b.end(), 48, 0);  // 16-colour palette, unused
    put_u8(b, 0);
    put_u8(b, 1);              // planes
    put_u16(b, uint16_t(width));  // bytes per line
    put_u16(b, 1);             // colour palette
    b.resize(128, 0);
    auto encode = [&](const uint8_t* p, size_t count) {
        size_t i = 0;
        while (i < count) {
            size_t run = 1;
            while (i + run < count && run < 63 && p[i + run] == p[i]) run++;
            // A byte whose top two bits are set would be read as a count, so even a single 0xC5 is
            // written as 0xC1 0xC5. A lone 0x20 goes out as itself, and five of them become 0xC5
            // 0x20.
            if (run > 1 || (p[i] & 0xC0) == 0xC0) put_u8(b, uint8_t(0xC0 | run));
            put_u8(b, p[i]);
            i += run;
        }
    };
    if (cross_rows)
        encode(indices.data(), indices.size());
    else
        for (int y = 0; y < height; y++) encode(&indices[size_t(y) * width], size_t(width));
    put_u8(b, 0x0C);
    put_bytes(b, pal.data(), pal.size());
    return b;
}

namespace {

void png_append(png_structp png, png_bytep data, png_size_t n) {
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Bytes reach the vector at once, so nothing waits to be flushed. A null callback would select
// libpng's default, which expects a FILE.
void png_flush_nothing(png_structp) {}

}  // namespace

Bytes write_png(const Image& img, PngKind kind, Fault fault) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) throw std::runtime_error("png_create_write_struct failed");
    png_infop info = png_create_info_struct(png);
    // Everything libpng's error jump could skip is set up before it.
    Bytes out;
    std::vector<Bytes> rows(size_t(img.height));
    std::vector<png_bytep> ptrs;
    const Palette& pal = game_palette();
    // libpng reports errors by jumping back here, and that second return is turned into an
    // exception after the write structure is freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng failed to write an image");
    }
    png_set_write_fn(png, &out, png_append, png_flush_nothing);
    int type = PNG_COLOR_TYPE_RGB, depth = 8;
    switch (kind) {
        case PngKind::rgb: break;
        case PngKind::rgba: type = PNG_COLOR_TYPE_RGB_ALPHA; break;
        case PngKind::grey: type = PNG_COLOR_TYPE_GRAY; break;
        case PngKind::grey_alpha: type = PNG_COLOR_TYPE_GRAY_ALPHA; break;
        case PngKind::palette:
        case PngKind::palette_trns: type = PNG_COLOR_TYPE_PALETTE; break;
        case PngKind::rgb16: depth = 16; break;
    }
    png_set_IHDR(png, info, png_uint_32(img.width), png_uint_32(img.height), depth, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color plte[256];
    png_byte trns[256];
    if (type == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < 256; i++) {
            plte[i].red = pal[3 * i];
            plte[i].green = pal[3 * i + 1];
            plte[i].blue = pal[3 * i + 2];
            trns[i] = i == kTransparent ? 0 : 255;
        }
        png_set_PLTE(png, info, plte, 256);
        if (kind == PngKind::palette_trns) png_set_tRNS(png, info, trns, 256, nullptr);
    }
    for (int y = 0; y < img.height; y++) {
        Bytes& r = rows[size_t(y)];
        for (int x = 0; x < img.width; x++) {
            const uint8_t* p = img.at(x, y);
            // The weights 3, 6 and 1 add up to 10, so white stays 255, and pure green gives 1530 /
            // 10 = 153.
            const uint8_t grey = uint8_t((p[0] * 3 + p[1] * 6 + p[2]) / 10);
            switch (kind) {
                case PngKind::rgb: r.insert(r.end(), p, p + 3); break;
                case PngKind::rgba: r.insert(r.end(), p, p + 4); break;
                case PngKind::grey: r.push_back(grey); break;
                case PngKind::grey_alpha: r.push_back(grey); r.push_back(p[3]); break;
                case PngKind::palette:
                case PngKind::palette_trns:
                    // The limit of 255 opens the fullbright colours to the match but never index
                    // 255, so no visible pixel turns transparent by accident. With palette_trns,
                    // alpha 127 becomes index 255 and alpha 128 is matched by colour.
                    r.push_back(kind == PngKind::palette_trns && p[3] < 128
                                    ? uint8_t(kTransparent)
                                    : uint8_t(nearest_colour(pal, p[0], p[1], p[2], 255)));
                    break;
                case PngKind::rgb16:
                    for (int c = 0; c < 3; c++) {
                        r.push_back(p[c]);  // big-endian samples: the 8-bit value scaled by 257
                        r.push_back(p[c]);
                    }
                    break;
            }
        }
    }
    // Row addresses are taken once every row is filled, because a growing vector may move its
    // bytes.
    for (Bytes& r : rows) ptrs.push_back(r.data());
    png_write_info(png, info);
    png_write_image(png, ptrs.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (fault == Fault::bad_magic) out[1] = 'Q';
    if (fault == Fault::truncated) out.resize(out.size() * 2 / 3);
    return out;
}

Bytes write_jpeg(const Image& img, int quality, bool grey, Fault fault) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long mem_size = 0;
    // libjpeg allocates this buffer and enlarges it as needed; it belongs to the caller, hence the
    // std::free after the copy.
    jpeg_mem_dest(&cinfo, &mem, &mem_size);
    cinfo.image_width = JDIMENSION(img.width);
    cinfo.image_height = JDIMENSION(img.height);
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // Defaults are chosen from in_color_space, so that must be set earlier, and they would
    // overwrite a quality set before them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    Bytes row(size_t(img.width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < img.width; x++) {
            const uint8_t* p = img.at(x, y);
            if (grey)
                row[size_t(x)] = uint8_t((p[0] * 3 + p[1] * 6 + p[2]) / 10);
            else
                std::memcpy(&row[size_t(x) * 3], p, 3);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes out(mem, mem + mem_size);
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    if (fault == Fault::truncated) out.resize(out.size() / 2);
    return out;
}

}  // namespace content
