// OpenGL start-up choices that do not need a context: multitexture, gamma, the
// palette table and the processor clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "renderer/gl_vid.h"
#include "renderer/vid.h"

namespace {

// Calls the renderer's start-up helpers directly and checks what they return and the globals they
// leave behind. FakeLookup plays the driver's function lookup: it returns the address of
// g_fake_proc for any name, or null while g_procs_missing is set. That address belongs to an int,
// so it may be compared with null but must not be called. The renderer's globals outlive each
// call, so the order of the multitexture rows matters to what they prove.
int g_fake_proc;
bool g_procs_missing;
void *FakeLookup(const char *) { return g_procs_missing ? nullptr : &g_fake_proc; }

}  // namespace

TEST(VideoGL, MultitextureChoiceFromExtensionString) {
    struct Case {
        const char *name;
        std::string ext;
        bool nomtex, missing;
        const char *line;
        int enabled;
        unsigned unit0;
    };
    // These lines are compared byte for byte, and the blanks, line breaks and closing &r are not
    // in the same order in all of them.
    const std::string arb = "&f9001 GL_ARB_multitexture enabled &r \n\n";
    const std::string sgis = "&f9001 GL_SGIS_multitexture enabled\n\n &r";
    const std::string none = "\n&f9001 Multitexture Not Found\n &r";
    const std::string off = "&f9001 Multitexture Disabled\n\n &r";
    // The name comes after 200000 other characters, so a search through a shortened copy of the
    // string would miss it.
    const std::string huge = std::string(200000, 'x') + " GL_ARB_multitexture ";
    const Case cases[] = {
        {"ARB", "GL_EXT_abgr GL_ARB_multitexture GL_EXT_bgra ", false, false, arb.c_str(), 1,
         0x84C0},
        {"SGIS", "GL_SGIS_multitexture GL_EXT_abgr ", false, false, sgis.c_str(), 1, 0x835E},
        {"ARB preferred", "GL_SGIS_multitexture GL_ARB_multitexture ", false, false, arb.c_str(),
         1, 0x84C0},
        // The last word without its trailing blank does not count.
        {"ARB last word", "GL_SGIS_multitexture GL_ARB_multitexture", false, false,
         sgis.c_str(), 1, 0x835E},
        {"ARB last word only", "GL_EXT_abgr GL_ARB_multitexture", false, false, none.c_str(), 0,
         0},
        {"-nomtex", "GL_ARB_multitexture ", true, false, off.c_str(), 0, 0},
        {"advertised, not callable", "GL_ARB_multitexture ", false, true, none.c_str(), 0, 0},
        {"very long string", huge, false, false, arb.c_str(), 1, 0x84C0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_procs_missing = c.missing;
        // Cleared so that a unit left by the previous row cannot pass for this row's result.
        target_texture0 = 0;
        EXPECT_EQ(std::string(GL_ChooseMultitexture(c.ext.c_str(), c.nomtex, FakeLookup)),
                  c.line);
        EXPECT_EQ(mtex_enabled, c.enabled);
        if (c.enabled) {
            EXPECT_EQ(target_texture0, c.unit0);
            EXPECT_EQ(target_texture1, c.unit0 + 1);
            EXPECT_NE(gl_select_texture, nullptr);
            EXPECT_NE(gl_mtexcoord, nullptr);
        } else {
            // Earlier rows have set this pointer, so a row without multitexture passes only if the
            // call clears it again.
            EXPECT_EQ(gl_select_texture, nullptr);
        }
    }
    // A driver without an extension string (core profile) is no crash.
    EXPECT_EQ(std::string(GL_ChooseMultitexture(nullptr, false, FakeLookup)), none);
    // The last row left this at 1 and the lookup still succeeds, so the 0 comes from the missing
    // string alone.
    EXPECT_EQ(mtex_enabled, 0);
}

// The expected values follow ((b + 1) / 256)^gamma * 256, cut to a whole number and held within 0
// to 255.
TEST(VideoGL, GammaOnThePaletteBytes) {
    unsigned char pal[768];
    for (int i = 0; i < 768; i++) pal[i] = static_cast<unsigned char>(i % 256);
    unsigned char g1[768], half[768], two[768], wild[768];
    std::memcpy(g1, pal, 768);
    std::memcpy(half, pal, 768);
    std::memcpy(two, pal, 768);
    VID_GammaCorrect(g1, 1.0);
    VID_GammaCorrect(half, 0.5);
    VID_GammaCorrect(two, 2.0);
    for (int i = 0; i < 768; i++) {
        const int b = pal[i];
        // Byte 255 would become 256, which does not fit in a byte, so it stays at 255.
        ASSERT_EQ(g1[i], b == 255 ? 255 : b + 1) << i;  // gamma 1 lifts by one
        ASSERT_GE(half[i], g1[i]) << i;                 // 0.5 brightens
        ASSERT_LE(two[i], g1[i]) << i;                  // 2 darkens
    }
    EXPECT_EQ(two[0], 0);     // (1/256)^2 * 256 truncates to 0
    EXPECT_EQ(half[63], 128);  // (64/256)^0.5 * 256
    // Nonsense values saturate instead of casting out-of-range doubles.
    struct Wild {
        double gamma;
        int dark, bright;  // results for bytes 0 and 254
    };
    // Gamma 0 turns each byte into 1 * 256, which is capped at 255. The huge exponents drive the
    // power to 0 or to infinity, and a NaN has to end as 0. Byte 255 is not used here because its
    // base is exactly 1, which no exponent changes.
    for (const Wild &c : {Wild{0.0, 255, 255}, Wild{1e300, 0, 0}, Wild{-1e300, 255, 255},
                          Wild{__builtin_nan(""), 0, 0}}) {
        std::memcpy(wild, pal, 768);
        VID_GammaCorrect(wild, c.gamma);
        EXPECT_EQ(wild[0], c.dark) << c.gamma;
        EXPECT_EQ(wild[254], c.bright) << c.gamma;
    }
}

TEST(VideoGL, PaletteTableEndsInTransparentBlack) {
    unsigned char pal[768];
    // The product wraps at 256. Neighbouring bytes differ by 7, so swapped colour channels would
    // show.
    for (int i = 0; i < 768; i++) pal[i] = static_cast<unsigned char>(i * 7);
    VID_SetPalette(pal);
    for (int i = 0; i < 255; i++) {
        unsigned char rgba[4];
        // Copying the entry out as bytes checks its order in memory, red first, whatever the byte
        // order of the machine.
        std::memcpy(rgba, &palette_rgba[i], 4);
        ASSERT_EQ(rgba[0], pal[3 * i]) << i;
        ASSERT_EQ(rgba[1], pal[3 * i + 1]) << i;
        ASSERT_EQ(rgba[2], pal[3 * i + 2]) << i;
        ASSERT_EQ(rgba[3], 255) << i;
    }
    // The source bytes for this entry are 235, 242 and 249, so the zero shows that they are
    // ignored.
    EXPECT_EQ(palette_rgba[255], 0u);
}

TEST(VideoGL, ClockSpeedNeverDividesByZero) {
    // The reference counter did not move (loop optimised away, or too coarse a clock).
    EXPECT_EQ(Sys_CPUSpeedMHz(123456, 1000000000ull, 0), 0);
    EXPECT_EQ(Sys_CPUSpeedMHz(0, 1000000000ull, 0), 0);
    // 3000000000 cycles while a 1 GHz reference counts 1000000000 ticks, which is one second, make
    // 3000 MHz.
    EXPECT_EQ(Sys_CPUSpeedMHz(3000000000ull, 1000000000ull, 1000000000ull), 3000);
    // Large differences do not overflow the product.
    EXPECT_EQ(Sys_CPUSpeedMHz(1000000000000ull, 1000000000ull, 1000000000ull), 1000000);
    // The reference may run at another rate: 3579545 ticks at 3579545 Hz are again one second.
    EXPECT_EQ(Sys_CPUSpeedMHz(2400000000ull, 3579545ull, 3579545ull), 2400);
}
