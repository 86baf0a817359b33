// Image readers on fixtures made by the content writers (and, for the forms
// those do not make, by libpng and libjpeg directly), compared pixel by pixel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "renderer/image.h"
#include "tools/lib/image.h"
#include "tools/lib/palette.h"

namespace {

using content::Bytes;
using content::Fault;
using content::Image;
using content::PngKind;

using Reader = unsigned char *(*)(FILE *, int, const char *);

// The readers return malloc'd memory, hence free as the deleter. The value tests false when the
// reader returned null, which is how a refused image shows; the size is then of no use.
struct Decoded {
    std::unique_ptr<unsigned char, decltype(&free)> pixels{nullptr, &free};
    int width = 0, height = 0;
    explicit operator bool() const { return pixels != nullptr; }
};

// Hands the bytes to a reader as a file system stream would: positioned at the
// image inside a larger file (a pack), with its own length. The bytes around
// it are junk that a reader must not take for part of the image.
Decoded Decode(Reader reader, const Bytes &image, bool inside_pack = true) {
    Bytes file;
    const size_t before = inside_pack ? 100 : 0;
    // An image of 500 bytes ends up at offset 100 of a 1600-byte file.
    file.assign(before, 0xEE);
    file.insert(file.end(), image.begin(), image.end());
    if (inside_pack) file.insert(file.end(), 1000, 0x11);
    FILE *f = tmpfile();
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(fwrite(file.data(), 1, file.size(), f), file.size());
    // Besides moving to the image, the seek is needed between writing and reading the same stream,
    // which C does not allow back to back.
    fseek(f, (long)before, SEEK_SET);
    // Impossible values, so that a size left by an earlier decode cannot pass for this one's.
    image_width = image_height = -1;
    Decoded d;
    // The length passed is the image's own, not that of the whole file.
    d.pixels.reset(reader(f, (int)image.size(), "test/image"));  // the reader closes f
    d.width = image_width;
    d.height = image_height;
    return d;
}

// A picture whose every pixel differs from its mirror images, with alpha.
Image TestImage(int w, int h, bool smooth = false) {
    Image img = content::make_image(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = img.at(x, y);
            // The smooth form has gentle gradients that JPEG keeps within a small error, where the
            // other form's steep, wrapping values would not. It divides by w - 1 and h - 1, so
            // both sides must be at least 2. In a picture 64 wide, red runs from 0 at column 0 to
            // 255 at column 63.
            if (smooth) {
                p[0] = (uint8_t)(x * 255 / (w - 1));
                p[1] = (uint8_t)(y * 255 / (h - 1));
                p[2] = (uint8_t)(128 + (x - y) / 4);
            } else {
                p[0] = (uint8_t)(x * 37 + y * 3);
                p[1] = (uint8_t)(y * 53 + 7);
                p[2] = (uint8_t)(x * y + 11);
            }
            // Alpha is 0 on every third diagonal and 200 to 249 elsewhere: pixel (1, 0) gets 201.
            // It is never 255, so a reader that wrongly fills in opaque alpha differs at every
            // pixel.
            p[3] = (uint8_t)((x + y) % 3 == 0 ? 0 : 200 + x % 50);
        }
    return img;
}

// Red is copied into green and blue. Alpha is kept, which the grey-with-alpha PNG case depends on.
Image Grey(const Image &img) {
    Image g = img;
    for (int y = 0; y < g.height; y++)
        for (int x = 0; x < g.width; x++) g.at(x, y)[1] = g.at(x, y)[2] = g.at(x, y)[0];
    return g;
}

// Counts pixels that differ from the expected image (alpha compared only when asked).
int Mismatches(const Decoded &d, const Image &want, bool alpha, int tolerance = 0) {
    // The sizes are compared first because the loop walks the pixels by the expected size. The -1
    // cannot be mistaken for a match, as callers compare with 0. The decoded image must not be
    // null.
    if (d.width != want.width || d.height != want.height) return -1;
    int bad = 0;
    for (int y = 0; y < want.height; y++)
        for (int x = 0; x < want.width; x++) {
            const unsigned char *p = d.pixels.get() + ((size_t)y * want.width + x) * 4;
            const uint8_t *q = want.at(x, y);
            for (int c = 0; c < 4; c++) {
                // Alpha is checked even when it is not asked for: it must then be 255, since a
                // format without alpha has to come out opaque.
                const int expect = c == 3 && !alpha ? 255 : q[c];
                // A pixel counts once, however many of its channels are off.
                if (abs(p[c] - expect) > tolerance) {
                    bad++;
                    break;
                }
            }
        }
    return bad;
}

// The count includes the . and .. entries and the descriptor that opendir itself holds, so only
// the difference between two calls means anything.
int OpenFiles() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d)) n++;
        closedir(d);
    }
    return n;
}

// Every reader closes its file, whether it decodes the image or not.
TEST(Readers, CloseTheirFileOnEveryPath) {
    const Image img = TestImage(8, 8);
    const content::Palette &pal = content::game_palette();
    const Bytes idx(64, 3);
    struct Case {
        Reader reader;
        Bytes data;
    };
    // Each reader gets images it accepts and images it refuses, the latter failing at different
    // depths: five bytes are less than the 18-byte TGA header, while a truncated file passes the
    // header checks.
    const Case cases[] = {
        {LoadTGA, content::write_tga(img, 32, true)},
        {LoadTGA, content::write_tga(img, 32, true, "", Fault::truncated)},
        {LoadTGA, Bytes(5, 1)},
        {LoadPCX, content::write_pcx(8, 8, idx, pal)},
        {LoadPCX, content::write_pcx(8, 8, idx, pal, false, Fault::bad_magic)},
        {PNG_Decode, content::write_png(img, PngKind::rgba)},
        {PNG_Decode, content::write_png(img, PngKind::rgb, Fault::truncated)},
        {PNG_Decode, content::write_png(img, PngKind::rgb16)},
        {PNG_Decode, content::write_png(img, PngKind::rgb, Fault::bad_magic)},
        {LoadJPEG, content::write_jpeg(img, 90)},
        {LoadJPEG, content::write_jpeg(img, 90, false, Fault::truncated)},
    };
    const int before = OpenFiles();
    // The results are dropped and freed at once; only the descriptors matter here.
    for (const Case &c : cases) Decode(c.reader, c.data);
    EXPECT_EQ(OpenFiles(), before);
}

// ---------------------------------------------------------------- TGA

TEST(LoadTGA, TrueColourTypesAndDepths) {
    const Image img = TestImage(13, 7);
    for (int rle = 0; rle < 2; rle++)
        for (int bits : {24, 32}) {
            SCOPED_TRACE(std::to_string(bits) + (rle ? " run-length" : " plain"));
            // The id text lies between the header and the pixels, so a reader that does not skip
            // it shifts the whole picture.
            Decoded d = Decode(LoadTGA, content::write_tga(img, bits, rle, "an id field"));
            ASSERT_TRUE(d);
            EXPECT_EQ(Mismatches(d, img, bits == 32), 0);
        }
}

TEST(LoadTGA, RunPacketCrossingARowFillsTheNextRowUp) {
    // 3x2, 24 bits: a run of 4 pixels, a literal pixel, a run of 100. Rows are
    // stored bottom-up, so the first run fills the bottom row and the first
    // pixel of the top one; the last run is dropped once the image is full.
    Bytes b(18, 0);
    // The header is 18 bytes, and width and height are little-endian 16-bit values whose high
    // bytes stay 0 here.
    b[2] = 10;  // run-length true colour
    b[12] = 3;  // width
    b[14] = 2;  // height
    b[16] = 24;
    // The top bit of a packet's first byte marks a run, and the low seven bits hold the count less
    // one: 0x83 is a run of 4, 0xE3 a run of 0x63 + 1 = 100. After 4 + 1 pixels only one of the
    // six is left for the last run.
    const Bytes packets = {0x83, 1, 2, 3,     // run of 4: blue 1, green 2, red 3
                           0x00, 10, 20, 30,  // one literal pixel
                           0xE3, 40, 50, 60}; // run of 100, cut at the end of the image
    b.insert(b.end(), packets.begin(), packets.end());
    Decoded d = Decode(LoadTGA, b);
    ASSERT_TRUE(d);
    ASSERT_EQ(d.width, 3);
    ASSERT_EQ(d.height, 2);
    // Colours are stored as blue, green, red and come out as red, green, blue, alpha. The output
    // is top-down, so the bottom row, filled first, stands last.
    const unsigned char want[] = {3, 2, 1, 255, 30, 20, 10, 255, 60, 50, 40, 255,   // top row
                                  3, 2, 1, 255, 3,  2,  1,  255, 3,  2,  1,  255};  // bottom row
    EXPECT_EQ(memcmp(d.pixels.get(), want, sizeof want), 0);
}

TEST(LoadTGA, RefusesEmptyOversizedAndTruncatedImages) {
    Bytes huge(18, 0);  // claims 65535 x 65535 x 4 bytes in a few bytes
    huge[2] = 2;
    // The full size is 17,179,344,900 bytes, which does not fit in 32 bits: a product cut to a
    // 32-bit int would come out as -524284 and slip past a plain upper limit.
    huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;
    huge[16] = 32;
    huge.resize(64, 0);
    // A run-length file may rightly be much smaller than its picture, as a 5-byte packet can cover
    // 128 pixels, but the 46 bytes after this header cannot come near the claimed size.
    Bytes huge_rle = huge;
    huge_rle[2] = 10;
    Bytes empty = content::write_tga(TestImage(4, 4), 32, false);
    empty[12] = empty[13] = 0;  // width 0
    // Ten bytes are taken off the end, so the packets run out before the picture is full.
    Bytes cut_rle = content::write_tga(TestImage(16, 16), 32, true);
    cut_rle.resize(cut_rle.size() - 10);
    const Bytes cases[] = {huge,
                           huge_rle,
                           empty,
                           content::write_tga(TestImage(16, 16), 24, false, "", Fault::truncated),
                           content::write_tga(TestImage(16, 16), 32, true, "", Fault::truncated),
                           cut_rle,
                           Bytes(10, 0)};
    int i = 0;
    for (const Bytes &c : cases) EXPECT_FALSE(Decode(LoadTGA, c)) << "case " << i++;
}

// Colour-mapped and other unsupported TGAs end the game with a host error
// (fatal here, where no frame runs).
TEST(LoadTGA, UnsupportedKindsAreHostErrors) {
    // EXPECT_EXIT runs its statement in a child process, which inherits this variable; the exit
    // ends only the child.
    setenv("MIRADORE_NONINTERACTIVE", "1", 1);
    Bytes colour_mapped = content::write_tga(TestImage(4, 4), 24, false);
    // Byte 1 says whether a colour map is present, and byte 16 is the pixel depth. The type stays
    // valid in both images, so they reach the depth message instead of the type message.
    colour_mapped[1] = 1;
    Bytes sixteen_bits = content::write_tga(TestImage(4, 4), 24, false);
    sixteen_bits[16] = 16;
    EXPECT_EXIT(Decode(LoadTGA, content::write_tga(TestImage(4, 4), 24, false, "", Fault::bad_magic)),
                ::testing::ExitedWithCode(1), "LoadTGA: test/image Only type 2 and 10 targa RGB images supported");
    // The expected text is a regular expression, hence the escaped brackets.
    EXPECT_EXIT(Decode(LoadTGA, colour_mapped), ::testing::ExitedWithCode(1),
                "LoadTGA: test/image Only 32 or 24 bit images supported \\(no colormaps\\)");
    EXPECT_EXIT(Decode(LoadTGA, sixteen_bits), ::testing::ExitedWithCode(1), "Only 32 or 24 bit images supported");
}

// ---------------------------------------------------------------- PCX

Bytes Indices(int w, int h) {
    Bytes v((size_t)w * h);
    // Runs of seven equal values alternate with 14 changing ones: indices 0 to 6 give 200, index 7
    // gives 91, and 21 to 27 give 200 again. In PCX a byte of 192 or more reads as a run count, so
    // a value like 200 can only be stored inside a run.
    for (size_t i = 0; i < v.size(); i++) v[i] = (uint8_t)(i / 7 % 3 == 0 ? 200 : i * 13 % 255);  // never the transparent 255
    return v;
}

TEST(LoadPCX, RunsAcrossRowsAndThePaletteAtTheEnd) {
    const content::Palette &pal = content::game_palette();
    // At width 5 the first run of seven covers row 0 and two pixels of row 1. 1 x 1 is the
    // smallest picture possible.
    const int sizes[][2] = {{320, 200}, {5, 3}, {1, 1}, {1025, 2}};
    for (auto &s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        const Bytes idx = Indices(s[0], s[1]);
        Image want = content::image_from_indices(s[0], s[1], idx, pal);
        Decoded d = Decode(LoadPCX, content::write_pcx(s[0], s[1], idx, pal, true));
        ASSERT_TRUE(d);
        EXPECT_EQ(Mismatches(d, want, false), 0);
    }
}

TEST(LoadPCX, RefusesBadHeadersAndTruncatedData) {
    const content::Palette &pal = content::game_palette();
    const Bytes idx = Indices(16, 16);
    const Bytes good = content::write_pcx(16, 16, idx, pal);
    // 140 bytes are the 128-byte header and 12 bytes of pixel data. With the palette put back at
    // the end, only the missing pixels can give the file away.
    Bytes cut(good.begin(), good.begin() + 140);  // the pixel data ends early, the palette stays
    cut.insert(cut.end(), good.end() - 768, good.end());
    Bytes tall = good;
    // The sides are stored as last coordinates, low byte first: 0x0401 is 1025, which makes a
    // height of 1026.
    tall[10] = 0x01;  // ymax 1025
    tall[11] = 0x04;
    Bytes bits = good;
    // Claims 4 bits per pixel for what is 8-bit data.
    bits[3] = 4;
    // The last case, 500 bytes, is shorter than the 768-byte palette alone.
    const Bytes cases[] = {content::write_pcx(16, 16, idx, pal, false, Fault::bad_magic),
                           content::write_pcx(16, 16, idx, pal, false, Fault::count_too_big),
                           tall, bits, cut, Bytes(good.begin(), good.begin() + 500)};
    int i = 0;
    for (const Bytes &c : cases) EXPECT_FALSE(Decode(LoadPCX, c)) << "case " << i++;
}

// ---------------------------------------------------------------- PNG

// PNG forms the content writer does not make: grey below 8 bits, interlaced.
Bytes WritePng(int w, int h, int color_type, int bit_depth, bool interlace, const std::vector<Bytes> &rows) {
    // No error handler is installed, so the arguments must be valid: an error in libpng would end
    // the test program. rows needs h entries, each long enough for its packed pixels, because
    // libpng gets bare pointers without lengths.
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            // libpng delivers the file in pieces; the pointer registered above leads back to out,
            // where they are joined.
            Bytes *o = (Bytes *)png_get_io_ptr(p);
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, bit_depth, color_type, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> ptrs;
    for (const Bytes &r : rows) ptrs.push_back((png_bytep)r.data());
    // Takes the whole picture at once and makes the interlace passes itself, so the rows are given
    // in plain order either way.
    png_write_image(png, ptrs.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(PNG_Decode, ColourTypesExpandToRgba) {
    const Image img = TestImage(17, 9);
    const content::Palette &pal = content::game_palette();
    Bytes idx = Indices(17, 9);
    const Image indexed = content::image_from_indices(17, 9, idx, pal);
    // indexed was built above from the unchanged indices and stays opaque. 152 is the last of the
    // 17 * 9 = 153 pixels.
    idx[5] = idx[40] = idx[152] = 255;  // transparent, through the tRNS chunk
    const Image indexed_t = content::image_from_indices(17, 9, idx, pal);
    struct Case {
        PngKind kind;
        // A reference, so the images must outlive the table.
        const Image &want;
        bool alpha;
    };
    const Image grey = Grey(img);
    // The source picture has alpha, but the rgb and grey kinds do not store it; those cases expect
    // 255 instead.
    const Case cases[] = {{PngKind::rgb, img, false},        {PngKind::rgba, img, true},
                          {PngKind::grey, grey, false},      {PngKind::grey_alpha, grey, true},
                          {PngKind::palette, indexed, false}, {PngKind::palette_trns, indexed_t, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE((int)c.kind);
        Decoded d = Decode(PNG_Decode, content::write_png(c.want, c.kind));
        ASSERT_TRUE(d);
        EXPECT_EQ(Mismatches(d, c.want, c.alpha), 0);
    }
    // The transparency chunk gives alpha 0 exactly where it says so.
    Decoded d = Decode(PNG_Decode, content::write_png(indexed_t, PngKind::palette_trns));
    ASSERT_TRUE(d);
    // Indices never yields 255 by itself, so exactly the three pixels set above must be clear.
    for (size_t i = 0; i < idx.size(); i++) EXPECT_EQ(d.pixels.get()[i * 4 + 3], idx[i] == 255 ? 0 : 255) << i;
}

TEST(PNG_Decode, GreyBelowEightBitsAndInterlacedImages) {
    const int w = 11, h = 5;
    for (int depth : {1, 2, 4}) {
        SCOPED_TRACE(depth);
        const int levels = (1 << depth) - 1;
        // Rows are padded to whole bytes: 11 pixels of 2 bits are 22 bits, so 3 bytes.
        std::vector<Bytes> rows(h, Bytes((w * depth + 7) / 8, 0));
        Image want = content::make_image(w, h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const int v = (x + y * 3) % (levels + 1);
                const int bit = x * depth;
                // The leftmost pixel takes the highest bits. At depth 2, pixel 1 starts at bit 2
                // and is shifted by 8 - 2 - 2 = 4. The depths divide 8, so no pixel crosses a
                // byte.
                rows[y][bit / 8] |= (uint8_t)(v << (8 - depth - bit % 8));
                uint8_t *p = want.at(x, y);
                // Grey is stretched to the full range: at depth 2 the values 0 to 3 become 0, 85,
                // 170 and 255.
                p[0] = p[1] = p[2] = (uint8_t)(v * 255 / levels);
                p[3] = 255;
            }
        Decoded d = Decode(PNG_Decode, WritePng(w, h, PNG_COLOR_TYPE_GRAY, depth, false, rows));
        ASSERT_TRUE(d);
        EXPECT_EQ(Mismatches(d, want, true), 0);
    }
    // Neither side is a multiple of 8, so the 8 x 8 pattern of the interlacing is cut off at the
    // right and bottom edges.
    const Image img = TestImage(13, 10);
    std::vector<Bytes> rows;
    for (int y = 0; y < img.height; y++) rows.emplace_back(img.at(0, y), img.at(0, y) + img.width * 4);
    Decoded d = Decode(PNG_Decode, WritePng(img.width, img.height, PNG_COLOR_TYPE_RGBA, 8, true, rows));
    ASSERT_TRUE(d);
    EXPECT_EQ(Mismatches(d, img, true), 0);
}

TEST(PNG_Decode, BadFilesAreFailedLoadsNotAnEndOfTheProcess) {
    const Image img = TestImage(32, 32);
    Bytes garbage = content::write_png(img, PngKind::rgb);
    // The signature and the IHDR chunk take the first 33 bytes, so the size is still readable and
    // the damage begins in the chunk after it.
    for (size_t i = 40; i < garbage.size(); i++) garbage[i] ^= 0x5A;
    Bytes zero_width = content::write_png(img, PngKind::rgb);
    // Bytes 16 to 19 are the width in IHDR. The chunk's checksum is not updated, so it no longer
    // matches either.
    zero_width[16] = zero_width[17] = zero_width[18] = zero_width[19] = 0;
    const Bytes cases[] = {content::write_png(img, PngKind::rgb16),  // 16 bits: refused
                           content::write_png(img, PngKind::rgb, Fault::bad_magic),
                           content::write_png(img, PngKind::rgb, Fault::truncated),
                           garbage,
                           zero_width,
                           Bytes(4, 0x89),
                           Bytes()};
    int i = 0;
    for (const Bytes &c : cases) EXPECT_FALSE(Decode(PNG_Decode, c)) << "case " << i++;
}

// ---------------------------------------------------------------- JPEG

Bytes WriteCmykJpeg(int w, int h) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // Must be set before jpeg_create_compress, which may already report errors through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 the library allocates the memory itself. mem and size are
    // final only after jpeg_finish_compress, and the caller must free the buffer.
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // Derives its settings from in_color_space, so the colour space has to be set first.
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // Four samples per pixel, all 100; the same row is written for each line.
    Bytes row((size_t)w * 4, 100);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes out(mem, mem + size);
    jpeg_destroy_compress(&cinfo);
    free(mem);
    return out;
}

TEST(LoadJPEG, ColourAndGreyImagesWithinTolerance) {
    const Image img = TestImage(64, 48, true);
    Decoded d = Decode(LoadJPEG, content::write_jpeg(img, 95));
    ASSERT_TRUE(d);
    // JPEG is lossy, so each colour channel may be off by up to 12. Alpha falls under the same
    // tolerance around 255.
    EXPECT_EQ(Mismatches(d, img, false, 12), 0);

    const Image grey = Grey(img);
    Decoded g = Decode(LoadJPEG, content::write_jpeg(grey, 95, true));
    ASSERT_TRUE(g);
    EXPECT_EQ(Mismatches(g, grey, false, 12), 0);
}

TEST(LoadJPEG, BadFilesAreFailedLoadsNotAnEndOfTheProcess) {
    const Image img = TestImage(64, 64, true);
    Bytes garbage = content::write_jpeg(img, 90);
    // The first two bytes, the start-of-image marker, are kept so that the file still begins like
    // a JPEG.
    for (size_t i = 2; i < garbage.size(); i++) garbage[i] = (uint8_t)(i * 7);
    // Cut inside the scan data of a larger picture: the library would fill the
    // rest with grey; the reader refuses it.
    Bytes cut_scan = content::write_jpeg(TestImage(256, 256), 90);
    cut_scan.resize(cut_scan.size() - 300);
    const Bytes cases[] = {WriteCmykJpeg(16, 16),  // no conversion to RGB
                           content::write_jpeg(img, 90, false, Fault::truncated),
                           cut_scan,
                           garbage,
                           Bytes(3, 0xFF),
                           Bytes()};
    int i = 0;
    for (const Bytes &c : cases) EXPECT_FALSE(Decode(LoadJPEG, c)) << "case " << i++;
}

}  // namespace
