// Texture manager without a GL context: the GL calls go to a recorder.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "renderer/gl_texman.h"
#include "renderer/vid.h"
#include "support/tex_support.h"
#include "support/text_support.h"

namespace {

// A recorder takes the place of the GL calls, so the tests can see which textures were bound and
// which images and filter values were passed. SetUp points rec at the fixture's recorder and then
// installs fake_calls; the fakes write through that pointer and file uploads and parameters under
// the texture bound last. A test loads images through Load and then reads the recorder. The
// texture table outlives a single test, so identifiers are unique and counts are compared with
// earlier values. The scaling tests at the end call GL_ResampleTexture and GL_MipMap directly on
// small images.
struct Upload {
    GLuint texture;
    int level, internalformat, width, height;
    std::vector<unsigned char> pixels;
};

struct Recorder {
    GLuint bound = 0;
    std::vector<GLuint> binds;
    std::vector<Upload> uploads;
    // Texture number, then parameter name, then value. Reading with [] inserts an entry, so tests
    // that expect no parameter for a texture ask count() instead.
    std::map<GLuint, std::map<GLenum, float>> params;
    // Counts each call, including repeats that overwrite the same key in params.
    int param_calls = 0;
    GLint max_texture_size = 8192;
};
// The fakes are plain functions without a context argument, so they reach the current recorder
// through this pointer. It points to a recorder only between SetUp and TearDown.
Recorder *rec;

void FakeBind(GLenum, GLuint texture) {
    rec->bound = texture;
    rec->binds.push_back(texture);
}
// The pixels are copied because the caller may reuse its buffer for the next level; GL_MipMap, for
// one, shrinks an image in place. Four bytes per pixel are read whatever the internal format says,
// so pixels must hold width * height * 4 bytes.
void FakeTexImage(GLenum, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint, GLenum, GLenum,
                  const void *pixels) {
    const unsigned char *p = (const unsigned char *)pixels;
    rec->uploads.push_back({rec->bound, level, internalformat, width, height,
                            std::vector<unsigned char>(p, p + (size_t)width * height * 4)});
}
void FakeTexParameter(GLenum, GLenum pname, GLfloat param) {
    rec->params[rec->bound][pname] = param;
    rec->param_calls++;
}
// Queries for other names leave *out as the caller set it.
void FakeGetIntegerv(GLenum pname, GLint *out) {
    if (pname == GL_MAX_TEXTURE_SIZE) *out = rec->max_texture_size;
}
// The initialisers are positional and must follow the field order of gltexcalls_t.
const gltexcalls_t fake_calls = {FakeBind, FakeTexImage, FakeTexParameter, FakeGetIntegerv};

// Every test starts with fresh recorded calls, gl_max_size at the driver's
// 8192 and the default filters.
class TexMan : public ::testing::Test {
protected:
    Recorder r;
    void SetUp() override {
        setenv("MIRADORE_NONINTERACTIVE", "1", 1);  // fatal errors print instead of showing a box
        tex_test::StartCore();
        // rec must be set before GL_TextureInit, which asks for the maximum texture size through
        // the fakes.
        rec = &r;
        GL_SetTextureCalls(&fake_calls);
        // Commands and variables stay registered for the whole process, so the first test
        // registers them and later ones skip the step. That is why gl_max_size and the filters are
        // set again below.
        static bool registered = false;
        if (!registered) {
            GL_TextureInit();
            registered = true;
        }
        Cvar_Set("gl_max_size", "8192");
        Cmd_ExecuteString("gl_texturemode GL_LINEAR_MIPMAP_LINEAR", src_command);
        sys_dedicated = 0;
        // Comes last because the filter command above touches the textures already in the table,
        // and those calls would otherwise count towards the test.
        Clear();
    }
    void TearDown() override {
        sys_dedicated = 0;
        // The fakes are taken out before rec is cleared, since they write through it.
        GL_SetTextureCalls(nullptr);
        rec = nullptr;
    }
    // Keeps bound and max_texture_size, which describe the state of the pretend driver and are not
    // recorded calls.
    void Clear() {
        r.binds.clear();
        r.uploads.clear();
        r.params.clear();
        r.param_calls = 0;
    }
    // A unique identifier per call, so tests never meet each other's records.
    static std::string Name(const char *base) {
        static int n;
        return std::string(base) + "#" + std::to_string(n++);
    }
    // The generator is seeded on each call, so equal arguments give equal bytes. Tests repeat a
    // call to get the same pixels and change the seed to get others.
    static std::vector<unsigned char> Rgba(int w, int h, unsigned seed) {
        std::vector<unsigned char> v((size_t)w * h * 4);
        std::mt19937 gen(seed);
        for (auto &b : v) b = (unsigned char)gen();
        return v;
    }
    // GL_LoadTexture may rewrite the identifier in the caller's buffer, so the name goes in
    // through a writable array and id receives what comes back. Tests that need the original name
    // pass a copy.
    int Load(std::string &id, int w, int h, const std::vector<unsigned char> &data, int mipmap, int alpha,
             int bpp) {
        char buf[64];
        snprintf(buf, sizeof buf, "%s", id.c_str());
        int t = GL_LoadTexture(buf, sizeof buf, w, h, data.data(), mipmap, alpha, bpp);
        id = buf;
        return t;
    }
};

TEST_F(TexMan, SameImageTwiceIsUploadedOnceAndSharesItsNumber) {
    std::string id = Name("skin");
    auto pixels = Rgba(8, 8, 1);
    const int first = Load(id, 8, 8, pixels, 1, 0, 4);
    const size_t uploads = r.uploads.size();
    EXPECT_GT(first, 0);
    EXPECT_EQ(uploads, 4u);  // 8x8, 4x4, 2x2, 1x1

    const int count = GL_NumTextures();
    std::string again = id;
    // An identical image under a known identifier returns the old number, keeps the name, uploads
    // nothing and adds no record.
    EXPECT_EQ(Load(again, 8, 8, pixels, 1, 0, 4), first);
    EXPECT_EQ(again, id);
    EXPECT_EQ(r.uploads.size(), uploads);
    EXPECT_EQ(GL_NumTextures(), count);
}

TEST_F(TexMan, OtherPixelsOrSizeUnderAUsedIdentifierGetANewRecordWithACounter) {
    std::string id = Name("wall");
    const int first = Load(id, 8, 8, Rgba(8, 8, 1), 0, 0, 4);

    std::string second_id = id;
    const int second = Load(second_id, 8, 8, Rgba(8, 8, 2), 0, 0, 4);
    EXPECT_NE(second, first);
    // Comparing one character more than the identifier covers the underscore; what follows it is
    // the counter.
    ASSERT_EQ(second_id.compare(0, id.size() + 1, id + "_"), 0) << second_id;
    const int counter = std::stoi(second_id.substr(id.size() + 1));

    // Same pixels at another size also mismatch; the counter is global.
    std::string third_id = id;
    // 8x8 and 4x16 both hold 64 pixels, so the data is identical and only the size can cause the
    // mismatch.
    const int third = Load(third_id, 4, 16, Rgba(8, 8, 1), 0, 0, 4);
    EXPECT_NE(third, second);
    EXPECT_EQ(third_id, id + "_" + std::to_string(counter + 1));

    // The renamed record is found again under its new name.
    std::string again = second_id;
    EXPECT_EQ(Load(again, 8, 8, Rgba(8, 8, 2), 0, 0, 4), second);
    // The first record still decides for the plain identifier.
    again = id;
    EXPECT_EQ(Load(again, 8, 8, Rgba(8, 8, 1), 0, 0, 4), first);

    // Records are appended, and the two repeated loads above added none, so the last index still
    // belongs to the third load.
    const gltexture_t *rec2 = GL_TextureRecord(GL_NumTextures() - 1);
    ASSERT_NE(rec2, nullptr);
    EXPECT_EQ(rec2->texnum, third);
    EXPECT_EQ(rec2->width, 4);
    EXPECT_EQ(rec2->height, 16);
    EXPECT_EQ(rec2->bytesperpixel, 4);
    EXPECT_EQ(rec2->mipmap, 0);
}

TEST_F(TexMan, RenamingKeepsWithinTheCallersBuffer) {
    // A 16-byte texture name holding 15 characters, inside a larger block whose
    // tail must stay untouched.
    char block[32];
    memset(block, '@', sizeof block);
    // The first 15 characters exclude the unique suffix, leaving "abcdefghijklmno". Copying 16
    // bytes brings the terminator along and fills the name field completely.
    std::string base = Name("abcdefghijklmnopqrstuvwxyz").substr(0, 15);
    memcpy(block, base.c_str(), 16);
    auto a = Rgba(4, 4, 3), b = Rgba(4, 4, 4);
    const int first = GL_LoadTexture(block, 16, 4, 4, a.data(), 0, 0, 4);
    // The block still holds the first name, now with other pixels, so a counter must be added.
    // There is no free room in the 16 bytes, so the base name has to be shortened.
    const int second = GL_LoadTexture(block, 16, 4, 4, b.data(), 0, 0, 4);
    EXPECT_NE(first, second);
    EXPECT_LT(strlen(block), 16u);
    EXPECT_NE(strchr(block, '_'), nullptr) << block;
    EXPECT_EQ(strncmp(block, base.c_str(), 4), 0);
    for (size_t i = 16; i < sizeof block; i++) EXPECT_EQ(block[i], '@') << i;

    // The cut name with its counter is what the table holds.
    const int again = GL_LoadTexture(block, 16, 4, 4, b.data(), 0, 0, 4);
    EXPECT_EQ(again, second);

    // An empty identifier is named automatically.
    char empty[16] = "";
    const int unnamed = GL_LoadTexture(empty, sizeof empty, 4, 4, a.data(), 0, 0, 4);
    EXPECT_GT(unnamed, 0);
    EXPECT_EQ(strncmp(empty, "argh_", 5), 0) << empty;
}

TEST_F(TexMan, TextureNumbersComeFromOneCounter) {
    // The call returns the first number of the reserved block. The next load therefore gets that
    // number plus 10, and reserving 0 reads the next free number without taking any.
    const int reserved = GL_ReserveTexnums(10);
    std::string id = Name("after");
    const int t = Load(id, 2, 2, Rgba(2, 2, 5), 0, 0, 4);
    EXPECT_EQ(t, reserved + 10);
    EXPECT_EQ(GL_ReserveTexnums(0), t + 1);
}

// max_size is the text given to gl_max_size; the want fields are the size of level 0 after
// scaling.
struct SizeCase {
    const char *max_size;
    int width, height, want_width, want_height;
};

TEST_F(TexMan, UploadSizesArePowersOfTwoWithinTheLimits) {
    // Each side is rounded up to a power of two on its own and then limited: 320x200 becomes
    // 512x256, and 300x17 becomes 512x32. A limit that is no power of two is rounded down, so
    // "300" acts as 256. Zero, negative and unreadable limits act as 1, and a side never exceeds
    // 1024 even with "99999". A 1x1 image grows to 2x2 unless the limit is smaller.
    const SizeCase cases[] = {
        {"8192", 320, 200, 512, 256}, {"8192", 2048, 2048, 1024, 1024}, {"8192", 1, 1, 2, 2},
        {"8192", 64, 32, 64, 32},     {"8192", 300, 17, 512, 32},       {"8192", 1024, 3, 1024, 4},
        {"256", 320, 200, 256, 256},  {"128", 64, 500, 64, 128},        {"300", 320, 200, 256, 256},
        {"0", 320, 200, 1, 1},        {"-5", 16, 16, 1, 1},             {"junk", 16, 16, 1, 1},
        {"1", 2, 2, 1, 1},            {"99999", 4000, 10, 1024, 16},
    };
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(std::string(c.max_size) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        Cvar_Set("gl_max_size", c.max_size);
        for (int mipmap = 0; mipmap < 2; mipmap++) {
            // uploads[0] must belong to this load, so the previous records go first.
            Clear();
            std::string id = Name("size");
            const int t = Load(id, c.width, c.height, Rgba(c.width, c.height, 7), mipmap, 0, 4);
            ASSERT_FALSE(r.uploads.empty());
            const Upload &u = r.uploads[0];
            EXPECT_EQ(u.texture, (GLuint)t);
            EXPECT_EQ(u.level, 0);
            EXPECT_EQ(u.width, c.want_width);
            EXPECT_EQ(u.height, c.want_height);
            if (!mipmap) {
                EXPECT_EQ(r.uploads.size(), 1u);
                continue;
            }
            // Every level halves (not below 1) down to 1x1.
            int w = c.want_width, h = c.want_height;
            // For 512x256 the levels run 256x128, 128x64 and so on to 2x1 and 1x1: the shorter
            // side stays at 1 while the longer one goes on halving.
            for (size_t level = 1; level < r.uploads.size(); level++) {
                w = w > 1 ? w / 2 : 1;
                h = h > 1 ? h / 2 : 1;
                EXPECT_EQ(r.uploads[level].level, (int)level);
                EXPECT_EQ(r.uploads[level].width, w);
                EXPECT_EQ(r.uploads[level].height, h);
            }
            EXPECT_EQ(r.uploads.back().width, 1);
            EXPECT_EQ(r.uploads.back().height, 1);
        }
    }
    // The last row left gl_max_size at 99999, so this is the upper limit in effect and not the
    // text of the variable.
    EXPECT_EQ(GL_MaxSize(), 1024);
}

TEST_F(TexMan, FiltersAndFormatsOfTheTwoUploads) {
    std::string a = Name("mip"), b = Name("nomip");
    const int mip = Load(a, 4, 4, Rgba(4, 4, 8), 1, 1, 4);
    const int nomip = Load(b, 4, 4, Rgba(4, 4, 9), 0, 0, 4);
    // The recorder stores the filters as floats; GL constants of this size are represented
    // exactly, so comparing for equality works.
    EXPECT_EQ(r.params[mip][GL_TEXTURE_MIN_FILTER], GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(r.params[mip][GL_TEXTURE_MAG_FILTER], GL_LINEAR);
    EXPECT_EQ(r.params[nomip][GL_TEXTURE_MIN_FILTER], GL_LINEAR);
    EXPECT_EQ(r.params[nomip][GL_TEXTURE_MAG_FILTER], GL_LINEAR);
    // Only the first load asked for alpha, so only its levels may be stored as GL_RGBA.
    for (const Upload &u : r.uploads) EXPECT_EQ(u.internalformat, u.texture == (GLuint)mip ? GL_RGBA : GL_RGB);
}

TEST_F(TexMan, EightBitImagesGoThroughThePalette) {
    // Red equals the index, so no two entries are alike and a wrong lookup shows. Index 255 is the
    // only one with alpha 0.
    for (int i = 0; i < 256; i++) {
        const unsigned char c[4] = {(unsigned char)i, (unsigned char)(255 - i), (unsigned char)(i * 7),
                                    (unsigned char)(i == 255 ? 0 : 255)};
        memcpy(&palette_rgba[i], c, 4);
    }
    struct AlphaCase {
        int alpha;
        bool has_255;
        int format;
    };
    // GL_RGBA needs both the request for alpha and at least one pixel of index 255; either alone
    // gives GL_RGB.
    const AlphaCase cases[] = {
        {1, true, GL_RGBA}, {1, false, GL_RGB}, {0, true, GL_RGB}, {0, false, GL_RGB}};
    for (const AlphaCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.alpha) + (c.has_255 ? " with 255" : " without 255"));
        Clear();
        std::vector<unsigned char> indices(16 * 8);
        // The remainder by 255 is at most 254, so index 255 occurs only where the next line puts
        // it.
        for (size_t i = 0; i < indices.size(); i++) indices[i] = (unsigned char)(i * 3 % 255);
        if (c.has_255) indices[77] = 255;
        std::string id = Name("pal");
        Load(id, 16, 8, indices, 0, c.alpha, 1);
        ASSERT_EQ(r.uploads.size(), 1u);
        EXPECT_EQ(r.uploads[0].internalformat, c.format);
        // 16x8 is already a power of two on both sides, so nothing is scaled and output pixel i
        // comes from index i.
        for (size_t i = 0; i < indices.size(); i++)
            ASSERT_EQ(memcmp(&r.uploads[0].pixels[i * 4], &palette_rgba[indices[i]], 4), 0) << i;
    }

    // Above 512x512 pixels the whole image is still converted: its last rows
    // hold their own colours.
    Clear();
    const int w = 1024, h = 768;
    std::vector<unsigned char> big((size_t)w * h);
    for (size_t i = 0; i < big.size(); i++) big[i] = (unsigned char)(i / w % 200);
    std::string id = Name("big");
    Load(id, w, h, big, 0, 0, 1);
    ASSERT_EQ(r.uploads.size(), 1u);
    // 768 rows scale up to 1024 (step 0.75): output row 1023 comes from input
    // row 767 and row 1020 from row 765 exactly.
    const Upload &u = r.uploads[0];
    ASSERT_EQ(u.width, 1024);
    ASSERT_EQ(u.height, 1024);
    // Row 1023 falls at 1023 * 0.75 = 767.25. There is no row 768 to mix with, so row 767 is
    // copied and the colour is exact. Row 1020 falls at 765.0 and has no fraction to mix.
    EXPECT_EQ(memcmp(&u.pixels[(size_t)1023 * 1024 * 4], &palette_rgba[767 % 200], 4), 0);
    EXPECT_EQ(memcmp(&u.pixels[((size_t)1020 * 1024 + 1000) * 4], &palette_rgba[765 % 200], 4), 0);
}

TEST_F(TexMan, TextureModeSwitchesMipmappedTexturesOnly) {
    std::string a = Name("m"), b = Name("n");
    const int mip = Load(a, 4, 4, Rgba(4, 4, 10), 1, 0, 4);
    const int nomip = Load(b, 4, 4, Rgba(4, 4, 11), 0, 0, 4);
    Clear();

    // Mode names are accepted in any mixture of case, as the later GL_Linear_Mipmap_Nearest shows
    // too.
    Cmd_ExecuteString("gl_texturemode gl_nearest", src_command);
    EXPECT_EQ(r.params[mip][GL_TEXTURE_MIN_FILTER], GL_NEAREST);
    EXPECT_EQ(r.params[mip][GL_TEXTURE_MAG_FILTER], GL_NEAREST);
    EXPECT_EQ(r.params.count(nomip), 0u);

    // A misspelled mode changes nothing.
    Clear();
    // A valid name is the beginning of this one, so a comparison by prefix alone would wrongly
    // accept it.
    Cmd_ExecuteString("gl_texturemode GL_NEARESTT", src_command);
    EXPECT_EQ(r.param_calls, 0);

    Cmd_ExecuteString("gl_texturemode GL_Linear_Mipmap_Nearest", src_command);
    EXPECT_EQ(r.params[mip][GL_TEXTURE_MIN_FILTER], GL_LINEAR_MIPMAP_NEAREST);
    // Magnification in GL has no mipmap variants, so a mipmap mode sets plain GL_LINEAR here.
    EXPECT_EQ(r.params[mip][GL_TEXTURE_MAG_FILTER], GL_LINEAR);

    // A new mipmapped texture takes the current filters.
    std::string c = Name("later");
    const int later = Load(c, 4, 4, Rgba(4, 4, 12), 1, 0, 4);
    EXPECT_EQ(r.params[later][GL_TEXTURE_MIN_FILTER], GL_LINEAR_MIPMAP_NEAREST);

    // resetTextures binds every texture and filters the mipmapped ones again.
    Clear();
    Cmd_ExecuteString("resetTextures", src_command);
    // The table may also hold textures from earlier tests in the same process, hence the
    // comparison with GL_NumTextures() and not with 3.
    EXPECT_EQ((int)r.binds.size(), GL_NumTextures());
    EXPECT_EQ(r.params[mip][GL_TEXTURE_MIN_FILTER], GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(r.params.count(nomip), 0u);
}

TEST_F(TexMan, TextureModeReportsAndRefusesNames) {
    // The console prints to the system console as on a dedicated server.
    auto run = [](const char *line) {
        // The flag is raised only around the command and put back at once, so that the rest of the
        // test does not run as a dedicated server.
        sys_dedicated = 1;
        std::string out = text_test::Capture([&] { Cmd_ExecuteString(line, src_command); });
        sys_dedicated = 0;
        return out;
    };
    EXPECT_EQ(run("gl_texturemode"), "GL_LINEAR_MIPMAP_LINEAR\n");
    EXPECT_EQ(run("gl_texturemode foo"), "bad filter name\n");
    // The refused name left the mode as SetUp chose it. An accepted name prints nothing, and the
    // report uses the table's spelling, not the one typed.
    EXPECT_EQ(run("gl_texturemode"), "GL_LINEAR_MIPMAP_LINEAR\n");
    EXPECT_EQ(run("gl_texturemode gl_nearest"), "");
    EXPECT_EQ(run("gl_texturemode"), "GL_NEAREST\n");
    EXPECT_EQ(run("gl_texturemode GL_LINEAR"), "");
    EXPECT_EQ(run("gl_texturemode"), "GL_LINEAR\n");
}

TEST_F(TexMan, DedicatedServerKeepsTheTableButUploadsNothing) {
    sys_dedicated = 1;
    std::string a = Name("ded"), b = Name("ded");
    const int t1 = Load(a, 4, 4, Rgba(4, 4, 13), 1, 0, 4);
    // One byte per pixel needs 16 bytes for a 4x4 image; Rgba supplies 64, and the rest is not
    // used.
    const int t2 = Load(b, 4, 4, Rgba(4, 4, 14), 0, 0, 1);
    EXPECT_GT(t1, 0);
    EXPECT_EQ(t2, t1 + 1);
    std::string again = a;
    EXPECT_EQ(Load(again, 4, 4, Rgba(4, 4, 13), 1, 0, 4), t1);
    Cmd_ExecuteString("gl_texturemode GL_NEAREST", src_command);
    Cmd_ExecuteString("resetTextures", src_command);
    EXPECT_TRUE(r.uploads.empty());
    EXPECT_TRUE(r.binds.empty());
    EXPECT_EQ(r.param_calls, 0);
}

TEST_F(TexMan, ImagesWithoutPixelsAreRefused) {
    auto pixels = Rgba(4, 4, 15);
    // 65536 * 65536 is 2^32, which becomes 0 in 32 bits. The buffer holds only 64 bytes, so the
    // size must be refused before any pixel is read. The result 0 stands for no texture, as real
    // numbers are above 0.
    const int sizes[][2] = {{0, 4}, {4, 0}, {-1, 4}, {65536, 65536}};
    for (auto &s : sizes) {
        std::string id = Name("bad");
        EXPECT_EQ(Load(id, s[0], s[1], pixels, 1, 0, 4), 0);
    }
    EXPECT_TRUE(r.uploads.empty());
}

TEST_F(TexMan, FatalErrors) {
    auto pixels = Rgba(2, 2, 16);
    // The statement runs in a child process, so neither the fatal exit nor the filled table
    // reaches this one.
    EXPECT_DEATH(
        {
            char id[] = "bpp";
            GL_LoadTexture(id, sizeof id, 2, 2, pixels.data(), 0, 0, 3);
        },
        "GL_LoadTexture: unknown bytesperpixel");
    // A full table stops the engine with a clear message instead of writing
    // past the table.
    EXPECT_DEATH(
        {
            for (int i = 0; i <= MAX_GLTEXTURES; i++) {
                // Each identifier is new, so each load takes a record although the pixels are the
                // same. The loop runs one time more than the table has places, enough even when
                // the table starts empty.
                char id[32];
                snprintf(id, sizeof id, "full%d", i);
                GL_LoadTexture(id, sizeof id, 2, 2, pixels.data(), 0, 0, 4);
            }
        },
        "GL_LoadTexture: numgltextures == MAX_GLTEXTURES");
}

TEST_F(TexMan, TextureInitTakesTheDriverMaximum) {
    // SetUp has finished by now, so only the second GL_TextureInit call sees this value.
    r.max_texture_size = 2048;
    GL_TextureInit();  // registering again changes nothing but the value
    EXPECT_EQ(gl_max_size.value, 2048);
    EXPECT_TRUE(Cmd_Exists("gl_texturemode"));
    EXPECT_TRUE(Cmd_Exists("resetTextures"));
}

// ---------------------------------------------------------------- scaling

std::vector<unsigned> Pixels1(const std::vector<int> &channel0) {
    std::vector<unsigned> v;
    for (int c : channel0) {
        const unsigned char p[4] = {(unsigned char)c, (unsigned char)c, (unsigned char)c, 255};
        unsigned u;
        memcpy(&u, p, 4);
        v.push_back(u);
    }
    return v;
}
// The low byte of the word is the first byte in memory on a little-endian machine, which is the
// red that Pixels1 stored.
std::vector<int> Channel0(const std::vector<unsigned> &v) {
    std::vector<int> out;
    for (unsigned u : v) out.push_back((int)(u & 0xFF));
    return out;
}

TEST(Resample, FixedPointStepsAndArithmeticShift) {
    struct Case {
        int inw, inh;
        std::vector<int> in;
        int outw, outh;
        std::vector<int> want;
    };
    // In the 2x2 case the rows are first widened to 0, 50, 100, 100 and 200, 120, 40, 40. The row
    // halfway between them is 100, 85, 70, 70, and the lower row then appears twice because it is
    // the last.
    const Case cases[] = {
        // Half steps; the last input pixel is copied.
        {2, 1, {0, 255}, 4, 1, {0, 127, 255, 255}},
        // A falling edge rounds down (arithmetic shift): 255 - 127.5 -> 127.
        {2, 1, {255, 0}, 4, 1, {255, 127, 0, 0}},
        // Halving takes every other pixel.
        {4, 1, {10, 20, 30, 40}, 2, 1, {10, 30}},
        // Same size copies.
        {3, 1, {5, 6, 7}, 3, 1, {5, 6, 7}},
        // Vertical mixing with the same rule, the last row copied.
        {1, 2, {0, 200}, 1, 4, {0, 100, 200, 200}},
        {1, 2, {255, 0}, 1, 4, {255, 127, 0, 0}},
        {2, 2, {0, 100, 200, 40}, 4, 4,
         {0, 50, 100, 100, 100, 85, 70, 70, 200, 120, 40, 40, 200, 120, 40, 40}},
    };
    for (const Case &c : cases) {
        std::vector<unsigned> out((size_t)c.outw * c.outh);
        GL_ResampleTexture(Pixels1(c.in).data(), c.inw, c.inh, out.data(), c.outw, c.outh);
        EXPECT_EQ(Channel0(out), c.want) << c.inw << "x" << c.inh << " -> " << c.outw << "x" << c.outh;
    }
}

// The same interpolation computed pixel by pixel, without cached rows.
unsigned char Reference(const std::vector<unsigned char> &in, int inw, int inh, int outw, int outh, int x, int y,
                        int c) {
    // Steps are 16.16 fixed point: 320 to 512 gives 40960, or 0.625 of an input pixel per output
    // pixel.
    const int64_t xstep = (int64_t)(inw * 65536.0 / outw), ystep = (int64_t)(inh * 65536.0 / outh);
    auto row = [&](int sy) {
        const int64_t pos = x * xstep;
        const int sx = (int)(pos >> 16), f = (int)(pos & 0xFFFF);
        const unsigned char *p = &in[((size_t)sy * inw + sx) * 4 + c];
        // p[4] is the same channel of the next pixel, read only when there is one; the last column
        // is copied. For a falling edge from 255 to 0 at half a step, -255 * 32768 >> 16 is -128,
        // and 255 - 128 gives 127.
        return sx < inw - 1 ? p[0] + (((p[4] - p[0]) * f) >> 16) : p[0];
    };
    const int64_t pos = y * ystep;
    const int sy = (int)(pos >> 16), f = (int)(pos & 0xFFFF);
    // The last row has no partner, so it is returned without mixing and row(sy + 1) is not
    // evaluated.
    if (sy >= inh - 1) return (unsigned char)row(sy);
    const int a = row(sy), b = row(sy + 1);
    // Width is mixed first and height second, each with its own shift. Swapping the two would
    // round differently and break the exact comparison.
    return (unsigned char)(a + (((b - a) * f) >> 16));
}

TEST(Resample, CachedRowsMatchAPixelByPixelComputation) {
    // The pairs cover enlarging, shrinking and both at once. 3x3 to 1024x1024 has hundreds of
    // output rows between the same two input rows, while 100x70 to 64x64 steps past some input
    // rows.
    const int sizes[][4] = {{37, 23, 64, 32}, {100, 70, 64, 64}, {5, 300, 8, 256}, {320, 200, 512, 256},
                            {3, 3, 1024, 1024}};
    std::mt19937 gen(42);
    for (auto &s : sizes) {
        const int inw = s[0], inh = s[1], outw = s[2], outh = s[3];
        std::vector<unsigned char> in((size_t)inw * inh * 4);
        for (auto &b : in) b = (unsigned char)gen();
        std::vector<unsigned> out((size_t)outw * outh);
        GL_ResampleTexture((const unsigned *)in.data(), inw, inh, out.data(), outw, outh);
        const unsigned char *o = (const unsigned char *)out.data();
        // Stops a broken run from flooding the log. The limit is tested per pixel and not per
        // channel, so a few more than five may be reported.
        int bad = 0;
        for (int y = 0; y < outh && bad < 5; y++)
            for (int x = 0; x < outw && bad < 5; x++)
                for (int c = 0; c < 4; c++)
                    if (o[((size_t)y * outw + x) * 4 + c] != Reference(in, inw, inh, outw, outh, x, y, c)) {
                        ADD_FAILURE() << inw << "x" << inh << " -> " << outw << "x" << outh << " at " << x << ","
                                      << y << " channel " << c;
                        bad++;
                    }
    }
}

TEST(Resample, ExtremeRatiosStayInsideTheImage) {
    // 65535 x 2 down to 1 x 1: the step needs more than 32 bits of position.
    std::vector<unsigned> in((size_t)65535 * 2, 0x01020304u), out(1);
    // The horizontal step is 65535 * 65536 = 4294901760, beyond a signed 32-bit integer. As all
    // input pixels are equal, mixing any of them must return the same value.
    GL_ResampleTexture(in.data(), 65535, 2, out.data(), 1, 1);
    EXPECT_EQ(out[0], 0x01020304u);
}

TEST(MipMap, MeansOfTwoByTwoBlocks) {
    // 4x2 -> 2x1; sums shift right by 2 (10 >> 2 = 2).
    std::vector<int> in = {1, 2, 100, 104, 3, 4, 200, 0};
    std::vector<unsigned> px = Pixels1(in);
    // The image is halved in place and the result is packed at the front, so only the first two
    // pixels count afterwards. The second block gives 100 + 104 + 200 + 0 = 404, and 404 >> 2 =
    // 101.
    GL_MipMap((unsigned char *)px.data(), 4, 2);
    px.resize(2);
    EXPECT_EQ(Channel0(px), (std::vector<int>{2, 101}));

    // A one-pixel-wide image halves its height only.
    px = Pixels1({10, 20, 30, 50});
    // With no second column, pairs in height are averaged: (10 + 20) / 2 = 15 and (30 + 50) / 2 =
    // 40.
    GL_MipMap((unsigned char *)px.data(), 1, 4);
    px.resize(2);
    EXPECT_EQ(Channel0(px), (std::vector<int>{15, 40}));
}

}  // namespace
