// Where text, centre prints, modal questions and console rows land on the 2-D screen,
// the picture file check and the player-colour translation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/console_draw.h"
#include "renderer/draw.h"
#include "renderer/draw_text.h"
#include "support/text_support.h"

namespace {

std::string Chars(const std::vector<draw_glyph_t> &g) {
    std::string s;
    for (const draw_glyph_t &c : g) s += (char)c.ch;
    return s;
}

std::vector<draw_glyph_t> Layout(const char *text, int count = 0, int size = 8, bool alt = false, int x = 0,
                                 int y = 0, int screen_w = 640, bool *complete = nullptr) {
    std::vector<draw_glyph_t> g;
    const bool ok = Draw_LayoutString(x, y, text, count, size, alt, screen_w, g);
    if (complete) *complete = ok;
    return g;
}

TEST(DrawString, ColourCodes) {
    // A text of the program: red, and the closing "&r" without two characters after it
    // ends the string.
    bool complete = true;
    auto g = Layout("&f9001 Multitexture Disabled\n\n &r", 0, 8, false, 0, 0, 640, &complete);
    EXPECT_FALSE(complete);
    EXPECT_EQ(Chars(g), "MultitextureDisabled\n\n");
    for (const draw_glyph_t &c : g) {
        EXPECT_FLOAT_EQ(c.r, 1);
        EXPECT_FLOAT_EQ(c.g, 0);
        EXPECT_FLOAT_EQ(c.b, 0);
    }
    // The code takes no space: "M" is at the start, the blank between the words advances.
    EXPECT_EQ(g[0].x, 0);
    EXPECT_EQ(g[12].x, 13 * 8);  // "D" after "Multitexture "

    // Green from "&f0900 ", back to white after "&r".
    g = Layout("&f0900 go&rab");
    ASSERT_EQ(Chars(g), "goab");
    EXPECT_FLOAT_EQ(g[0].r, 0);
    EXPECT_FLOAT_EQ(g[0].g, 1);
    EXPECT_FLOAT_EQ(g[1].g, 1);
    EXPECT_FLOAT_EQ(g[2].r, 1);
    EXPECT_EQ(g[2].x, 16);  // "&r" takes no space either

    // '&' followed by anything else is drawn.
    EXPECT_EQ(Chars(Layout("&x")), "&x");

    // Codes cut by the end of the text stop drawing at once.
    const struct {
        const char *text;
        const char *drawn;
    } cut[] = {{"ab&f900", "ab"}, {"ab&f9001 ", "ab"}, {"ab&r", "ab"}, {"ab&rc", "ab"}, {"ab&f9001 c", "abc"}};
    for (const auto &c : cut) {
        bool ok = true;
        auto gl = Layout(c.text, 0, 8, false, 0, 0, 640, &ok);
        EXPECT_EQ(Chars(gl), c.drawn) << c.text;
        EXPECT_EQ(ok, std::string(c.text) == "ab&f9001 c") << c.text;
    }
}

TEST(DrawString, CountAlternateScaleAndEdges) {
    EXPECT_EQ(Chars(Layout("abcdef", 3)), "abc");
    // A colour code uses up 7 of the count, "&r" 2.
    EXPECT_EQ(Chars(Layout("&f9001 abc", 9)), "ab");
    EXPECT_EQ(Chars(Layout("&rabc", 3)), "a");
    // Above the top edge nothing is drawn; at -7 it still is.
    EXPECT_TRUE(Layout("abc", 0, 8, false, 0, -8).empty());
    EXPECT_EQ(Layout("abc", 0, 8, false, 0, -7).size(), 3u);
    // The alternate half.
    auto g = Layout("A b", 0, 8, true);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].ch, 'A' | 128);
    EXPECT_EQ(g[1].ch, 'b' | 128);
    EXPECT_EQ(g[1].x, 16);
    // Scaled characters: 8 x max(size / 5, 1).
    const int sizes[][2] = {{0, 8}, {4, 8}, {5, 8}, {9, 8}, {10, 16}, {15, 24}, {23, 32}};
    for (const auto &s : sizes) EXPECT_EQ(Draw_ScaledCharSize(s[0]), s[1]) << s[0];
    g = Layout("ab", 0, 16);
    EXPECT_EQ(g[1].x, 16);
    EXPECT_EQ(g[1].size, 16);
    // Past screen width - 16 every further character steps down.
    g = Layout("abcd", 0, 8, false, 296, 10, 320);
    ASSERT_EQ(g.size(), 4u);
    const int expect[4][2] = {{296, 10}, {304, 10}, {312, 18}, {320, 26}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(g[i].x, expect[i][0]) << i;
        EXPECT_EQ(g[i].y, expect[i][1]) << i;
    }
}

std::vector<draw_glyph_t> Center(const char *text, double elapsed = 0.5, bool intermission = false,
                                 bool fade = false, int w = 640, int h = 480) {
    int lines = 1;
    for (const char *p = text; *p; p++) lines += *p == '\n';
    std::vector<draw_glyph_t> g;
    SCR_LayoutCenterPrint(text, lines, elapsed, intermission, fade, 8, w, h, g);
    return g;
}

TEST(CenterPrint, ModesTable) {
    const std::string longtext(100, 'o');
    const std::string olong = "/O" + longtext;
    const struct {
        const char *name;
        std::string text;
        int w, h;
        std::string drawn;  // characters drawn (blanks are not)
        int index;          // the character checked
        int x, y;
    } cases[] = {
        // Five lines start at 48, centred per line.
        {"five lines", "a\nbb\nc\nd\ne", 640, 480, "abbcde", 1, 312, 56},
        // Up to four lines start at 0.35 x height.
        {"two lines", "ab\ncd", 640, 480, "abcd", 2, 312, 176},
        {"two lines 320x200", "ab\ncd", 320, 200, "abcd", 0, 152, 70},
        // A line is cut at 40 characters.
        {"long line", std::string(50, 'x'), 640, 480, std::string(40, 'x'), 39, 160 + 39 * 8, 168},
        // "/N" with dx = dy = 5: the word starts at the centre.
        {"N centre", "/N55word", 640, 480, "word", 0, 320, 240},
        {"N corner", "/N12hi", 640, 480, "hi", 1, 64 + 8, 96},
        // "/Y": the coordinates exchanged.
        {"Y", "/Yabc", 640, 480, "abc", 0, 168, 300 + 16},
        {"D", "/Dab", 640, 480, "ab", 1, 36, 168 + 192},
        {"A", "/Aab", 640, 480, "ab", 1, 28, 360},
        {"H", "/Hab", 640, 480, "ab", 0, 20, 360},
        // "/O" wraps into rows of screen width / 8 - 16 characters, 12 pixels apart.
        {"O row 1", olong, 640, 480, longtext, 64, 4, 192 + 12},
        {"O row 0", olong, 640, 480, longtext, 63, 8 * 63 + 4, 192},
        // Any other letter after '/' is plain text, drawn whole.
        {"plain slash", "/xab", 640, 480, "/xab", 0, 304, 168},
        // Every line of a prefixed text loses its first two characters.
        {"second line", "/Aab\ncdef", 640, 480, "abef", 2, 20, 176 + 192},
    };
    for (const auto &c : cases) {
        auto g = Center(c.text.c_str());
        EXPECT_EQ(Chars(g), c.drawn) << c.name;
        ASSERT_LT((size_t)c.index, g.size()) << c.name;
        g = Center(c.text.c_str(), 0.5, false, false, c.w, c.h);
        EXPECT_EQ(g[c.index].x, c.x) << c.name;
        EXPECT_EQ(g[c.index].y, c.y) << c.name;
    }
}

TEST(CenterPrint, TypewriterAndFade) {
    // "/T": speed 8 x 0.5 s = 4, and the count runs to -1, so five characters show,
    // centred with the prefix counted in the line's length.
    auto g = Center("/Thello world", 0.5);
    EXPECT_EQ(Chars(g), "hello");
    EXPECT_EQ(g[0].x, (640 - 13 * 8) / 2 + 16);
    EXPECT_EQ(Chars(Center("/Thello world", 0)), "h");
    EXPECT_EQ(Chars(Center("/Thello world", 10)), "helloworld");
    // During an intermission every text types out.
    EXPECT_EQ(Chars(Center("plain", 0.25, true)), "pla");
    EXPECT_EQ(Chars(Center("plain", 0.25, false)), "plain");
    // A clock behind the start shows nothing.
    EXPECT_TRUE(Center("/Thello", -1).empty());

    const struct {
        double t;
        bool intermission, fade;
        float alpha;
    } fades[] = {{0.25, false, true, 0.25f}, {0.75, false, true, 0.75f}, {1.5, false, true, 0.5f},
                 {1.9, false, true, 0.1f},   {3.0, false, true, 0.0f},   {0.25, false, false, 1.0f},
                 {0.25, true, true, 1.0f}};
    for (const auto &f : fades) {
        auto fg = Center("abcdefghijklmnopqrstuvwxyzabcdefghijklm", f.t, f.intermission, f.fade);
        ASSERT_FALSE(fg.empty());
        EXPECT_NEAR(fg[0].a, f.alpha, 1e-5) << f.t;
    }
}

TEST(ModalMessage, LinesAreCentredAndEmptyLinesOnlyMoveDown) {
    std::vector<modal_line_t> lines;
    const char *text = "Are you sure?\n\ny/n";
    SCR_LayoutModalMessage(text, 640, 480, lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].x, (640 - 13 * 8) / 2);
    EXPECT_EQ(lines[0].y, 168);
    EXPECT_EQ(lines[0].length, 13);
    EXPECT_EQ(std::string(text + lines[1].start, lines[1].length), "y/n");
    EXPECT_EQ(lines[1].y, 184);
    lines.clear();
    SCR_LayoutModalMessage(std::string(60, 'q').c_str(), 320, 200, lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].length, 40);
    EXPECT_EQ(lines[0].x, 0);
}

TEST(PictureFile, SizeMustFitTheFile) {
    auto pic = [](int32_t w, int32_t h, size_t pixels) {
        std::vector<unsigned char> d(8 + pixels, 7);
        std::memcpy(&d[0], &w, 4);  // little-endian host
        std::memcpy(&d[4], &h, 4);
        return d;
    };
    const struct {
        const char *name;
        std::vector<unsigned char> data;
        bool ok;
    } cases[] = {
        {"exact", pic(4, 3, 12), true},
        {"longer file", pic(4, 3, 20), true},
        {"one pixel short", pic(4, 3, 11), false},
        {"no pixels", pic(1, 1, 0), false},
        {"zero width", pic(0, 3, 12), false},
        {"negative height", pic(4, -3, 12), false},
        {"product overflows", pic(0x10000, 0x10000, 16), false},
        {"huge", pic(0x7fffffff, 0x7fffffff, 16), false},
        {"header cut", std::vector<unsigned char>{1, 0, 0}, false},
    };
    for (const auto &c : cases) {
        int w = -1, h = -1;
        EXPECT_EQ(Draw_CheckPicFile(c.data.data(), (int)c.data.size(), &w, &h), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(w, 4);
            EXPECT_EQ(h, 3);
        }
    }
    // The generated game's picture and its broken fixtures.
    const std::string root = MIRADORE_GAME_ROOT;
    const struct {
        std::string path;
        bool ok;
    } files[] = {{root + "/zv1/gfx/conback.lmp", true},
                 {root + "/fixtures/lmp/zv1/gfx/truncated.lmp", false},
                 {root + "/fixtures/lmp/zv1/gfx/oversized.lmp", false},
                 {root + "/fixtures/lmp/zv1/gfx/tiny.lmp", false}};
    for (const auto &f : files) {
        const std::string bytes = text_test::ReadFile(f.path);
        ASSERT_FALSE(bytes.empty()) << f.path;
        int w, h;
        EXPECT_EQ(Draw_CheckPicFile((const unsigned char *)bytes.data(), (int)bytes.size(), &w, &h), f.ok) << f.path;
    }
}

TEST(PlayerPicture, TranslationSamplesItsOwnSize) {
    // A 3 x 5 picture (sizes that do not divide 64) of distinct indices and one
    // transparent pixel; the translation moves every index up by 16.
    const int w = 3, h = 5;
    unsigned char pixels[w * h];
    for (int i = 0; i < w * h; i++) pixels[i] = (unsigned char)(i + 1);
    pixels[4] = 255;
    unsigned char translation[256];
    for (int i = 0; i < 256; i++) translation[i] = (unsigned char)((i + 16) & 255);
    unsigned int palette[256];
    for (int i = 0; i < 256; i++) palette[i] = 0xff000000u | (unsigned)i;
    std::vector<unsigned int> out(64 * 64);
    Draw_TranslatePlayerPixels(pixels, w, h, translation, palette, out.data());
    for (int r = 0; r < 64; r++)
        for (int c = 0; c < 64; c++) {
            const unsigned char i = pixels[((r * h) >> 6) * w + ((c * w) >> 6)];
            const unsigned int want = i == 255 ? 0x000000ffu : palette[translation[i]];
            ASSERT_EQ(out[r * 64 + c], want) << r << "," << c;
        }
    EXPECT_EQ(out[0], palette[17]);
    EXPECT_EQ(out[63 * 64 + 63], palette[15 + 16]);
}

TEST(ConsoleText, LineCodesAndPositions) {
    std::vector<draw_glyph_t> g;
    con_colour_t colour;
    // A red x: the code's seven characters take no space.
    Con_LayoutLine("&f9001 x  ", 10, 24, colour, g);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].ch, 'x');
    EXPECT_EQ(g[0].x, 8);
    EXPECT_EQ(g[0].y, 24);
    EXPECT_FLOAT_EQ(g[0].r, 1);
    EXPECT_FLOAT_EQ(g[0].g, 0);
    // The colour carries to the next line; "&r" and one more character reset it unseen.
    g.clear();
    Con_LayoutLine("a&r b", 5, 32, colour, g);
    ASSERT_EQ(Chars(g), "ab");
    EXPECT_FLOAT_EQ(g[0].g, 0);
    EXPECT_FLOAT_EQ(g[1].g, 1);
    EXPECT_EQ(g[1].x, 16);
    // A code cut by the line's end is text; alternate characters are kept.
    g.clear();
    colour = con_colour_t{};
    Con_LayoutLine("ab&f90\xc1", 7, 0, colour, g);
    EXPECT_EQ(Chars(g), "ab&f90\xc1");
    EXPECT_FLOAT_EQ(g[2].g, 1);
    g.clear();
    Con_LayoutLine("a&r", 3, 0, colour, g);
    EXPECT_EQ(Chars(g), "a&r");
}

TEST(ConsoleText, RowsAndScrollBack) {
    std::vector<con_row_t> rows;
    Con_LayoutRows(480, 100, 0, rows);
    ASSERT_EQ(rows.size(), 58u);  // (480 - 16) / 8
    EXPECT_EQ(rows.front().line, 43);
    EXPECT_EQ(rows.front().y, 0);
    EXPECT_EQ(rows.back().line, 100);
    EXPECT_EQ(rows.back().y, 456);
    rows.clear();
    // Scrolled back: two rows fewer (room for the marks), each showing line - backscroll.
    Con_LayoutRows(100, 20, 5, rows);
    ASSERT_EQ(rows.size(), 8u);  // 10 rows, 2 reserved
    EXPECT_EQ(rows.front().y, 4);  // 100 modulo 8
    EXPECT_EQ(rows.front().line, 11 - 5);
    EXPECT_EQ(rows.back().line, 18 - 5);
    rows.clear();
    Con_LayoutRows(100, 3, 2, rows);
    EXPECT_EQ(rows.front().line, 0);  // clamped at the first line
    rows.clear();
    Con_LayoutRows(0, 3, 0, rows);
    EXPECT_TRUE(rows.empty());
    EXPECT_STREQ(Con_ChatPrompt(2, 0), "say:");
    EXPECT_STREQ(Con_ChatPrompt(2, 1), "say_team:");
    EXPECT_STREQ(Con_ChatPrompt(4, 1), "] ");
}

}  // namespace
