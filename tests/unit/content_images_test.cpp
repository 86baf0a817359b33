// Image writers against independent readers: libpng, libjpeg, ImageMagick (when
// installed) and byte-level decoders of TGA and PCX written from the format rules.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>

#include "tools/lib/bytes.h"
#include "tools/lib/charset.h"
#include "tools/lib/image.h"
#include "tools/lib/palette.h"

using namespace content;

namespace {

// A card with every pixel different, alpha varying, and odd sides.
Image card(int w, int h) {
    // Every channel wraps modulo 256, so at x = 7, y = 0 the red byte is 259 - 256 = 3. Because 37
    // is odd, red does not repeat within a row of up to 256 pixels. Neighbours therefore never
    // form a run, which is what the literal packet case of the TGA test relies on.
    Image img = make_image(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = img.at(x, y);
            p[0] = uint8_t(37 * x + 11 * y);
            p[1] = uint8_t(255 - 23 * y);
            p[2] = uint8_t(x * y * 7);
            // Alpha cycles through 255, 60 and 120 by column. This puts values on both sides of
            // the 128 threshold that the palette_trns case tests.
            p[3] = uint8_t(x % 3 == 0 ? 255 : 60 * (x % 3));
        }
    return img;
}

// Runs of one colour that, in file order (bottom row first), continue from the end
// of one row to the start of the row above.
Image runs(int w, int h) {
    Image img = make_image(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = img.at(x, y);
            // Even rows have the flat colour in their right part, odd rows in their left part.
            // With w = 9, row 4 is flat from x = 4 to 8 and row 3, which follows it in the file,
            // from x = 0 to 3: a run of 5 + 4 = 9 pixels across the row end.
            const bool a = (x >= w / 2) == (y % 2 == 0);
            // The other pixels change red by 9 from one to the next, so they cannot be packed as a
            // run and the encoder has to mix both packet kinds.
            p[0] = a ? 10 : uint8_t(x * 9);
            p[1] = a ? 200 : uint8_t(y * 13);
            p[2] = a ? 30 : 90;
            p[3] = a ? 128 : 255;
        }
    return img;
}

// The result shared by all the decoders. ok stays false until a decoder has gone through the whole
// picture, so after an early return img may be empty or only partly filled. Only the TGA and PCX
// decoders set packet_crossed_row.
struct Decoded {
    bool ok = false;
    Image img;
    bool packet_crossed_row = false;
};

// TGA as the engine reads it: types 2 and 10, 24 or 32 bits, rows bottom-up,
// packets that may run on into the next row.
Decoded decode_tga(const Bytes& b) {
    Decoded d;
    if (b.size() < 18) return d;
    const int idlen = b[0], cmap = b[1], type = b[2];
    const int w = get_u16(b, 12), h = get_u16(b, 14), bits = b[16];
    if ((type != 2 && type != 10) || cmap != 0 || (bits != 24 && bits != 32)) return d;
    d.img = make_image(w, h);
    const int n = bits / 8;
    // The pixels start after the 18-byte header and the optional id text, whose length is byte 0.
    // The colour map needs no skipping because files that have one were refused above.
    size_t pos = 18 + size_t(idlen);
    auto read_px = [&](uint8_t out[4]) {
        // Running out of bytes returns false without moving pos. The callers then return with ok
        // still false, which is how a cut file is reported.
        if (pos + size_t(n) > b.size()) return false;
        // TGA stores blue, green, red and then alpha, so the bytes are swapped into RGBA. A 24-bit
        // pixel gets alpha 255.
        out[2] = b[pos];
        out[1] = b[pos + 1];
        out[0] = b[pos + 2];
        out[3] = n == 4 ? b[pos + 3] : 255;
        pos += size_t(n);
        return true;
    };
    const size_t total = size_t(w) * h;
    size_t i = 0;
    auto store = [&](const uint8_t px[4]) {
        const int x = int(i % w), row = int(i / w);
        // i counts pixels in file order, where row 0 is the bottom of the picture. With h = 5, the
        // first row read lands in image row 4.
        std::memcpy(d.img.at(x, h - 1 - row), px, 4);
        i++;
    };
    uint8_t px[4];
    while (i < total) {
        if (type == 2) {
            if (!read_px(px)) return d;
            store(px);
            continue;
        }
        if (pos >= b.size()) return d;
        const int head = b[pos++];
        // The low seven bits hold the count minus one: a head byte of 0x85 means a run of 6
        // pixels, and 128 is the longest packet. The top bit tells a run, one stored pixel
        // repeated, from a literal packet with a pixel for each step.
        const size_t count = size_t(head & 0x7F) + 1;
        const size_t row_before = i / w;
        if (head & 0x80) {
            if (!read_px(px)) return d;
            // The second condition stops a packet that claims more pixels than the picture has
            // left, since store would otherwise write outside the image.
            for (size_t k = 0; k < count && i < total; k++) store(px);
        } else {
            for (size_t k = 0; k < count && i < total; k++) {
                if (!read_px(px)) return d;
                store(px);
            }
        }
        // i already points at the next pixel, so i - 1 is the last one stored; a packet that ends
        // exactly at a row end does not count as crossing. With w = 9, a packet from 4 to 12
        // starts in row 0 and ends in row 1, so it counts. The packet that completes the picture
        // is left out by i < total.
        if (i < total && (i - 1) / w != row_before) d.packet_crossed_row = true;
    }
    d.ok = true;
    return d;
}

// PCX as the engine reads it: header checks, runs from offset 128 that may cross
// rows, the palette in the last 768 bytes.
Decoded decode_pcx(const Bytes& b, Bytes* indices = nullptr) {
    Decoded d;
    // The smallest file has the 128-byte header, one marker byte and the 768-byte palette. This
    // check also keeps the palette address below inside the buffer.
    if (b.size() < 128 + 769) return d;
    if (b[0] != 10 || b[1] != 5 || b[2] != 1 || b[3] != 8) return d;
    // The header stores the last column and row, not the size, so a 320 pixel wide picture has 319
    // here.
    const int w = get_u16(b, 8) + 1, h = get_u16(b, 10) + 1;
    if (w > 1024 || h > 1024) return d;
    const uint8_t* pal = &b[b.size() - 768];
    d.img = make_image(w, h);
    Bytes idx(size_t(w) * h);
    size_t pos = 128, i = 0;
    while (i < idx.size() && pos < b.size() - 768) {
        const uint8_t c = b[pos++];
        size_t run = 1;
        uint8_t v = c;
        // A byte with both top bits set is a run length of 0 to 63 in its low six bits, followed
        // by the value. A pixel of 0xC0 or more therefore needs a run even when it stands alone:
        // 0xC3 once is stored as 0xC1 0xC3.
        if ((c & 0xC0) == 0xC0) {
            run = c & 0x3F;
            // This read needs no check of its own: the loop condition held before the first byte
            // was taken, so pos is at most the start of the palette, which is still inside the
            // buffer.
            v = b[pos++];
            // Column plus run length is compared with the width before anything is stored. With w
            // = 5, a run of 4 starting at column 2 gives 6 and is marked as crossing.
            if (i % w + run > size_t(w)) d.packet_crossed_row = true;
        }
        for (size_t k = 0; k < run && i < idx.size(); k++) idx[i++] = v;
    }
    for (size_t k = 0; k < idx.size(); k++) {
        d.img.rgba[4 * k] = pal[3 * idx[k]];
        d.img.rgba[4 * k + 1] = pal[3 * idx[k] + 1];
        d.img.rgba[4 * k + 2] = pal[3 * idx[k] + 2];
        d.img.rgba[4 * k + 3] = 255;
    }
    if (indices) *indices = idx;
    // If the data ends before the last pixel, i is short of the picture size and the result is
    // marked as failed, although the image and the indices have been filled in.
    d.ok = i == idx.size();
    return d;
}

Decoded decode_png(const Bytes& b) {
    Decoded d;
    png_image pi;
    // libpng's simplified reader requires the structure to be zeroed and its version set before
    // the first call.
    std::memset(&pi, 0, sizeof pi);
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&pi, b.data(), b.size())) return d;
    // The format may be chosen only after the header has been read. libpng then expands grey,
    // palette and tRNS data to 8-bit RGBA, so one comparison loop can serve the different PNG
    // kinds. A row stride of 0 below means tightly packed rows.
    pi.format = PNG_FORMAT_RGBA;
    d.img = make_image(int(pi.width), int(pi.height));
    d.ok = png_image_finish_read(&pi, nullptr, d.img.rgba.data(), 0, nullptr) != 0;
    png_image_free(&pi);
    return d;
}

// The stored samples of a PNG through libpng's own reader, without conversions.
std::vector<Bytes> png_raw_rows(const Bytes& b) {
    // Cursor over the file in memory. libpng hands it back to the read callback through the io
    // pointer, so it has to live until the last read call.
    struct Src {
        const Bytes* b;
        size_t pos;
    } src{&b, 0};
    std::vector<Bytes> rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here instead of returning. The caller sees a failure
    // as an empty list of rows.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_set_read_fn(png, &src, [](png_structp p, png_bytep out, png_size_t n) {
        Src* s = static_cast<Src*>(png_get_io_ptr(p));
        // png_error does not return, so the copy below runs only when all n bytes are present.
        if (s->pos + n > s->b->size()) png_error(p, "short");
        std::memcpy(out, s->b->data() + s->pos, n);
        s->pos += n;
    });
    png_read_info(png, info);
    const size_t rowbytes = png_get_rowbytes(png, info);
    // The row size comes from libpng because it depends on depth and channels: 6 pixels of 16-bit
    // RGB take 6 * 3 * 2 = 36 bytes. The pointers gathered next refer into these buffers, so rows
    // must not be resized before the read is done.
    rows.assign(png_get_image_height(png, info), Bytes(rowbytes));
    std::vector<png_bytep> ptrs;
    for (Bytes& r : rows) ptrs.push_back(r.data());
    png_read_image(png, ptrs.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return rows;
}

struct JpegError {
    // This has to stay the first member: the error handler receives a pointer to mgr and casts it
    // back to JpegError to reach the jump buffer.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

Decoded decode_jpeg(const Bytes& b, int* components) {
    Decoded d;
    jpeg_decompress_struct c;
    JpegError err;
    // The standard handlers are installed first and two of them are then replaced. The error
    // manager must be in place before jpeg_create_decompress, which may already report errors
    // through it.
    c.err = jpeg_std_error(&err.mgr);
    // libjpeg's own error_exit ends the process, which would take the test run down with it.
    // Jumping out turns a fatal error into a result with ok false.
    err.mgr.error_exit = [](j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); };
    // Warnings are silenced, not treated as errors, so a file that only causes a warning still
    // comes back with ok true.
    err.mgr.emit_message = [](j_common_ptr, int) {};
    jpeg_create_decompress(&c);
    static Bytes row;  // outside the jump's reach
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&c);
        d.ok = false;
        return d;
    }
    jpeg_mem_src(&c, const_cast<unsigned char*>(b.data()), (unsigned long)b.size());
    jpeg_read_header(&c, TRUE);
    *components = c.num_components;
    // The output colour space has to be set between reading the header and starting the
    // decompression. A grey file is expanded to RGB as well, which is why the component count is
    // taken from the file's header just before.
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    d.img = make_image(int(c.output_width), int(c.output_height));
    row.assign(size_t(c.output_width) * 3, 0);
    // jpeg_read_scanlines advances output_scanline itself, so y has to be read before the call.
    while (c.output_scanline < c.output_height) {
        const int y = int(c.output_scanline);
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&c, &r, 1);
        for (int x = 0; x < d.img.width; x++) {
            std::memcpy(d.img.at(x, y), &row[size_t(x) * 3], 3);
            d.img.at(x, y)[3] = 255;
        }
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    d.ok = true;
    return d;
}

int max_diff(const Image& a, const Image& b, bool alpha) {
    // Channels differ by at most 255, so 9999 fails any tolerance and the loop below can index
    // both images with one counter.
    if (a.width != b.width || a.height != b.height) return 9999;
    int m = 0;
    for (size_t i = 0; i < a.rgba.size(); i++) {
        if (!alpha && i % 4 == 3) continue;
        m = std::max(m, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
    }
    return m;
}

bool have(const char* program) {
    const std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Pixels of a file as ImageMagick reads them, as RGBA.
Bytes magick_rgba(const std::string& path) {
    // TGA files record their row order; -auto-orient applies it.
    const std::string cmd = "convert '" + path + "' -auto-orient -depth 8 rgba:- 2>/dev/null";
    // A command that fails just produces no output, because its messages are discarded. Callers
    // must therefore check the size of the result before comparing pixels.
    FILE* f = popen(cmd.c_str(), "r");
    Bytes out;
    if (!f) return out;
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    pclose(f);
    return out;
}

std::string temp_path(const std::string& name) {
    // The process id keeps test processes that run at the same time out of each other's files.
    // Creating a directory that already exists is not an error, so each call may do it.
    const std::string dir = std::filesystem::temp_directory_path().string() + "/content_images_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

}  // namespace

TEST(ContentCharset, GlyphTableAndLayout) {
    const Bytes set = make_charset();
    ASSERT_EQ(set.size(), 128u * 128u);
    // Counts the non-background pixels of one character. The sheet is 16 by 16 cells of 8 by 8
    // pixels, with the high four bits of the code as row and the low four as column: 'A' is 65, so
    // its cell starts at x = 8, y = 32.
    auto cell_ink = [&](int c) {
        int n = 0;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) n += set[size_t((c >> 4) * 8 + y) * 128 + (c & 15) * 8 + x] != 0;
        return n;
    };
    // Every printable character has a shape, and no two share one.
    std::vector<std::string> shapes;
    for (int c = 33; c < 127; c++) {
        uint8_t rows[8];
        glyph_rows(c, rows);
        EXPECT_GT(cell_ink(c), 1) << "character " << c;
        std::string s(reinterpret_cast<char*>(rows), 8);
        // Shapes are stored without gaps from character 33 on, so entry k belongs to character 33
        // + k and the message can name the pair.
        for (size_t k = 0; k < shapes.size(); k++) EXPECT_NE(s, shapes[k]) << char(c) << " looks like " << char(33 + k);
        shapes.push_back(s);
    }
    EXPECT_EQ(cell_ink(' '), 0);
    // The special shapes the console, menus and status bar draw.
    for (int c : {10, 11, 12, 13, 16, 17, 29, 30, 31, 128, 129, 130, 131}) EXPECT_GT(cell_ink(c), 0) << c;
    for (int c = 18; c <= 27; c++) EXPECT_GT(cell_ink(c), 4) << "small digit " << c - 18;
    // The alternate half repeats the lower half in another colour.
    uint8_t lower[8], upper[8];
    glyph_rows('A', lower);
    glyph_rows('A' + 128, upper);
    EXPECT_EQ(std::memcmp(lower, upper, 8), 0);
    // Both pointers address pixel row 3 of a cell. Adding 128 moves a character 8 cell rows down
    // and leaves its column alone, so only the row term differs: 'A' is at offset 35 * 128 + 8 =
    // 4488, its twin at 99 * 128 + 8 = 12680.
    const uint8_t* cell_a = &set[size_t(('A' >> 4) * 8 + 3) * 128 + ('A' & 15) * 8];
    const uint8_t* cell_alt = &set[size_t((('A' + 128) >> 4) * 8 + 3) * 128 + ('A' & 15) * 8];
    uint8_t ink_a = 0, ink_alt = 0;
    for (int x = 0; x < 8; x++) {
        // The background is index 0, so the maximum over the row picks an ink colour without
        // knowing which pixels are set.
        ink_a = std::max(ink_a, cell_a[x]);
        ink_alt = std::max(ink_alt, cell_alt[x]);
    }
    EXPECT_NE(ink_a, ink_alt);
    // Glyph pixels never use index 0 (the transparent background) or fullbrights.
    for (uint8_t v : set) EXPECT_TRUE(v == 0 || v < kFirstFullbright) << int(v);
}

TEST(ContentImages, TgaMatchesTheByteRulesAndImageMagick) {
    struct Case {
        const char* name;
        Image img;
        int bits;
        bool rle;
        const char* id;
    };
    // The cards exercise plain and literal pixels, the run pictures the run packets. Widths of 130
    // and 300 go beyond the 128 pixels that a packet can hold, so the writer has to split them.
    const Case cases[] = {{"type2_24", card(7, 5), 24, false, ""},
                          {"type2_32", card(7, 5), 32, false, "an id"},
                          {"type10_24", runs(9, 6), 24, true, ""},
                          {"type10_32", runs(9, 6), 32, true, "x"},
                          {"type10_literals", card(130, 3), 32, true, ""},
                          {"type10_long_run", runs(300, 2), 24, true, ""}};
    const bool magick = have("convert");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes f = write_tga(c.img, c.bits, c.rle, c.id);
        EXPECT_EQ(f[2], c.rle ? 10 : 2);
        EXPECT_EQ(f[16], c.bits);
        EXPECT_EQ(f[0], std::strlen(c.id));
        const Decoded d = decode_tga(f);
        ASSERT_TRUE(d.ok);
        // Alpha is compared at 32 bits only: a 24-bit file has none and decodes to 255, while the
        // source pictures hold other values.
        EXPECT_EQ(max_diff(d.img, c.img, c.bits == 32), 0);
        if (c.rle && std::string(c.name) != "type10_literals") {
            EXPECT_TRUE(d.packet_crossed_row) << "a packet runs on into the next row";
        }
        if (magick) {
            const std::string path = temp_path(std::string(c.name) + ".tga");
            write_file(path, f);
            const Bytes m = magick_rgba(path);
            ASSERT_EQ(m.size(), c.img.rgba.size());
            // The copy supplies the width and height that max_diff checks. The size assertion
            // above must come first, because max_diff indexes both pixel arrays by the length of
            // one.
            Image mi = c.img;
            mi.rgba = m;
            EXPECT_EQ(max_diff(mi, c.img, c.bits == 32), 0) << "ImageMagick reads the same pixels";
        }
    }
    // The faults: a colour-mapped file and a cut one are refused.
    EXPECT_FALSE(decode_tga(write_tga(card(4, 4), 24, false, "", Fault::bad_magic)).ok);
    EXPECT_FALSE(decode_tga(write_tga(card(4, 4), 24, false, "", Fault::truncated)).ok);
    EXPECT_THROW(write_tga(card(2, 2), 16, false), std::runtime_error);
}

TEST(ContentImages, PcxMatchesTheByteRulesAndImageMagick) {
    const Palette& pal = game_palette();
    struct Case {
        const char* name;
        int w, h;
        bool cross;
    };
    const Case cases[] = {{"320x200", 320, 200, false}, {"cross_rows", 5, 4, true}, {"small", 8, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes px(size_t(c.w) * c.h);
        // In the 5 by 4 case indices 7 to 10 are all 0xC3. Index 7 is column 2 of row 1 and index
        // 10 is column 0 of row 2, so a writer that may cross rows gets one run of 4 over the row
        // end.
        for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i % 7 < 4 ? 0xC3 : (i * 31) & 0xFF);  // long runs and bytes >= 0xC0
        const Bytes f = write_pcx(c.w, c.h, px, pal, c.cross);
        EXPECT_EQ(f[f.size() - 769], 0x0C);
        Bytes got;
        const Decoded d = decode_pcx(f, &got);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(got, px);
        EXPECT_EQ(d.img.width, c.w);
        EXPECT_EQ(d.img.height, c.h);
        if (c.cross) {
            EXPECT_TRUE(d.packet_crossed_row);
        }
        if (have("convert")) {
            const std::string path = temp_path(std::string(c.name) + ".pcx");
            write_file(path, f);
            const Bytes m = magick_rgba(path);
            ASSERT_EQ(m.size(), d.img.rgba.size());
            EXPECT_EQ(m, d.img.rgba);
        }
    }
    Bytes px(320 * 200, 5);
    // An xmax of 1025 makes a width of 1026, above the 1024 that the decoder accepts.
    EXPECT_FALSE(decode_pcx(write_pcx(320, 200, px, pal, false, Fault::count_too_big)).ok) << "xmax 1025";
    EXPECT_FALSE(decode_pcx(write_pcx(320, 200, px, pal, false, Fault::bad_magic)).ok);
}

TEST(ContentImages, PngKindsReadByLibpng) {
    const Image img = card(6, 5);
    const Palette& pal = game_palette();
    struct Case {
        PngKind kind;
        const char* name;
        int colour_type, depth;
    };
    const Case cases[] = {{PngKind::rgb, "rgb", 2, 8},          {PngKind::rgba, "rgba", 6, 8},
                          {PngKind::grey, "grey", 0, 8},        {PngKind::grey_alpha, "grey_alpha", 4, 8},
                          {PngKind::palette, "palette", 3, 8},  {PngKind::palette_trns, "palette_trns", 3, 8},
                          {PngKind::rgb16, "rgb16", 2, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes f = write_png(img, c.kind);
        // 33 bytes are the 8-byte signature and the whole IHDR chunk: 4 length, 4 type, 13 data
        // and 4 checksum. Depth and colour type follow the width and height, at 8 + 8 + 8 = 24 and
        // 25.
        ASSERT_GT(f.size(), 33u);
        EXPECT_EQ(std::memcmp(f.data(), "\x89PNG\r\n\x1a\n", 8), 0);
        EXPECT_EQ(f[24], c.depth) << "IHDR bit depth";
        EXPECT_EQ(f[25], c.colour_type) << "IHDR colour type";
        const Decoded d = decode_png(f);
        ASSERT_TRUE(d.ok);
        ASSERT_EQ(d.img.width, 6);
        ASSERT_EQ(d.img.height, 5);
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 6; x++) {
                const uint8_t* s = img.at(x, y);
                const uint8_t* g = d.img.at(x, y);
                switch (c.kind) {
                    case PngKind::rgb16:
                        break;  // checked on the stored samples below
                    case PngKind::rgb:
                        ASSERT_EQ(std::memcmp(s, g, 3), 0);
                        ASSERT_EQ(g[3], 255);
                        break;
                    case PngKind::rgba: ASSERT_EQ(std::memcmp(s, g, 4), 0); break;
                    case PngKind::grey:
                    case PngKind::grey_alpha:
                        ASSERT_EQ(g[0], g[1]);
                        ASSERT_EQ(g[1], g[2]);
                        // Grey is weighted 3, 6 and 1 in ten. The first pixel is (0, 255, 0),
                        // which gives 1530 / 10 = 153; one step of rounding is allowed.
                        ASSERT_NEAR(g[0], (s[0] * 3 + s[1] * 6 + s[2]) / 10, 1);
                        ASSERT_EQ(g[3], c.kind == PngKind::grey ? 255 : s[3]);
                        break;
                    case PngKind::palette:
                    case PngKind::palette_trns: {
                        // With the card's alphas, columns 0 and 3 stay opaque and the others, at
                        // 60 and 120, become transparent. The colour of a transparent pixel is not
                        // compared.
                        if (c.kind == PngKind::palette_trns && s[3] < 128) {
                            ASSERT_EQ(g[3], 0) << "the tRNS chunk makes index 255 see-through";
                            break;
                        }
                        const int k = nearest_colour(pal, s[0], s[1], s[2], 255);
                        ASSERT_EQ(g[0], pal[3 * k]);
                        ASSERT_EQ(g[3], 255);
                        break;
                    }
                }
            }
    }
    // 16-bit samples are stored big-endian as the 8-bit value times 257.
    const std::vector<Bytes> rows = png_raw_rows(write_png(img, PngKind::rgb16));
    ASSERT_EQ(rows.size(), 5u);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 6; x++)
            for (int k = 0; k < 3; k++) {
                // A pixel takes six bytes, two for each of three channels. Red of the second pixel
                // is at 6 and is 37, stored as 0x25 0x25, which is 37 * 257 = 9509.
                const size_t at = size_t(x) * 6 + size_t(k) * 2;
                ASSERT_EQ(rows[size_t(y)][at] << 8 | rows[size_t(y)][at + 1], img.at(x, y)[k] * 257);
            }
    EXPECT_FALSE(decode_png(write_png(img, PngKind::rgb, Fault::bad_magic)).ok);
    EXPECT_FALSE(decode_png(write_png(img, PngKind::rgb, Fault::truncated)).ok);
}

TEST(ContentImages, JpegReadByLibjpeg) {
    // The gradients end at 6 * 39 = 234 and 10 * 23 = 230, so no channel wraps. A wrap would make
    // a hard edge, which JPEG blurs, and the tolerance of 12 would no longer fit.
    Image img = make_image(40, 24);
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 40; x++) {
            uint8_t* p = img.at(x, y);
            p[0] = uint8_t(6 * x);
            p[1] = uint8_t(10 * y);
            p[2] = 100;
            p[3] = 255;
        }
    int comps = 0;
    const Decoded rgb = decode_jpeg(write_jpeg(img, 95), &comps);
    ASSERT_TRUE(rgb.ok);
    EXPECT_EQ(comps, 3);
    EXPECT_LE(max_diff(rgb.img, img, false), 12) << "a smooth card survives quality 95";
    const Bytes grey_file = write_jpeg(img, 95, true);
    const Decoded grey = decode_jpeg(grey_file, &comps);
    EXPECT_EQ(comps, 1);
    ASSERT_TRUE(grey.ok);
    // The source pixel is (120, 120, 100), so the expected grey is (360 + 720 + 100) / 10 = 118.
    EXPECT_NEAR(grey.img.at(20, 12)[0], (120 * 3 + 120 * 6 + 100) / 10, 6);
    const Decoded cut = decode_jpeg(write_jpeg(img, 95, false, Fault::truncated), &comps);
    // A cut file either fails or decodes with the library's warning; it never
    // matches the whole picture.
    if (cut.ok) {
        EXPECT_GT(max_diff(cut.img, img, false), 12);
    }
}
