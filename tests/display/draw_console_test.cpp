// The engine run from outside: a windowed start shows the console with its version
// text, reports the script loading, and refuses to start without a console background.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/video_support.h"
#include "tools/lib/charset.h"

using namespace video_test;

namespace {

const std::vector<std::string> kQuietEnv = {"MIRADORE_NONINTERACTIVE=1"};

struct TempGame {
    std::string dir = MakeGameCopy();
    ~TempGame() { RemoveTree(dir); }
};

// The window's pixels as RGB rows from the top.
struct Shot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    int Brightness(int x, int y) const {
        const unsigned char *p = &rgb[((size_t)y * width + x) * 3];
        return p[0] + p[1] + p[2];
    }
};

Shot Capture(unsigned long window, const std::string &dir) {
    Shot s;
    const std::string png = dir + "/shot.png";
    if (Shell("import -window " + std::to_string(window) + " '" + png + "'") != 0) return s;
    FILE *p = popen(("convert '" + png + "' -format '%w %h' info:- 2>/dev/null").c_str(), "r");
    if (!p) return s;
    if (std::fscanf(p, "%d %d", &s.width, &s.height) != 2) s.width = s.height = 0;
    pclose(p);
    p = popen(("convert '" + png + "' -depth 8 rgb:- 2>/dev/null").c_str(), "r");
    if (!p) return s;
    s.rgb.resize((size_t)s.width * s.height * 3);
    const size_t got = std::fread(s.rgb.data(), 1, s.rgb.size(), p);
    pclose(p);
    if (got != s.rgb.size()) s.width = s.height = 0;
    return s;
}

// Mean brightness of the window pixels under the lit and the unlit texels of a text
// drawn at virtual (vx, vy) on a screen scaled `scale` times.
void TextContrast(const Shot &s, const std::string &text, int vx, int vy, int scale, double *on, double *off) {
    static const content::Bytes charset = content::make_charset();
    double sum_on = 0, sum_off = 0;
    int n_on = 0, n_off = 0;
    for (size_t k = 0; k < text.size(); k++) {
        const int c = (unsigned char)text[k];
        for (int py = 0; py < 8; py++)
            for (int px = 0; px < 8; px++) {
                const bool lit = charset[(size_t)((c >> 4) * 8 + py) * 128 + (c & 15) * 8 + px] != 0;
                const int x = (vx + 8 * (int)k + px) * scale + scale / 2, y = (vy + py) * scale + scale / 2;
                if (x >= s.width || y >= s.height) continue;
                (lit ? sum_on : sum_off) += s.Brightness(x, y);
                (lit ? n_on : n_off)++;
            }
    }
    *on = n_on ? sum_on / n_on : 0;
    *off = n_off ? sum_off / n_off : 0;
}

TEST(DrawConsole, WindowedStartShowsConsoleWithVersionText) {
    TempGame game;
    ASSERT_FALSE(game.dir.empty());
    Engine e = StartEngine(game.dir, {"-window", "-condebug", "+toggleconsole"}, kQuietEnv);
    const unsigned long win = FindWindow("VuoKorvo", 60);
    ASSERT_NE(win, 0u) << ReadFile(e.err_path);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const Shot s = Capture(win, game.dir);
    // Typed text shows on the input line, and enter runs it.
    const std::string w = std::to_string(win);
    Shell("xdotool mousemove --window " + w + " 100 100 windowfocus " + w);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Shell("xdotool type --delay 30 'echo hi'"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const Shot typed = Capture(win, game.dir);
    EXPECT_EQ(Shell("xdotool key Return"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    AskWindowToClose(win);
    EXPECT_EQ(WaitEngine(e, 30), 0);
    ASSERT_EQ(typed.width, 640);
    double typed_on, typed_off;
    TextContrast(typed, "]echo hi", 8, 240 - 16, 2, &typed_on, &typed_off);
    EXPECT_GT(typed_on - typed_off, 150) << "lit " << typed_on << ", unlit " << typed_off;
    TextContrast(s, "]echo hi", 8, 240 - 16, 2, &typed_on, &typed_off);
    EXPECT_LT(typed_on - typed_off, 100) << "before typing: lit " << typed_on << ", unlit " << typed_off;
    ASSERT_EQ(s.width, 640);
    ASSERT_EQ(s.height, 480);
    // A 640 x 480 window shows a 320 x 240 screen: the version text ends 8 pixels from
    // the right edge, 16 above the bottom.
    const std::string version = "VuoK 02:09:20 Oct 17 2002";
    const int vx = 320 - 8 * (int)version.size() - 8, vy = 240 - 16;
    double on, off;
    TextContrast(s, version, vx, vy, 2, &on, &off);
    EXPECT_GT(on - off, 150) << "lit " << on << ", unlit " << off;
    // One character to the side, the same test fails: the text is where it belongs.
    TextContrast(s, version, vx - 8, vy, 2, &on, &off);
    EXPECT_LT(on - off, 100) << "lit " << on << ", unlit " << off;
    // The console background covers the window.
    EXPECT_GT(s.Brightness(320, 100) + s.Brightness(100, 300), 0);
    const std::string log = ReadFile(game.dir + "/zv1/kconsole.log");
    EXPECT_NE(log.find("Loading Scripts\n"), std::string::npos) << log;
    EXPECT_NE(log.find("]echo hi\nhi"), std::string::npos) << log;
}

TEST(DrawConsole, StartWithoutConsoleBackgroundFails) {
    char tmpl[] = "/tmp/draw_noconbackXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string fixture = std::string(MIRADORE_GAME_ROOT) + "/fixtures/no_conback/zv1";
    ASSERT_EQ(Shell("cp -r '" + fixture + "' '" + dir + "/'"), 0);
    Engine e = StartEngine(dir, {"-window"}, kQuietEnv);
    EXPECT_EQ(WaitEngine(e, 60), 1);
    const std::string err = ReadFile(e.err_path);
    EXPECT_NE(err.find("Couldn't load gfx/conback.lmp"), std::string::npos) << err;
    RemoveTree(dir);
}

}  // namespace
