// The image search over the game folders: folder, prefix and type order,
// packs before loose files, and GL_LoadExternalTexture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "renderer/gl_texman.h"
#include "renderer/image.h"
#include "support/tex_support.h"
#include "support/text_support.h"
#include "tools/lib/bytes.h"
#include "tools/lib/image.h"
#include "tools/lib/pak.h"
#include "tools/lib/palette.h"

namespace {

using content::Bytes;

// An image whose width tells which file it came from.
content::Image Marked(int width, int height = 1, int alpha = 255) {
    // Red and green step by 40 per column and row and wrap at 256: column 6 gives 240, column 7
    // gives 280, stored as 24. Alpha is the same in every pixel.
    content::Image img = content::make_image(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t *p = img.at(x, y);
            p[0] = (uint8_t)(x * 40);
            p[1] = (uint8_t)(y * 40);
            p[2] = 90;
            p[3] = (uint8_t)alpha;
        }
    return img;
}

// The encoding follows the extension after the last dot, so a file's name and content agree. Any
// extension other than tga, png or jpg is written as PCX.
Bytes FileOfType(const std::string &name, const content::Image &img) {
    const std::string ext = name.substr(name.rfind('.') + 1);
    if (ext == "tga") return content::write_tga(img, 32, false);
    if (ext == "png") return content::write_png(img, content::PngKind::rgba);
    if (ext == "jpg") return content::write_jpeg(img, 95);
    // PCX: the picture's pixels as palette indices of their own small palette.
    content::Palette pal{};
    // Pixel i gets palette entry i, so the colours survive exactly only up to 256 pixels; beyond
    // that, later pixels overwrite earlier entries. The largest PCX made this way here is 24 x 8,
    // which needs 192.
    Bytes idx((size_t)img.width * img.height);
    for (size_t i = 0; i < idx.size(); i++) {
        idx[i] = (uint8_t)i;
        memcpy(&pal[(i % 256) * 3], &img.rgba[i * 4], 3);
    }
    return content::write_pcx(img.width, img.height, idx, pal);
}

// A game folder of its own for each test, added to the front of the search path.
class ImageSearch : public ::testing::Test {
protected:
    // Set by SetUp; the names given to Put and Remove are relative to it.
    std::string dir;

    void SetUp() override {
        tex_test::StartCore();
        // Static because the registration outlasts a single test: a later test in the same process
        // finds the variable by name and does not register it again.
        static cvar_t theme = [] {
            cvar_t v{};
            v.name = "gl_themefolder";
            v.string = (char *)"textures";
            return v;
        }();
        if (!Cvar_FindVar("gl_themefolder")) Cvar_RegisterVariable(&theme);
        // Set again for each test, since one of them switches to another theme folder and TearDown
        // does not switch back.
        Cvar_Set("gl_themefolder", "textures");
        char tmpl[] = "/tmp/image_search_XXXXXX";
        // mkdtemp replaces the X's in place, so the template must be a writable array and is
        // copied to dir only after the call.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
    }
    void Put(const std::string &name, const Bytes &data) {
        // Names may contain subfolders, such as textures/classic_gfx/s1.tga. Nothing here creates
        // those folders, so write_file is relied on to do it.
        content::write_file(dir + "/" + name, data);
    }
    void Put(const std::string &name, const content::Image &img) { Put(name, FileOfType(name, img)); }
    void Remove(const std::string &name) { ASSERT_EQ(unlink((dir + "/" + name).c_str()), 0) << name; }
    // Loose files may be written after this call and are still found, as the theme folder test
    // does. The pack test writes its pack before mounting.
    void Mount() { COM_AddGameDirectory(dir.c_str()); }

    // The width of the image found for name, 0 when none.
    static int Found(const char *name) {
        // The 0 asks loadimage not to complain about a miss. It returns a malloc'd picture that
        // the caller must free, and leaves the size in the globals image_width and image_height,
        // which stay valid after the free.
        unsigned char *image = loadimage(name, 0);
        if (!image) return 0;
        free(image);
        return image_width;
    }
};

TEST_F(ImageSearch, FoldersPrefixesAndTypesInOrder) {
    // Every place the name gfx/s1 is looked for, in search order, each holding
    // an image of its own width.
    const char *places[] = {"textures/classic_s1", "textures/miradore_s1", "textures/s1", "s1",
                            "textures/classic_gfx/s1", "textures/miradore_gfx/s1", "textures/gfx/s1", "gfx/s1"};
    const int n = sizeof places / sizeof places[0];
    // All eight files exist at once, so each lookup has to choose. Removing the winner uncovers
    // the next place: the first round gives width 1 from textures/classic_s1.tga, the second width
    // 2 from textures/miradore_s1.tga.
    for (int i = 0; i < n; i++) Put(std::string(places[i]) + ".tga", Marked(i + 1));
    Mount();
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(places[i]);
        EXPECT_EQ(Found("gfx/s1.lmp"), i + 1);  // the extension is cut off first
        Remove(std::string(places[i]) + ".tga");
    }
    EXPECT_EQ(Found("gfx/s1"), 0);

    // In one place the types go .tga, .jpg, .pcx, .png.
    const char *types[] = {"textures/t1.tga", "textures/t1.jpg", "textures/t1.pcx", "textures/t1.png"};
    for (int i = 0; i < 4; i++) Put(types[i], Marked(8 * (i + 1), 8));
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(types[i]);
        // The .png in the requested name does not choose the type: while all four files exist, the
        // .tga of width 8 wins.
        EXPECT_EQ(Found("t1.png"), 8 * (i + 1));
        Remove(types[i]);
    }
}

TEST_F(ImageSearch, ThemeFolderBareNameBeatsThePlainPath) {
    // The two files also differ in type, so a result of 3 shows that the place counts before the
    // type.
    Put("textures/n2.tga", Marked(3));
    Put("maps/n2.png", Marked(5));
    Mount();
    EXPECT_EQ(Found("maps/n2"), 3);

    // Another theme folder changes where the search starts.
    Put("mytheme/n2.pcx", Marked(7));
    Cvar_Set("gl_themefolder", "mytheme");
    // Width 7 comes from the new folder although textures/n2.tga is still there.
    EXPECT_EQ(Found("maps/n2"), 7);
}

TEST_F(ImageSearch, LiquidNamesAreLookedForWithAHash) {
    // The leading * of the requested name becomes # in the file name; the rest is unchanged.
    Put("textures/#water3.tga", Marked(4));
    Mount();
    EXPECT_EQ(Found("*water3"), 4);
}

TEST_F(ImageSearch, AFileFoundButNotDecodedEndsTheSearch) {
    // The .tga is tried before the .png, and the .png is intact: had the search gone on after the
    // failed decode, the result would be 6.
    Bytes cut = content::write_tga(Marked(16, 16), 32, false, "", content::Fault::truncated);
    Put("textures/bad4.tga", cut);
    Put("textures/bad4.png", Marked(6));
    Mount();
    EXPECT_EQ(Found("bad4"), 0);
}

TEST_F(ImageSearch, PackEntriesBeatLooseFilesAndReadOnlyTheirOwnBytes) {
    const content::Palette &pal = content::game_palette();
    // 24 indices, the highest 23 * 9 = 207, so they are all different and none is 255, the
    // transparent index. That is why alpha 255 is expected for each pixel below.
    Bytes idx(6 * 4);
    for (size_t i = 0; i < idx.size(); i++) idx[i] = (uint8_t)(i * 9);
    const content::Image pcx_image = content::image_from_indices(6, 4, idx, pal);
    const content::Image png_image = Marked(9, 3, 128);
    // The filler entries put foreign bytes on both sides of the images. A PCX has its palette in
    // its last 768 bytes, so a reader that measured from the end of the pack instead of the entry
    // would pick up the wrong colours.
    std::vector<content::PakEntry> entries = {
        {"textures/other.bin", Bytes(300, 0x77)},
        {"textures/pk5.tga", FileOfType("x.tga", Marked(2))},
        {"textures/pp5.pcx", content::write_pcx(6, 4, idx, pal)},
        {"textures/pq5.png", content::write_png(png_image, content::PngKind::rgba)},
        {"textures/after.bin", Bytes(2000, 0x33)},
    };
    Put("pak0.pak", content::build_pak(entries));
    // Same path as the pack entry but width 4, so the width tells which copy was read.
    Put("textures/pk5.tga", Marked(4));
    Mount();
    EXPECT_EQ(Found("pk5"), 2);

    unsigned char *pcx = loadimage("pp5", 0);
    ASSERT_NE(pcx, nullptr);
    EXPECT_EQ(image_width, 6);
    EXPECT_EQ(image_height, 4);
    for (size_t i = 0; i < idx.size(); i++) {
        const unsigned char want[4] = {pal[idx[i] * 3], pal[idx[i] * 3 + 1], pal[idx[i] * 3 + 2], 255};
        EXPECT_EQ(memcmp(pcx + i * 4, want, 4), 0) << i;
    }
    free(pcx);

    unsigned char *png = loadimage("pq5", 0);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(image_width, 9);
    // The picture's alpha is 128 throughout, so this also fails if the alpha is lost or replaced
    // by 255.
    EXPECT_EQ(memcmp(png, png_image.rgba.data(), png_image.rgba.size()), 0);
    free(png);
}

TEST_F(ImageSearch, TraceLevelsOfAMissingImage) {
    if (!Cvar_FindVar("debug_textures_open")) Cvar_RegisterVariable(&debug_textures_open);
    if (!Cvar_FindVar("debug_textures_fail")) Cvar_RegisterVariable(&debug_textures_fail);
    Mount();
    struct Case {
        const char *open, *fail;
        int complain;
        std::vector<std::string> want;
    };
    // Each level prints only its own kind of line: open level 3 lists the eight places tried,
    // without the lines of levels 1 and 2. Fail level 1 and the complain argument give the same
    // message. The lines must come in search order.
    const Case cases[] = {
        {"0", "0", 0, {}},
        {"0", "0", 1, {"'gfx/none7' external texture not found"}},
        {"0", "1", 0, {"'gfx/none7' external texture not found"}},
        {"1", "0", 0, {"loadimage: 'gfx/none7.lmp'"}},
        {"2", "0", 0, {"SearchIMAGE: 'textures/none7'", "SearchIMAGE: 'textures/gfx/none7'"}},
        {"0", "2", 0,
         {"SearchIMAGE: 'textures/none7' not found has miradore_ , classic_ , etc..",
          "SearchIMAGE: 'textures/gfx/none7' not found has miradore_ , classic_ , etc.."}},
        {"3", "0", 0,
         {"LoadIMAGE?: 'textures/classic_none7'", "LoadIMAGE?: 'textures/miradore_none7'",
          "LoadIMAGE?: 'textures/none7'", "LoadIMAGE?: 'none7'", "LoadIMAGE?: 'textures/classic_gfx/none7'",
          "LoadIMAGE?: 'textures/miradore_gfx/none7'", "LoadIMAGE?: 'textures/gfx/none7'",
          "LoadIMAGE?: 'gfx/none7'"}},
        {"0", "3", 0,
         {"LoadIMAGE: 'textures/classic_none7' failed open", "LoadIMAGE: 'textures/miradore_none7' failed open",
          "LoadIMAGE: 'textures/none7' failed open", "LoadIMAGE: 'none7' failed open",
          "LoadIMAGE: 'textures/classic_gfx/none7' failed open",
          "LoadIMAGE: 'textures/miradore_gfx/none7' failed open", "LoadIMAGE: 'textures/gfx/none7' failed open",
          "LoadIMAGE: 'gfx/none7' failed open"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.open) + " " + c.fail + " " + std::to_string(c.complain));
        Cvar_Set("debug_textures_open", c.open);
        Cvar_Set("debug_textures_fail", c.fail);
        sys_dedicated = 1;  // the console prints to the system console
        // The result is checked inside the lambda because Capture hands back only the printed
        // text.
        const std::string out = text_test::Capture([&] { EXPECT_EQ(loadimage("gfx/none7.lmp", c.complain), nullptr); });
        sys_dedicated = 0;
        EXPECT_EQ(text_test::Lines(text_test::WithoutFileLines(out)), c.want);
    }
    // Back to silent, as the variables outlive this test.
    Cvar_Set("debug_textures_open", "0");
    Cvar_Set("debug_textures_fail", "0");
}

// GL calls that only note the formats of level-0 uploads.
std::vector<int> formats;
void NoBind(GLenum, GLuint) {}
// Smaller mipmap levels are ignored, so each uploaded texture adds exactly one entry.
void NoteImage(GLenum, GLint level, GLint format, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *) {
    if (level == 0) formats.push_back(format);
}
void NoParam(GLenum, GLenum, GLfloat) {}
// Gives every query an answer, since no GL driver is there to fill in the value.
void NoGet(GLenum, GLint *v) { *v = 1024; }
// Filled by position: bind, image upload, parameter, query.
const gltexcalls_t noting_calls = {NoBind, NoteImage, NoParam, NoGet};

TEST_F(ImageSearch, ExternalTexturesKeepTransparencyWhenAnyPixelHasIt) {
    content::Image one_clear = Marked(4, 4);
    // A single pixel, the last of 16, is one step below opaque. To notice it, the loader must look
    // at every pixel and treat anything under 255 as transparency, not just 0.
    one_clear.at(3, 3)[3] = 254;
    Put("textures/solid6.tga", Marked(4, 4));
    Put("textures/clear6.tga", one_clear);
    Mount();
    GL_SetTextureCalls(&noting_calls);
    sys_dedicated = 0;
    formats.clear();

    const int solid = GL_LoadExternalTexture("solid6", 0, 1);
    const int clear = GL_LoadExternalTexture("clear6", 0, 0);
    EXPECT_GT(solid, 0);
    EXPECT_GT(clear, 0);
    EXPECT_EQ(formats, (std::vector<int>{GL_RGB, GL_RGBA}));
    EXPECT_EQ(GL_LoadExternalTexture("solid6", 0, 1), solid);  // the identifier is the name
    // The repeated load returned the known texture without another upload.
    EXPECT_EQ(formats.size(), 2u);
    EXPECT_EQ(GL_LoadExternalTexture("missing6", 0, 1), 0);

    sys_dedicated = 1;
    // With sys_dedicated set, the result is 0 even for a texture that is already loaded.
    EXPECT_EQ(GL_LoadExternalTexture("solid6", 0, 1), 0);
    sys_dedicated = 0;
    GL_SetTextureCalls(nullptr);
}

}  // namespace
