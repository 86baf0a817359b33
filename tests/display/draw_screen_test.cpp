// 2-D drawing on a real window: pictures, fills, tiles, the character set, coloured
// text, the centre print and the console background, read back from the frame and
// compared with what the generated pictures say should be there.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "client/client.h"
#include "client/keys.h"
#include "core/cvar.h"
#include "core/host.h"
#include "renderer/draw.h"
#include "renderer/draw_text.h"
#include "renderer/vid.h"
#include "support/draw_support.h"
#include "tools/lib/charset.h"
#include "tools/lib/gamedata.h"
#include "tools/lib/palette.h"

using namespace draw_test;

namespace {

const content::Picture &GamePicture(const std::string &name) {
    static std::vector<content::Picture> all;
    if (all.empty()) {
        all = content::lmp_pictures();
        for (const auto &p : content::wad_pictures()) all.push_back(p);
    }
    for (const auto &p : all)
        if (p.name == name) return p;
    static content::Picture none;
    ADD_FAILURE() << "no generated picture " << name;
    return none;
}

// Compares a drawn picture with its pixels: every pixel whose 3 x 3 neighbourhood in
// the picture is one colour (filtering cannot blur it) must show that colour, or black
// where it is transparent. Returns the share of such pixels that differ.
double PictureMismatch(const Frame &f, int x0, int y0, const content::Picture &p, int tolerance = 12) {
    int checked = 0, wrong = 0;
    for (int y = 1; y + 1 < p.height; y++)
        for (int x = 1; x + 1 < p.width; x++) {
            const uint8_t c = p.pixels[(size_t)y * p.width + x];
            bool flat = true;
            for (int dy = -1; dy <= 1 && flat; dy++)
                for (int dx = -1; dx <= 1; dx++)
                    if (p.pixels[(size_t)(y + dy) * p.width + x + dx] != c) flat = false;
            if (!flat) continue;
            const Rgb want = c == 255 ? Rgb{0, 0, 0} : PaletteColour(c);
            checked++;
            if (Diff(f.at(x0 + x, y0 + y), want) > tolerance) wrong++;
        }
    return checked ? (double)wrong / checked : 1.0;
}

bool Lit(Rgb c) { return c.r + c.g + c.b > 60; }

// The bounding box of lit pixels.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
Box LitBox(const Frame &f) {
    Box b;
    for (int y = 0; y < f.height; y++)
        for (int x = 0; x < f.width; x++)
            if (Lit(f.at(x, y))) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

// Checks the 8 x 8 cell at (x, y) against character c of the generated set, with the
// colour (r, g, b) modulating it and black behind it.
int GlyphMismatches(const Frame &f, int x, int y, int c, float r = 1, float g = 1, float b = 1) {
    static const content::Bytes charset = content::make_charset();
    int wrong = 0;
    for (int py = 0; py < 8; py++)
        for (int px = 0; px < 8; px++) {
            const uint8_t i = charset[(size_t)((c >> 4) * 8 + py) * 128 + (c & 15) * 8 + px];
            Rgb want{0, 0, 0};
            if (i != 0) {
                const Rgb t = PaletteColour(i);
                want = {(int)(t.r * r + 0.5f), (int)(t.g * g + 0.5f), (int)(t.b * b + 0.5f)};
            }
            if (Diff(f.at(x + px, y + py), want) > 3) wrong++;
        }
    return wrong;
}

#define START_HOST() ASSERT_TRUE(StartHost()) << "the engine did not start"

TEST(DrawScreen, PictureAtPositionAndTransparency) {
    START_HOST();
    pic_t *pic = Draw_CachePic("gfx/mainmenu.lmp");
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->width, 240);
    EXPECT_EQ(pic->height, 100);
    EXPECT_EQ(Draw_CachePic("gfx/mainmenu.lmp"), pic);  // found again, not loaded again
    BeginFrame();
    Draw_Pic(37, 21, pic);
    const Frame f = ReadBack();
    EXPECT_LT(PictureMismatch(f, 37, 21, GamePicture("gfx/mainmenu.lmp")), 0.01);
    // Nothing outside it.
    EXPECT_FALSE(Lit(f.at(36, 60)));
    EXPECT_FALSE(Lit(f.at(37 + 241, 60)));
    EXPECT_FALSE(Lit(f.at(100, 21 + 101)));
}

TEST(DrawScreen, FillFadeAndAlphaPicture) {
    START_HOST();
    BeginFrame();
    Draw_Fill(100, 50, 40, 30, content::colour::red + 4);
    Draw_Fill(300, 50, 40, 30, content::colour::white);
    Frame f = ReadBack();
    EXPECT_LE(Diff(f.at(100, 50), PaletteColour(content::colour::red + 4)), 1);
    EXPECT_LE(Diff(f.at(139, 79), PaletteColour(content::colour::red + 4)), 1);
    EXPECT_FALSE(Lit(f.at(99, 50)));
    EXPECT_FALSE(Lit(f.at(140, 50)));
    EXPECT_FALSE(Lit(f.at(100, 80)));
    // The fade leaves a quarter of the colour everywhere.
    Draw_FadeScreen();
    f = ReadBack();
    const Rgb white = PaletteColour(content::colour::white);
    const Rgb faded = f.at(310, 60);
    EXPECT_NEAR(faded.r, white.r / 4, 3);
    EXPECT_NEAR(faded.g, white.g / 4, 3);
    // A picture drawn with alpha 0.5 shows half its colour over black, and drawing
    // goes on in white and with the replacing environment.
    pic_t *tile = Draw_WadPicture("backtile");
    BeginFrame();
    Draw_AlphaPic(0, 0, tile, 0.5f);
    Draw_Pic(100, 0, tile);
    f = ReadBack();
    const Rgb full = f.at(100 + 3, 3), half = f.at(3, 3);
    EXPECT_NEAR(half.r, full.r / 2, 3);
    EXPECT_NEAR(half.g, full.g / 2, 3);
    EXPECT_LE(Diff(full, PaletteColour(GamePicture("backtile").pixels[3 * 64 + 3])), 2);
}

TEST(DrawScreen, TileClearRepeatsInScreenSpace) {
    START_HOST();
    BeginFrame();
    Draw_TileClear(32, 16, 100, 70);
    const Frame f = ReadBack();
    const content::Picture &tile = GamePicture("backtile");
    int wrong = 0;
    for (int y = 16; y < 86; y++)
        for (int x = 32; x < 132; x++) {
            const uint8_t c = tile.pixels[(size_t)(y % 64) * 64 + (x % 64)];
            if (Diff(f.at(x, y), PaletteColour(c)) > 8) wrong++;
        }
    EXPECT_LT(wrong, 100 * 70 / 50) << "the tile must start in its middle at x = 32";
    EXPECT_FALSE(Lit(f.at(31, 20)));
}

TEST(DrawScreen, CharacterSetGlyphsAndColourCodes) {
    START_HOST();
    BeginFrame();
    const int chars[] = {'A', 'g', '#', '0', 29, 30, 31, 10, 'A' | 128, 'z' | 128};
    for (int i = 0; i < 10; i++) Draw_Character(16 + 16 * i, 40, chars[i]);
    Draw_Character(16, -8, 'A');  // above the top edge: nothing
    Draw_ColorString(16, 100, "&f9001 AB&r C", 0);
    Draw_AltString(16, 120, "Hi", 0);
    Draw_ScaledString(16, 140, "W", 0, 10);  // 16 x 16
    const Frame f = ReadBack();
    for (int i = 0; i < 10; i++) EXPECT_EQ(GlyphMismatches(f, 16 + 16 * i, 40, chars[i]), 0) << "char " << chars[i];
    EXPECT_EQ(GlyphMismatches(f, 16, 100, 'A', 1, 0, 0), 0);
    EXPECT_EQ(GlyphMismatches(f, 24, 100, 'B', 1, 0, 0), 0);
    EXPECT_EQ(GlyphMismatches(f, 40, 100, 'C'), 0);  // "&r" and a blank: 'C' two cells on
    EXPECT_EQ(GlyphMismatches(f, 16, 120, 'H' | 128), 0);
    EXPECT_EQ(GlyphMismatches(f, 24, 120, 'i' | 128), 0);
    // The scaled 'W' covers 16 x 16 pixels.
    int lit = 0;
    for (int y = 140; y < 156; y++)
        for (int x = 16; x < 32; x++) lit += Lit(f.at(x, y));
    EXPECT_GT(lit, 40);
    for (int x = 0; x < 640; x++) EXPECT_FALSE(Lit(f.at(x, 0))) << x;
}

TEST(DrawScreen, CenterPrintPositions) {
    START_HOST();
    key_dest = key_game;
    cl.intermission = 0;
    const struct {
        const char *text;
        int x0, y0;  // where the text's first cell starts (-1: not checked)
    } cases[] = {
        {"one\ntwo\nthree\nfour\nfive", -1, 48},
        {"WW\nWW", (640 - 16) / 2, 168},  // 0.35 x 480
        {"/N55WORD", 320, 240},
    };
    for (const auto &c : cases) {
        SCR_CenterPrint(c.text);
        host_frametime = 0;
        centertime_off = 2;
        cl.time = centertime_start + 0.5;
        BeginFrame();
        SCR_UpdateCenterPrint();
        const Box b = LitBox(ReadBack());
        ASSERT_GE(b.x1, 0) << c.text;
        EXPECT_GE(b.y0, c.y0) << c.text;
        EXPECT_LT(b.y0, c.y0 + 8) << c.text;
        if (c.x0 >= 0) {
            EXPECT_GE(b.x0, c.x0) << c.text;
            EXPECT_LT(b.x0, c.x0 + 8) << c.text;
        }
    }
    // Gone once its time is up, and not drawn while the console has the keys.
    SCR_CenterPrint("gone");
    centertime_off = 0.01f;
    host_frametime = 0.1;
    BeginFrame();
    SCR_UpdateCenterPrint();
    EXPECT_LT(LitBox(ReadBack()).x1, 0);
    SCR_CenterPrint("console");
    key_dest = key_console;
    host_frametime = 0;
    BeginFrame();
    SCR_UpdateCenterPrint();
    EXPECT_LT(LitBox(ReadBack()).x1, 0);
    key_dest = key_game;
}

TEST(DrawScreen, ConsoleBackgroundAndVersionText) {
    START_HOST();
    BeginFrame();
    Draw_ConsoleBackground(480);
    Frame f = ReadBack();
    const std::string version = Draw_VersionText();
    ASSERT_EQ(version, "VuoK 02:09:20 Oct 17 2002");
    const int vx = 640 - 8 * (int)version.size() - 8, vy = 480 - 16;
    // The glyphs' lit pixels show the character set's colour over the background.
    static const content::Bytes charset = content::make_charset();
    int checked = 0, wrong = 0;
    for (size_t k = 0; k < version.size(); k++) {
        const int c = (unsigned char)version[k];
        for (int py = 0; py < 8; py++)
            for (int px = 0; px < 8; px++) {
                const uint8_t i = charset[(size_t)((c >> 4) * 8 + py) * 128 + (c & 15) * 8 + px];
                if (!i) continue;
                checked++;
                if (Diff(f.at(vx + 8 * (int)k + px, vy + py), PaletteColour(i)) > 3) wrong++;
            }
    }
    EXPECT_GT(checked, 100);
    EXPECT_EQ(wrong, 0);

    // A half-height console ends at line 240, the text 16 pixels above its end, and
    // with con_alpha 0.5 the background is half as bright.
    Cvar_Get("con_alpha", "0", 0);
    BeginFrame();
    Draw_ConsoleBackground(240);
    const Frame opaque = ReadBack();
    const Box drawn = LitBox(opaque);
    EXPECT_GT(drawn.y1, 230);
    EXPECT_LT(drawn.y1, 240);
    Cvar_Set("con_alpha", "0.5");
    BeginFrame();
    Draw_ConsoleBackground(240);
    const Frame half = ReadBack();
    const Rgb o = opaque.at(200, 120), h = half.at(200, 120);
    EXPECT_NEAR(h.r, o.r / 2, 3);
    EXPECT_NEAR(h.g, o.g / 2, 3);
    EXPECT_NEAR(h.b, o.b / 2, 3);
}

TEST(DrawScreen, TranslatedPlayerPicture) {
    START_HOST();
    pic_t *menu = Draw_CachePic("gfx/mainmenu.lmp");
    unsigned char translation[256];
    for (int i = 0; i < 256; i++) translation[i] = (unsigned char)i;
    for (int i = 0; i < 16; i++) translation[16 + i] = (unsigned char)(content::colour::red - 12 + i);

    // Before the player picture was cached there is nothing to translate: the picture
    // is drawn as it is.
    BeginFrame();
    Draw_TranslatedPic(37, 21, menu, translation);
    EXPECT_LT(PictureMismatch(ReadBack(), 37, 21, GamePicture("gfx/mainmenu.lmp")), 0.01);

    pic_t *player = Draw_CachePic("gfx/menuplyr.lmp");
    ASSERT_EQ(player->width, 48);
    ASSERT_EQ(player->height, 56);
    BeginFrame();
    Draw_TranslatedPic(0, 0, player, translation);
    // A picture of another size takes its own size; the player's pixels are sampled by theirs.
    Draw_TranslatedPic(100, 0, menu, translation);
    const Frame f = ReadBack();
    const content::Picture &src = GamePicture("gfx/menuplyr.lmp");
    // The middle of the shirt (rows 15-33, columns 12-35) shows translated colours.
    const int sx = 24, sy = 24;
    const uint8_t shirt = src.pixels[(size_t)sy * 48 + sx];
    ASSERT_GE(shirt, 16);
    ASSERT_LT(shirt, 32);
    EXPECT_LE(Diff(f.at(sx, sy), PaletteColour(translation[shirt])), 24);
    EXPECT_GT(Diff(f.at(sx, sy), PaletteColour(shirt)), 24);
    EXPECT_FALSE(Lit(f.at(2, 2)));  // transparent corner
    // The second copy spans 240 x 100.
    const Box b = LitBox(f);
    EXPECT_GT(b.x1, 100 + 200);
    EXPECT_LE(b.x1, 100 + 240);
    EXPECT_GT(b.y1, 80);
    EXPECT_LE(b.y1, 100);
}

TEST(DrawScreen, MapShotScreenShowsShotAndNamePlate) {
    START_HOST();
    Cvar_Get("mapshots", "0", 0);
    BeginFrame();
    Draw_Fill(0, 0, 640, 480, content::colour::white);
    Draw_MapShotScreen();  // off: nothing changes
    EXPECT_LE(Diff(ReadBack().at(5, 5), PaletteColour(content::colour::white)), 1);
    Cvar_Set("mapshots", "1");
    ASSERT_NE(mapshot_texture, 0);
    ASSERT_NE(mapshot_name_texture, 0);
    BeginFrame();
    Draw_MapShotScreen();
    const Frame both = ReadBack();
    const int name = mapshot_name_texture;
    mapshot_name_texture = 0;
    BeginFrame();
    Draw_MapShotScreen();
    const Frame shot_only = ReadBack();
    mapshot_name_texture = name;
    // The plate lies from (192, 48) to (448, 176), over the shot.
    int differ_in = 0, differ_out = 0;
    for (int y = 0; y < 480; y += 4)
        for (int x = 0; x < 640; x += 4) {
            const bool inside = x >= 192 && x < 448 && y >= 48 && y < 176;
            if (Diff(both.at(x, y), shot_only.at(x, y)) > 8) (inside ? differ_in : differ_out)++;
        }
    EXPECT_GT(differ_in, 64 * 32 / 4);
    EXPECT_EQ(differ_out, 0);
    EXPECT_GE(LitBox(shot_only).x1, 0);
}

TEST(DrawScreen, DiscDrawnIntoTheFrontBuffer) {
    START_HOST();
    glDrawBuffer(GL_FRONT);
    BeginFrame();
    glDrawBuffer(GL_BACK);
    BeginFrame();
    Draw_BeginDisc();
    glFinish();
    // The back buffer is untouched; the front one shows the disc at the top right.
    EXPECT_LT(LitBox(ReadBack()).x1, 0);
    std::vector<uint8_t> px(24 * 24 * 3);
    glReadBuffer(GL_FRONT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(640 - 24, 480 - 24, 24, 24, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    glReadBuffer(GL_BACK);
    int lit = 0;
    for (size_t i = 0; i < px.size(); i += 3) lit += px[i] + px[i + 1] + px[i + 2] > 60;
    EXPECT_GT(lit, 100);
}

}  // namespace

namespace {

// True-colour images in gfx/wad and gfx replace the WAD pictures, the character set and
// the console background.
TEST(DrawScreen, ExternalImagesReplaceWadPicturesCharsetAndConback) {
    ASSERT_TRUE(StartHost({}, std::string(MIRADORE_GAME_ROOT) + "/fixtures/external_pics"));
    BeginFrame();
    Draw_TileClear(0, 0, 64, 64);
    Draw_Character(100, 10, 'A');
    Frame f = ReadBack();
    EXPECT_LE(Diff(f.at(10, 10), Rgb{0, 255, 0}), 2);
    EXPECT_LE(Diff(f.at(63, 63), Rgb{0, 255, 0}), 2);
    int green = 0, other = 0;
    for (int y = 10; y < 18; y++)
        for (int x = 100; x < 108; x++) {
            const Rgb c = f.at(x, y);
            if (!Lit(c)) continue;
            (Diff(c, Rgb{0, 255, 0}) <= 2 ? green : other)++;
        }
    EXPECT_GT(green, 8);
    EXPECT_EQ(other, 0);
    BeginFrame();
    Draw_ConsoleBackground(480);
    f = ReadBack();
    EXPECT_LE(Diff(f.at(200, 200), Rgb{0, 160, 0}), 2);
}

}  // namespace

#include "core/console.h"
#include "core/console_draw.h"
#include "support/video_support.h"
#include "tools/lib/image.h"

namespace {

// The console's rows end just above the input line, the notify lines show the recent
// prints from the top, and the chat line has its prompt.
TEST(DrawScreen, ConsoleRowsNotifyLinesAndInput) {
    START_HOST();
    realtime = 100.0;  // the cursor blink is off at a whole second
    Cvar_Get("con_alpha", "0.001", 0);  // a background too faint to see, so glyphs stand on black
    Con_Printf("DELTA\nCHARLIE\nALPHA\nBRAVO\n");
    key_dest = key_console;
    std::strcpy(edit_history[edit_line_index], "]abc");
    edit_cursor = 4;
    BeginFrame();
    Con_DrawConsole(480, true);
    Frame f = ReadBack();
    // 58 rows from y = 0: "BRAVO" (the current line) on the last, at 456.
    EXPECT_EQ(GlyphMismatches(f, 8, 448, 'A'), 0);
    EXPECT_EQ(GlyphMismatches(f, 8, 456, 'B'), 0);
    EXPECT_EQ(GlyphMismatches(f, 16, 456, 'R'), 0);
    EXPECT_EQ(Con_VisibleLines(), 480);
    // The input line at 464 (visible lines - 16).
    EXPECT_EQ(GlyphMismatches(f, 8, 464, ']'), 0);
    EXPECT_EQ(GlyphMismatches(f, 16, 464, 'a'), 0);
    EXPECT_EQ(GlyphMismatches(f, 32, 464, 'c'), 0);

    // Scrolled back by one: two rows fewer, the marks in the row above the input line.
    Con_SetBackScroll(1);
    BeginFrame();
    Con_DrawConsole(480, false);
    f = ReadBack();
    EXPECT_EQ(GlyphMismatches(f, 8, 440, 'D'), 0);  // the last row shows current - 2 - 1
    EXPECT_EQ(GlyphMismatches(f, 8, 448, ' '), 0);
    EXPECT_EQ(GlyphMismatches(f, 8, 456, '^'), 0);
    EXPECT_EQ(GlyphMismatches(f, 40, 456, '^'), 0);
    EXPECT_EQ(GlyphMismatches(f, 16, 456, ' '), 0);
    EXPECT_EQ(GlyphMismatches(f, 8, 464, ' '), 0);  // no input line asked for
    Con_SetBackScroll(0);

    // Notify lines: the prints of the last seconds from the top, then the chat prompt.
    Con_ClearNotify();
    Con_Printf("one\ntwo\n");
    realtime = 101.0;
    key_dest = key_message;
    chat_to_team = 1;
    std::strcpy(chat_text, "hi");
    BeginFrame();
    Con_DrawNotify();
    f = ReadBack();
    EXPECT_EQ(GlyphMismatches(f, 8, 0, 'o'), 0);
    EXPECT_EQ(GlyphMismatches(f, 8, 8, 't'), 0);
    EXPECT_EQ(GlyphMismatches(f, 8, 16, 's'), 0);   // "say_team:"
    EXPECT_EQ(GlyphMismatches(f, 72, 16, ':'), 0);
    EXPECT_EQ(GlyphMismatches(f, 88, 16, 'h'), 0);  // (0 + 9) x 8 + 16
    EXPECT_EQ(GlyphMismatches(f, 104, 16, 10), 0);  // the cursor, blink off
    EXPECT_GE(Con_NotifyLines(), 24);
    // After con_notifytime (3 s) they are gone.
    realtime = 105.0;
    key_dest = key_game;
    BeginFrame();
    Con_DrawNotify();
    EXPECT_LT(LitBox(ReadBack()).x1, 0);
}

// A picture model's file is an image, not a picture file: its size is the image's.
TEST(DrawScreen, PictureModelTakesTheImageSize) {
    const std::string dir = video_test::MakeGameCopy();
    ASSERT_FALSE(dir.empty());
    content::Image img = content::make_image(16, 8);
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        img.rgba[i] = 200;
        img.rgba[i + 3] = 255;
    }
    const content::Bytes tga = content::write_tga(img, 32, false);
    ASSERT_EQ(video_test::Shell("mkdir -p '" + dir + "/zv1/pics'"), 0);
    FILE *out = std::fopen((dir + "/zv1/pics/box.tga").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(tga.data(), 1, tga.size(), out);
    std::fclose(out);
    ASSERT_TRUE(StartHost({}, dir));
    pic_t *p = Draw_CachePic("pics/box.tga");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 16);
    EXPECT_EQ(p->height, 8);
    BeginFrame();
    Draw_Pic(10, 10, p);
    const Frame f = ReadBack();
    EXPECT_LE(Diff(f.at(12, 12), Rgb{200, 0, 0}), 2);
    EXPECT_FALSE(Lit(f.at(27, 12)));
    video_test::RemoveTree(dir);
}

}  // namespace
