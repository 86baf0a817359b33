// The picture cache (engine pictures fatal, server and game-logic pictures reported),
// the centre print's text, and the modal question's wait and answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/client.h"
#include "client/keys.h"
#include "core/cvar.h"
#include "renderer/draw.h"
#include "renderer/draw_text.h"
#include "support/core_fatal.h"
#include "support/text_support.h"

using text_test::Capture;

namespace {

std::string Pic(int32_t w, int32_t h, size_t pixels) {
    std::string d(8 + pixels, '\x07');
    std::memcpy(&d[0], &w, 4);
    std::memcpy(&d[4], &h, 4);
    return d;
}

// A game folder with 130 one-pixel pictures, a player picture, a broken one and a
// picture-model file that is no picture; the core started on it.
struct Game {
    text_test::TempDir dir;
    Game() {
        char name[64];
        for (int i = 0; i < 130; i++) {
            std::snprintf(name, sizeof(name), "zv1/gfx/p%03d.lmp", i);
            text_test::WriteFile(dir / name, Pic(1, 1, 1));
        }
        text_test::WriteFile(dir / "zv1/gfx/menuplyr.lmp", Pic(4, 2, 8));
        text_test::WriteFile(dir / "zv1/gfx/oversized.lmp", Pic(100000, 4, 16));
        text_test::WriteFile(dir / "zv1/gfx/cut.lmp", Pic(16, 16, 100));
        text_test::WriteFile(dir / "zv1/secret.lmp", Pic(1, 1, 1));
        EXPECT_TRUE(text_test::StartCore(dir.path));
    }
};

TEST(DrawCache, EnginePicturesAreCachedOnceAndFatalWhenMissing) {
    Game game;
    pic_t *a = Draw_CachePic("gfx/p000.lmp");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width, 1);
    EXPECT_EQ(a->height, 1);
    EXPECT_FLOAT_EQ(a->sh, 1);
    EXPECT_FLOAT_EQ(a->th, 1);
    EXPECT_EQ(Draw_CachePic("gfx/p000.lmp"), a);
    EXPECT_EQ(menu_numcachepics, 1);

    EXPECT_EQ(FatalText([] { Draw_CachePic("gfx/none.lmp"); }), "Draw_CachePic: failed to load 'gfx/none.lmp'");
    // A picture whose size does not fit its file is refused, not read past its end.
    EXPECT_NE(FatalText([] { Draw_CachePic("gfx/oversized.lmp"); }).find("bad picture size"), std::string::npos);
    EXPECT_NE(FatalText([] { Draw_CachePic("gfx/cut.lmp"); }).find("'gfx/cut.lmp'"), std::string::npos);
    EXPECT_EQ(menu_numcachepics, 1);  // failures take no slot

    char name[64];
    for (int i = 1; i < MAX_CACHED_PICS; i++) {
        std::snprintf(name, sizeof(name), "gfx/p%03d.lmp", i);
        ASSERT_NE(Draw_CachePic(name), nullptr) << name;
    }
    EXPECT_EQ(menu_numcachepics, MAX_CACHED_PICS);
    EXPECT_EQ(Draw_CachePic("gfx/p005.lmp")->width, 1);  // still found when full
    EXPECT_EQ(FatalText([] { Draw_CachePic("gfx/p128.lmp"); }), "menu_numcachepics == MAX_CACHED_PICS");
    // Names from outside are only reported when the cache is full.
    std::string out = Capture([] { EXPECT_EQ(Draw_CachePicSafe("gfx/p129.lmp"), nullptr); });
    EXPECT_NE(out.find("gfx/p129.lmp"), std::string::npos) << out;
}

TEST(DrawCache, OutsideNamesAreReportedOnceAndDrawNothing) {
    Game game;
    const struct {
        const char *path;
    } refused[] = {{"gfx/none.lmp"}, {"gfx/oversized.lmp"}, {"gfx/cut.lmp"}, {"../secret.lmp"},
                   {"/etc/passwd"},  {""},                  {"gfx\\p001.lmp"}};
    for (const auto &r : refused) {
        std::string out = Capture([&] { EXPECT_EQ(Draw_CachePicSafe(r.path), nullptr) << r.path; });
        EXPECT_NE(out.find("Draw_CachePicSafe"), std::string::npos) << r.path << ": " << out;
        // Asked again (a HUD picture is drawn every frame): no second message.
        out = Capture([&] { EXPECT_EQ(Draw_CachePicSafe(r.path), nullptr); });
        EXPECT_EQ(out.find("Draw_CachePicSafe"), std::string::npos) << r.path << ": " << out;
    }
    EXPECT_EQ(Draw_CachePicSafe(nullptr), nullptr);
    EXPECT_EQ(menu_numcachepics, 0);
    const std::string long_name = "gfx/" + std::string(300, 'a') + ".lmp";
    EXPECT_EQ(Draw_CachePicSafe(long_name.c_str()), nullptr);
    // A good one is cached and shared with the engine's own lookup.
    pic_t *p = Draw_CachePicSafe("gfx/p002.lmp");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Draw_CachePic("gfx/p002.lmp"), p);
    EXPECT_EQ(menu_numcachepics, 1);
    // Drawing a null picture is harmless.
    Draw_Pic(0, 0, nullptr);
    Draw_AlphaPic(0, 0, nullptr, 0.5f);
    Draw_TranslatedPic(0, 0, nullptr, nullptr);
}

TEST(CenterPrintText, KeepsText1023CharactersAndCountsLines) {
    Game game;
    Cvar_RegisterVariable(&scr_centertime);
    Cvar_Set("scr_centertime", "3.5");
    cl.time = 12.25;
    std::string text(1500, 'x');
    text[10] = '\n';
    text[1100] = '\n';  // beyond the kept part
    SCR_CenterPrint(text.c_str());
    EXPECT_EQ(std::strlen(centerprint_text), 1023u);
    EXPECT_EQ(centerprint_lines, 2);
    EXPECT_FLOAT_EQ(centertime_off, 3.5f);
    EXPECT_DOUBLE_EQ(centertime_start, 12.25);
    // Copied to the console only when print_center_to_console is set.
    std::string out = Capture([] { SCR_CenterPrint("quiet one"); });
    EXPECT_EQ(out.find("quiet one"), std::string::npos);
    Cvar_Get("print_center_to_console", "1", 0);
    out = Capture([] { SCR_CenterPrint("loud one\nsecond"); });
    EXPECT_NE(out.find("loud one\nsecond\n"), std::string::npos) << out;
    EXPECT_EQ(centerprint_lines, 2);
}

// The modal question: the test's wait hands over keys one call at a time.
const int *answer_keys;
int wait_calls;
int count_seen;
void KeyWait() {
    count_seen = key_event_count;
    last_key_pressed = answer_keys[wait_calls++];
}

TEST(ModalQuestion, AnswersFromKeysThatArriveWhileItWaits) {
    Game game;
    cls.state = ca_disconnected;
    SCR_SetModalWait(KeyWait);
    const struct {
        int keys[4];
        int answer, waits;
    } cases[] = {
        {{'y'}, 1, 1},
        {{'n'}, 0, 1},
        {{27}, 0, 1},
        {{'x', 13, 'y'}, 1, 3},  // other keys do not answer
        {{0, 0, 'n'}, 0, 3},
    };
    for (const auto &c : cases) {
        answer_keys = c.keys;
        wait_calls = 0;
        last_key_pressed = 'y';  // a key from before the question does not answer it
        EXPECT_EQ(SCR_ModalMessage("Really quit?\n"), c.answer) << c.keys[0];
        EXPECT_EQ(wait_calls, c.waits) << c.keys[0];
        EXPECT_EQ(count_seen, -1);  // events are swallowed while it waits
        EXPECT_STREQ(modal_message_text, "Really quit?\n");
        EXPECT_EQ(modal_message_active, 0);
    }
    // A dedicated server answers yes without waiting.
    cls.state = ca_dedicated;
    wait_calls = 0;
    EXPECT_EQ(SCR_ModalMessage("Really?"), 1);
    EXPECT_EQ(wait_calls, 0);
    cls.state = ca_disconnected;
    // Without a way to answer (no test wait, non-interactive run) it does not block.
    SCR_SetModalWait(nullptr);
    setenv("MIRADORE_NONINTERACTIVE", "1", 1);
    EXPECT_EQ(SCR_ModalMessage("Nobody here?"), 1);
}

}  // namespace
