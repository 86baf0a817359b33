// The renderer on generated maps, through the render probe: lit texels, the
// placeholder checkerboard, the visible set, animated textures, r_speeds, and
// the renderer's commands in a windowed engine run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/render_support.h"
#include "support/video_support.h"

namespace {

using render_test::Game;
using render_test::Probe;
using render_test::RunProbe;

bool HaveDisplay() { return std::getenv("DISPLAY") != nullptr; }

std::string LitRoom(int light, const char *extra = "") {
    return std::string("version 29\n") + extra +
           "texture plain1 size 64 64 pattern solid colour 200 120 40\n"
           "worldspawn {\n  \"light\" \"" +
           std::to_string(light) +
           "\"\n  room -128 -128 0 128 128 128 16 plain1\n}\n"
           "info_player_start { origin 0 0 24 }\n";
}

const float kCentre[3] = {0, 0, 64};
const float kAhead[3] = {0, 0, 0};

TEST(RenderDisplay, LightSamplesScaleTheTexel) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    Game game;
    ASSERT_FALSE(game.dir.empty());
    for (int l : {128, 64, 0}) ASSERT_EQ(game.AddMap("lit" + std::to_string(l), LitRoom(l)), "");
    double c[3][3];
    int k = 0;
    for (int l : {128, 64, 0}) {
        Probe p = RunProbe(game, "maps/lit" + std::to_string(l) + ".bsp", kCentre, kAhead);
        ASSERT_EQ(p.exit_code, 0) << p.out;
        ASSERT_TRUE(p.image.ok());
        ASSERT_EQ(p.image.width, 320);
        p.image.mean(140, 100, 180, 140, c[k++]);  // the middle of the wall ahead
    }
    // Sample 128 at the normal style value shows the texel as it is, 64 about
    // half of it, 0 black.
    unsigned char rgb[3];
    ASSERT_TRUE(render_test::SolidTexel(game, "maps/lit128.bsp", rgb));
    const double texel[3] = {(double)rgb[0], (double)rgb[1], (double)rgb[2]};
    for (int ch = 0; ch < 3; ch++) {
        EXPECT_NEAR(c[0][ch], texel[ch], 6) << "channel " << ch;
        EXPECT_NEAR(c[1][ch], c[0][ch] / 2, 6) << "channel " << ch;
        EXPECT_LT(c[2][ch], 4) << "channel " << ch;
    }
}

TEST(RenderDisplay, MissingTextureShowsTheCheckerboard) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    Game game;
    // A version 30 map whose WAD is not in the game folder: every texture is missing.
    ASSERT_EQ(game.AddMap("nowad", "version 30\nwad absent_textures.wad\n"
                                   "worldspawn {\n  \"light\" \"128\"\n"
                                   "  room -128 -128 0 128 128 128 16 gone1\n}\n"
                                   "info_player_start { origin 0 0 24 }\n"),
              "");
    Probe p = RunProbe(game, "maps/nowad.bsp", kCentre, kAhead);
    ASSERT_EQ(p.exit_code, 0) << p.out;
    ASSERT_TRUE(p.image.ok());
    // The checks are palette index 0 and the transparent index 255, both black
    // in the solid upload: under full light the wall ahead stays black, where a
    // texture of its own would show.
    double c[3];
    p.image.mean(100, 80, 220, 160, c);
    for (double v : c) EXPECT_LT(v, 3);
    ASSERT_EQ(game.AddMap("lit128", LitRoom(128)), "");
    Probe lit = RunProbe(game, "maps/lit128.bsp", kCentre, kAhead);
    ASSERT_EQ(lit.exit_code, 0) << lit.out;
    lit.image.mean(100, 80, 220, 160, c);
    EXPECT_GT(c[0] + c[1] + c[2], 150);
}

TEST(RenderDisplay, RoomBehindAClosedWallIsNotDrawn) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    Game game;
    ASSERT_EQ(game.AddMap("tworooms", "version 29\n"
                                      "worldspawn {\n  \"light\" \"100\"\n"
                                      "  room -272 -128 0 -16 128 128 16 wall1\n"
                                      "  room 16 -128 0 272 128 128 16 wall2\n}\n"
                                      "info_player_start { origin -200 0 24 }\n"
                                      "info_null { origin 144 0 64 }\n"),
              "");
    const float eye[3] = {-200, 0, 64};
    Probe seen = RunProbe(game, "maps/tworooms.bsp", eye, kAhead);
    ASSERT_EQ(seen.exit_code, 0) << seen.out;
    Probe all = RunProbe(game, "maps/tworooms.bsp", eye, kAhead, {"cmd=r_novis 1"});
    ASSERT_EQ(all.exit_code, 0) << all.out;
    ASSERT_GT(seen.wpoly, 0);
    // Without the visible set the walk reaches the closed room and counts its
    // surfaces; with it they are left out, and the picture is the same.
    EXPECT_GT(all.wpoly, seen.wpoly) << seen.out << all.out;
    ASSERT_TRUE(seen.image.ok() && all.image.ok());
    long differing = 0;
    for (size_t i = 0; i < seen.image.rgb.size(); i++)
        if (std::abs(seen.image.rgb[i] - all.image.rgb[i]) > 8) differing++;
    EXPECT_LT(differing, (long)seen.image.rgb.size() / 100);
}

TEST(RenderDisplay, AnimatedTextureChangesFrameWithTime) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    Game game;
    ASSERT_EQ(game.AddMap("anim", "version 29\n"
                                  "texture +0anim size 32 32 pattern solid colour 220 30 30\n"
                                  "texture +1anim size 32 32 pattern solid colour 30 220 30\n"
                                  "worldspawn {\n  \"light\" \"128\"\n"
                                  "  room -128 -128 0 128 128 128 16 +0anim\n}\n"
                                  "info_player_start { origin 0 0 24 }\n"),
              "");
    double c[3][3];
    const char *times[3] = {"time=0", "time=0.25", "time=0.45"};
    for (int i = 0; i < 3; i++) {
        Probe p = RunProbe(game, "maps/anim.bsp", kCentre, kAhead, {times[i]});
        ASSERT_EQ(p.exit_code, 0) << p.out;
        ASSERT_TRUE(p.image.ok());
        p.image.mean(140, 100, 180, 140, c[i]);
    }
    // Frame 0 (red), two tenths of a second on frame 1 (green), then frame 0 again.
    auto distance = [](const double *a, const double *b) {
        return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
    };
    EXPECT_GT(c[0][0], c[0][1] + 100);
    EXPECT_GT(distance(c[0], c[1]), 90);
    EXPECT_LT(distance(c[0], c[2]), 6);
}

TEST(RenderDisplay, SpeedsLinePerFrame) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    Game game;
    ASSERT_EQ(game.AddMap("lit128", LitRoom(128)), "");
    Probe p = RunProbe(game, "maps/lit128.bsp", kCentre, kAhead, {"cmd=r_speeds 1", "frames=3"}, {"-condebug"});
    ASSERT_EQ(p.exit_code, 0) << p.out;
    std::string log = video_test::ReadFile(game.dir + "/zv1/kconsole.log");
    std::regex line("[ 0-9]{2}[0-9]+ ms  [ 0-9]{3}[0-9]+ wpoly [ 0-9]{3}[0-9]+ epoly");
    int count = 0;
    std::istringstream lines(log);
    for (std::string l; std::getline(lines, l);) count += std::regex_match(l, line);
    EXPECT_EQ(count, 3) << log;
    EXPECT_NE(log.find(" wpoly    0 epoly\n"), std::string::npos) << log;
}

TEST(RenderDisplay, ZoneCommandsAndTimerefreshWithoutAMap) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    Game game;
    video_test::Engine e = video_test::StartEngine(
        game.dir, {"-window", "-condebug", "+zone", "+loadzone", "+savezone", "z", "+timerefresh", "+quit"},
        {"MIRADORE_NONINTERACTIVE=1"});
    EXPECT_EQ(video_test::WaitEngine(e, 60), 0);
    std::string log = video_test::ReadFile(game.dir + "/zv1/kconsole.log");
    for (const char *text : {"zone_end\t\t\t2048.000000\n", "loadzone <zone> : load a zone definition file\n",
                             "No map loaded.\n", "R_RenderView: NULL worldmodel"})
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
}

}  // namespace
