// WAD files: gfx.wad lookups and bounds, WAD3 registration, texture conversion and the
// checks that keep a damaged WAD3 lump from being read past its end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/sys.h"
#include "renderer/image.h"
#include "renderer/wad.h"
#include "support/core_fatal.h"
#include "support/text_support.h"
#include "tools/lib/bytes.h"
#include "tools/lib/pak.h"
#include "tools/lib/palette.h"
#include "tools/lib/wad.h"

using namespace text_test;
using content::Bytes;

namespace {

// The iterator pair sets the length, so zero bytes inside the data are kept and no terminator is
// needed.
std::string Str(const Bytes &b) { return std::string(b.begin(), b.end()); }

// A palette whose every colour is (i, tag, 255 - i).
content::Palette TaggedPalette(uint8_t tag) {
    // Three bytes per colour: entry 7 starts at byte 21 and is (7, tag, 248). The tag sits in
    // every green byte, which lets a test tell from a converted pixel which file the texture came
    // from.
    content::Palette p;
    for (int i = 0; i < 256; i++) {
        p[3 * i] = (uint8_t)i;
        p[3 * i + 1] = tag;
        p[3 * i + 2] = (uint8_t)(255 - i);
    }
    return p;
}

// Pixel i gets index i * 7 modulo 256, except pixel 0, which is forced to 255. Pixel 0 therefore
// probes the index that may be transparent, while pixel 1, with index 7, is opaque in either kind
// of texture and still shows the tag in its green byte.
Bytes Miptex(const std::string &name, uint8_t tag, int w = 16, int h = 16) {
    Bytes pixels((size_t)w * h);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (uint8_t)(i * 7);
    pixels[0] = 255;
    content::Palette pal = TaggedPalette(tag);
    return content::make_miptex(name, w, h, pixels, &pal);
}

class Wad : public ::testing::Test {
protected:
    // Makes the game folder first, because the core is started on it. The return type must stay
    // void: gtest's ASSERT macros contain a plain return.
    void Start() {
        MakeGameFolder(dir.path);
        ASSERT_TRUE(StartCore(dir.path)) << "each test needs its own process (run through ctest)";
    }
    void Put(const std::string &rel, const Bytes &b) { WriteFile(dir / rel, Str(b)); }
    // What loading prints, without the file system's own lines.
    std::string Load(const char *name, int complain = 1) {
        // With complain left at 1 a missing file is reported; passing 0 keeps that case silent.
        return WithoutFileLines(Capture([&] { W_LoadTextureWadFile(name, complain); }));
    }
    // gtest builds a new fixture object for each test, so the files of one test are not visible to
    // another.
    TempDir dir;
};

}  // namespace

TEST_F(Wad, InterfaceWadLookups) {
    Start();
    Bytes conchars(16384, 7);
    // Two by three pixels, hence exactly six data bytes, numbered so that each position can be
    // recognised.
    Bytes pic = content::make_pic(2, 3, Bytes{1, 2, 3, 4, 5, 6});
    Put("zv1/gfx.wad", content::build_wad2({{"CONCHARS", content::kLumpRaw, conchars},
                                            {"Disc", content::kLumpPic, pic},
                                            {"short", content::kLumpRaw, Bytes(10, 1)}}));
    W_LoadWadFile("gfx.wad");

    lumpinfo_t *l = W_GetLumpinfo("conchars");
    EXPECT_EQ(l->size, 16384);
    EXPECT_EQ(std::string(l->name), "conchars") << "names are kept in the cleaned form";
    // Lookup cleans the requested name as well, so both spellings must lead to the same table
    // entry and not to two copies.
    EXPECT_EQ(W_GetLumpinfo("CONCHARS"), l);
    // Index 16383 is the last byte of the lump, and the sized lookup accepts a request equal to
    // the lump's size.
    EXPECT_EQ(((unsigned char *)W_GetLumpNameSized("conchars", 16384))[16383], 7);

    lmppic_t p;
    // The first 8 bytes are the width and height as two 32-bit numbers. Copying them out avoids
    // reading the lump through a pointer of another type.
    memcpy(&p, W_GetLumpName("DISC"), 8);
    EXPECT_EQ(p.width, 2);
    EXPECT_EQ(p.height, 3);
    // Pixels start right behind the 8-byte header, so offset 8 + 5 is the sixth and last pixel,
    // which was stored as 6.
    EXPECT_EQ(((unsigned char *)W_GetLumpName("disc"))[8 + 5], 6);

    // A cleaned name fills all 16 bytes and may have no terminator, so the comparisons below pass
    // the length explicitly.
    char clean[16];
    // Nineteen letters go in and the first sixteen, a to p, come out.
    W_CleanupName("ABCDEFGHIJKLMNOPQRS", clean);
    EXPECT_EQ(std::string(clean, 16), "abcdefghijklmnop");
    W_CleanupName("Ab", clean);
    // The buffer still held sixteen letters from the call before, so this also shows that the rest
    // of a short name is overwritten with zeros.
    EXPECT_EQ(std::string(clean, 16), std::string("ab") + std::string(14, '\0'));
}

TEST_F(Wad, InterfaceWadLumpsOutsideTheFileAreSkipped) {
    Start();
    // The first lump's position lies past the end; the picture claims more pixels than it holds.
    Bytes bigpic;
    // Width and height claim 100 x 100 = 10000 pixels, but the lump is resized to 40 bytes, which
    // leaves 32 behind the 8-byte header.
    content::put_i32(bigpic, 100);
    content::put_i32(bigpic, 100);
    bigpic.resize(40, 0);
    Put("zv1/gfx.wad", content::build_wad2({{"gone", content::kLumpRaw, Bytes(64, 1)},
                                            {"liar", content::kLumpPic, bigpic},
                                            {"kept", content::kLumpRaw, Bytes(8, 2)}},
                                           content::Fault::past_end));
    // Both bad lumps only print a message. Loading goes on, and the good lump behind them must
    // still be found.
    std::string out = Capture([] { W_LoadWadFile("gfx.wad"); });
    EXPECT_NE(out.find("lump gone lies outside gfx.wad, skipped"), std::string::npos) << out;
    EXPECT_NE(out.find("picture liar is larger than its lump, skipped"), std::string::npos) << out;
    EXPECT_EQ(W_GetLumpinfo("kept")->size, 8);
    // A skipped lump leaves no usable entry, so asking for it ends the same way as asking for a
    // name that was not in the file.
    EXPECT_EQ(FatalText([] { W_GetLumpinfo("gone"); }), "W_GetLumpinfo: gone not found");
    // The caller states how many bytes it is going to read, and a lump of 8 bytes is refused
    // before a pointer is handed out.
    EXPECT_EQ(FatalText([] { W_GetLumpNameSized("kept", 16384); }), "W_GetLumpName: kept holds 8 bytes, 16384 needed");
}

TEST_F(Wad, InterfaceWadMissingOrWrongIsFatal) {
    Start();
    EXPECT_EQ(FatalText([] { W_LoadWadFile("nosuch.wad"); }), "W_LoadWadFile: couldn't load nosuch.wad");
    // A well-formed WAD3 file, so the id is the only thing for the interface loader to object to.
    Put("zv1/three.wad", content::build_wad3({{"x", content::kLumpMiptex3, Miptex("x", 1)}}));
    EXPECT_EQ(FatalText([] { W_LoadWadFile("three.wad"); }), "Wad file three.wad doesn't have WAD2 id\n");
    Bytes bad = content::build_wad2({});
    // Offset 4 holds the lump count. The file has no lumps, so a table of 1000 entries cannot fit
    // inside it.
    content::set_u32(bad, 4, 1000);
    Put("zv1/bad.wad", bad);
    EXPECT_EQ(FatalText([] { W_LoadWadFile("bad.wad"); }), "Wad file bad.wad has a lump table outside the file");
}

TEST_F(Wad, TexturesFromWad3FilesLastRegisteredWins) {
    Start();
    Put("zv1/textures/a.wad", content::build_wad3({{"WALL", content::kLumpMiptex3, Miptex("wall", 1)},
                                                   {"{fence", content::kLumpMiptex3, Miptex("{fence", 3)}}));
    // This copy is 32 x 16 instead of 16 x 16, so the image size as well as the tag shows which
    // file was used.
    Put("zv1/textures/b.wad", content::build_wad3({{"wall", content::kLumpMiptex3, Miptex("wall", 2, 32, 16)}}));
    EXPECT_EQ(Load("textures/a.wad"), "");
    EXPECT_EQ(Load("textures/b.wad"), "");

    // The returned image belongs to the caller, who frees it. Its size comes back through the
    // globals image_width and image_height, which the next lookup overwrites.
    unsigned char *rgba = W_GetTexture("Wall");
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(image_width, 32);
    EXPECT_EQ(image_height, 16);
    EXPECT_EQ(rgba[1], 2) << "the file registered last wins";
    EXPECT_EQ(rgba[3], 255) << "index 255 is opaque in an ordinary texture";
    unsigned char i1 = (unsigned char)7;  // pixel 1 holds index 7
    // Four bytes per pixel, so rgba[4] to rgba[7] are pixel 1. Index 7 maps to red 7 and blue 248
    // in the tagged palette.
    EXPECT_EQ(rgba[4], i1);
    EXPECT_EQ(rgba[6], 255 - i1);
    free(rgba);

    rgba = W_GetTexture("{fence");
    ASSERT_NE(rgba, nullptr);
    // Pixel 0 has index 255. Its colour is cleared along with its alpha, although the palette
    // entry itself is (255, 3, 0).
    EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{0, 0, 0, 0})) << "index 255 is transparent";
    EXPECT_EQ(rgba[7], 255) << "every other index is opaque";
    free(rgba);

    // Each file still supplies one name: a.wad has \"{fence\" and b.wad has \"wall\", so neither
    // stream may be closed.
    EXPECT_EQ(W_TextureWadFilesOpen(), 2);

    // Every map names its files again: they are registered from the streams already open,
    // and a file whose lumps have all been replaced is closed.
    for (int i = 0; i < 50; i++) {
        EXPECT_EQ(Load("textures/a.wad"), "");
        EXPECT_EQ(Load("textures/b.wad"), "");
    }
    EXPECT_EQ(W_TextureWadFilesOpen(), 2);
    // Supplies both names, which takes the last registered lump away from each of the two older
    // files.
    Put("zv1/textures/c.wad", content::build_wad3({{"wall", content::kLumpMiptex3, Miptex("wall", 5)},
                                                   {"{fence", content::kLumpMiptex3, Miptex("{fence", 5)}}));
    EXPECT_EQ(Load("textures/c.wad"), "");
    EXPECT_EQ(W_TextureWadFilesOpen(), 1) << "a.wad and b.wad have nothing registered any more";
    rgba = W_GetTexture("wall");
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba[1], 5);
    free(rgba);
    // Registering a.wad again also takes both names back from c.wad, so the tag returns to 1.
    EXPECT_EQ(Load("textures/a.wad"), "");
    rgba = W_GetTexture("wall");
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba[1], 1) << "a file named again is opened again when it was closed";
    free(rgba);

    EXPECT_EQ(W_GetTexture("nosuch"), nullptr);
    // A failed lookup also clears the size, so the 16 x 16 of the texture before it does not
    // linger.
    EXPECT_EQ(image_width, 0);
    EXPECT_EQ(image_height, 0);
}

TEST_F(Wad, Wad3HeaderChecks) {
    Start();
    Bytes one = content::build_wad3({{"t", content::kLumpMiptex3, Miptex("t", 1)}});
    // Only the count at offset 4 changes; the id and the lump data stay valid.
    Bytes zero = one;
    content::set_u32(zero, 4, 0);
    Put("zv1/zero.wad", zero);
    Put("zv1/many.wad", content::build_wad3({{"t", content::kLumpMiptex3, Miptex("t", 1)}},
                                            content::Fault::count_too_big));
    // Each file that could register something uses its own texture name, so a lump left by one
    // case cannot satisfy the check of another. A wrong id is only a warning: \"t2\" is expected
    // to be registered all the same.
    Put("zv1/two.wad", content::build_wad3({{"t2", content::kLumpMiptex3, Miptex("t2", 1)}},
                                           content::Fault::bad_magic));
    Put("zv1/cut.wad", content::build_wad3({{"t3", content::kLumpMiptex3, Miptex("t3", 1)}},
                                           content::Fault::truncated));
    // Just the four id bytes, so the file ends before the count and the table position.
    Put("zv1/tiny.wad", Bytes{'W', 'A', 'D', '3'});
    struct Case {
        const char *file;
        const char *printed;
        const char *texture;
        bool registered;
    } cases[] = {
        {"zero.wad", "W_LoadTextureWadFile: invalid number of lumps (0)\n", "t", false},
        {"many.wad", "W_LoadTextureWadFile: invalid number of lumps (20000)\n", "t", false},
        {"two.wad", "W_LoadTextureWadFile: Wad file two.wad doesn't have WAD3 id\n", "t2", true},
        {"cut.wad", "W_LoadTextureWadFile: unable to read lump table", "t3", false},
        {"tiny.wad", "W_LoadTextureWadFile: unable to read wad header", nullptr, false},
        {"none.wad", "W_LoadTextureWadFile: couldn't find none.wad\n", nullptr, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Load(c.file), c.printed) << c.file;
        // A null texture marks the cases in which there is no name to look up.
        if (!c.texture) continue;
        unsigned char *rgba = W_GetTexture(c.texture);
        EXPECT_EQ(rgba != nullptr, c.registered) << c.file;
        // Freeing null is allowed, so the refused cases need no branch of their own.
        free(rgba);
    }
    EXPECT_EQ(Load("none.wad", 0), "") << "no complaint asked for";
}

TEST_F(Wad, DamagedMiptexIsRefused) {
    Start();
    const Bytes good = Miptex("ok", 1);
    // Copies the good lump and overwrites one 32-bit field. The width is at 16, the height at 20,
    // and the four level offsets are at 24, 28, 32 and 36, which makes the header 40 bytes long.
    auto with = [&](size_t offset, uint32_t value) {
        Bytes b = good;
        content::set_u32(b, offset, value);
        return b;
    };
    Bytes square = with(16, 0x10000);  // 65536 x 65536 is 0 in 32 bits
    content::set_u32(square, 20, 0x10000);
    Bytes cut = good;
    cut.resize(good.size() - 100);  // the palette runs past the lump
    // Each entry damages one property of an otherwise good lump. Level 3 of a 16 x 16 texture is 2
    // x 2, four bytes, so an offset two bytes before the end leaves half of it outside. The
    // 39-byte entry is one byte short of a header.
    struct Case {
        const char *what;
        Bytes miptex;
    } cases[] = {
        {"size whose pixel count overflows 32 bits", square},
        {"huge height", with(20, 0xFFFFFFFFu)},
        {"zero width", with(16, 0)},
        {"level 0 offset past the end", with(24, (uint32_t)good.size())},
        {"level 3 offset past the end", with(36, (uint32_t)good.size() - 2)},
        {"palette outside", cut},
        {"header only", Bytes(good.begin(), good.begin() + 39)},
    };
    std::vector<content::WadLump> lumps;
    int n = 0;
    for (const Case &c : cases) {
        // Starting from 99 proves that the zeros checked below were written by the refused call.
        image_width = image_height = 99;
        EXPECT_EQ(W_ConvertMiptex(c.miptex.data(), (int)c.miptex.size()), nullptr) << c.what;
        EXPECT_EQ(image_width + image_height, 0) << c.what;
        // Names run from bad0 upwards in table order, so the number in a name is also the index
        // into cases used further down.
        lumps.push_back({"bad" + std::to_string(n++), content::kLumpMiptex3, c.miptex});
    }
    // The undamaged lump must pass, otherwise the refusals above would prove nothing about the
    // damage.
    unsigned char *ok = W_ConvertMiptex(good.data(), (int)good.size());
    ASSERT_NE(ok, nullptr);
    free(ok);

    // Through the file: every damaged lump gives the corrupt-file message and no image.
    lumps.push_back({"ok", content::kLumpMiptex3, good});
    Put("zv1/dmg.wad", content::build_wad3(lumps));
    // Registration does not refuse these lumps: the corrupt-file message is expected later, when
    // each texture is asked for.
    Load("dmg.wad");
    for (int i = 0; i < n; i++) {
        unsigned char *rgba = nullptr;
        std::string out = WithoutFileLines(Capture([&] { rgba = W_GetTexture(("bad" + std::to_string(i)).c_str()); }));
        EXPECT_EQ(rgba, nullptr) << cases[i].what;
        EXPECT_EQ(out, "W_GetTexture: corrupt WAD3 file") << cases[i].what;
    }
    ok = W_GetTexture("ok");
    EXPECT_NE(ok, nullptr);
    free(ok);

    // A lump whose data lies past the end of its file is not registered.
    Put("zv1/past.wad", content::build_wad3({{"far", content::kLumpMiptex3, good}}, content::Fault::past_end));
    EXPECT_NE(Load("past.wad").find("lump far lies outside past.wad, skipped"), std::string::npos);
    EXPECT_EQ(W_GetTexture("far"), nullptr);
}

TEST_F(Wad, FullTableEndsTheRegistrationOfAFile) {
    Start();
    std::vector<content::WadLump> lumps;
    // Fills every slot of the table. Only l5 and l6 hold real images, tag 1; the others are four
    // zero bytes, enough to occupy an entry. The images are named \"l\" inside, so finding them as
    // l5 and l6 shows that the lump name counts.
    for (int i = 0; i < MAX_WAD3_LUMPS; i++)
        lumps.push_back({"l" + std::to_string(i), content::kLumpMiptex3,
                         i == 5 || i == 6 ? Miptex("l", 1) : Bytes(4, 0)});
    Put("zv1/full.wad", content::build_wad3(lumps));
    // The order matters: a known name, then a new one that finds no slot, then another known name
    // that must be left alone.
    Put("zv1/more.wad", content::build_wad3({{"l5", content::kLumpMiptex3, Miptex("l5", 2)},
                                             {"brandnew", content::kLumpMiptex3, Miptex("n", 2)},
                                             {"l6", content::kLumpMiptex3, Miptex("l6", 2)}}));
    Load("full.wad");
    Load("more.wad");
    // Reads the green byte of pixel 1, which is the palette tag, or gives -1 when there is no
    // image.
    auto tag = [](const char *name) {
        unsigned char *rgba = W_GetTexture(name);
        int t = rgba ? rgba[5] : -1;
        free(rgba);
        return t;
    };
    EXPECT_EQ(tag("l5"), 2) << "a known name is replaced";
    EXPECT_EQ(tag("brandnew"), -1) << "no room for a new name";
    EXPECT_EQ(tag("l6"), 1) << "the lumps behind the new name are not registered";
}

TEST_F(Wad, Wad3InsideAPackReadsFromTheEntry) {
    // Lump positions count from the start of the WAD3 file, which inside a pack is the
    // entry's own start; the entry's length bounds them.
    Bytes wad3 = content::build_wad3({{"packed", content::kLumpMiptex3, Miptex("packed", 4)}});
    // The 100-byte entry in front keeps the WAD3 data away from the start of the pack, so
    // positions counted from there would miss the lumps.
    Bytes pak = content::build_pak({{"readme.txt", Bytes(100, 'r')}, {"textures/p.wad", wad3}});
    // Written before Start, unlike the loose files in the other tests, so that the pack is in
    // place when the core starts.
    Put("zv1/pak0.pak", pak);
    Start();
    EXPECT_EQ(Load("textures/p.wad"), "");
    unsigned char *rgba = W_GetTexture("PACKED");
    ASSERT_NE(rgba, nullptr);
    // Tag 4 proves that the palette, at the far end of the lump, was also read from the right
    // position.
    EXPECT_EQ(rgba[5], 4);
    EXPECT_EQ(image_width, 16);
    free(rgba);
}
