// The mode list and the mode choice over fake display-mode lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/vid_modes.h"

namespace {

// What the fake window system accepts: the enumerated modes and a few more.
std::vector<vid_display_mode_t> g_listed;

// Passed to VID_ListFullscreenModes as its question to the window system. It has no parameter for
// the list, so it reads g_listed. Width, height and bits must all match.
bool FakeListed(int w, int h, int bpp) {
    for (const auto &m : g_listed)
        if (m.width == w && m.height == h && m.bpp == bpp) return true;
    return false;
}

// Rebuilds the global mode list from scratch. g_listed has to be filled before
// VID_ListFullscreenModes runs, because that call asks FakeListed about modes. VID_InitModeList
// comes first since it sets up mode 0, the window, and the full-screen modes follow from 1. Modes
// in also_listed are accepted when asked for but are not enumerated.
void Build(const std::vector<vid_display_mode_t> &modes, const vid_request_t &req,
           const std::vector<vid_display_mode_t> &also_listed = {}) {
    g_listed = modes;
    g_listed.insert(g_listed.end(), also_listed.begin(), also_listed.end());
    VID_InitModeList(req);
    VID_ListFullscreenModes(modes.data(), static_cast<int>(modes.size()), req.noadjustaspect,
                            FakeListed);
}

// Reduces a choice to one string, so that a table row can expect either a mode or an error. The
// error is looked at first, and a mode number outside the list becomes text such as "mode 7"
// instead of an index into modelist.
std::string Chosen(const vid_choice_t &c) {
    if (c.error) return std::string("error: ") + c.error;
    if (c.mode < 0 || c.mode >= nummodes) return "mode " + std::to_string(c.mode);
    return modelist[c.mode].description;
}

// A request with no switch given; the tests set only the fields they are about.
vid_request_t Req() { return vid_request_t(); }

}  // namespace

TEST(VideoModes, ChoiceOverFakeModeLists) {
    struct Case {
        const char *name;
        std::vector<vid_display_mode_t> modes;
        vid_request_t req;
        const char *expect;
    };
    vid_request_t width800_bpp24 = Req();
    width800_bpp24.have_width = true;
    width800_bpp24.width = 800;
    width800_bpp24.have_bpp = true;
    width800_bpp24.bpp = 24;
    vid_request_t width800 = Req();
    width800.have_width = true;
    width800.width = 800;
    vid_request_t height600 = Req();
    height600.have_width = true;
    height600.width = 800;
    height600.have_height = true;
    height600.height = 600;
    // Stands for a start-up file that asks for 1024 wide at 32 bits, with no switches on the
    // command line.
    vid_request_t file_1024_32 = Req();
    file_1024_32.have_file = true;
    file_1024_32.file_width = 1024;
    file_1024_32.file_bpp = 32;
    vid_request_t file_1024_16 = file_1024_32;
    file_1024_16.file_bpp = 16;
    // Mode 0 is the window, so number 2 means the second enumerated mode.
    vid_request_t mode2 = Req();
    mode2.have_mode = true;
    mode2.mode = 2;
    // No height is given, so the forced mode gets three quarters of its width: 720 * 3 / 4 = 540.
    // Its size is not among the enumerated modes, which is why it has to be appended.
    vid_request_t forced = Req();
    forced.force = true;
    forced.have_width = true;
    forced.width = 720;
    forced.have_bpp = true;
    forced.bpp = 32;

    // The list order decides only between modes that fit equally well. In the first row the 32-bit
    // mode comes first, but 16 bits are tried before 32, so the second one wins. An 8-bit mode
    // never enters the list, which is why the last row gets a different error from a search that
    // finds nothing.
    const std::vector<Case> cases = {
        // Default search: 640 wide at 15 bits, then 16, 32 and 24.
        {"falls back to 16", {{640, 480, 32}, {640, 480, 16}}, Req(), "640x480x16"},
        {"32 before 24", {{640, 480, 24}, {640, 480, 32}}, Req(), "640x480x32"},
        {"24 last", {{800, 600, 32}, {640, 480, 24}}, Req(), "640x480x24"},
        {"15 first", {{640, 480, 16}, {640, 480, 15}}, Req(), "640x480x15"},
        {"no 640", {{800, 600, 32}, {1024, 768, 32}}, Req(),
         "error: Specified video mode not available"},
        // -bpp forbids the fall-back.
        {"-bpp without fall-back", {{800, 600, 32}}, width800_bpp24,
         "error: Specified video mode not available"},
        {"-width finds first width", {{800, 500, 16}, {800, 600, 16}}, width800, "800x500x16"},
        {"-height must match", {{800, 500, 16}, {800, 600, 16}}, height600, "800x600x16"},
        // The start-up file's bits do not fall back either.
        {"file width and bits", {{1024, 768, 16}, {1024, 768, 32}}, file_1024_32, "1024x768x32"},
        {"file bits exact", {{1024, 768, 32}}, file_1024_16,
         "error: Specified video mode not available"},
        {"-mode picks by number", {{640, 480, 16}, {800, 600, 16}}, mode2, "800x600x16"},
        {"-force appends", {{640, 480, 32}}, forced, "720x540x32"},
        {"no full-screen modes", {{640, 480, 8}}, Req(),
         "error: No RGB fullscreen modes available"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.modes, c.req);
        // The desktop size matters for -current, which none of these rows sets.
        const vid_choice_t choice = VID_ChooseMode(c.req, 1024, 768);
        EXPECT_EQ(Chosen(choice), c.expect);
        EXPECT_FALSE(choice.windowed);
    }
}

TEST(VideoModes, ListingHalvesWideModesDropsDuplicatesAndStopsAtThirty) {
    vid_request_t req = Req();
    // 2560x1024 is halved to 1280x1024, and the real 1280x1024 after it is then dropped as its
    // duplicate. The second 640x480, the 8-bit mode and the 20000 wide one are left out as well.
    Build({{2560, 1024, 32}, {1280, 1024, 32}, {640, 480, 32}, {640, 480, 32}, {320, 200, 8},
           {20000, 480, 32}},
          req);
    ASSERT_EQ(nummodes, 3);  // mode 0 plus the halved mode and 640x480
    EXPECT_STREQ(modelist[1].description, "1280x1024x32");
    EXPECT_EQ(modelist[1].halfscreen, 1);
    EXPECT_EQ(modelist[1].type, MS_FULLDIB);
    EXPECT_STREQ(modelist[2].description, "640x480x32");

    req.noadjustaspect = true;
    // Without the halving the two wide modes stay different, so both are kept.
    Build({{2560, 1024, 32}, {1280, 1024, 32}}, req);
    ASSERT_EQ(nummodes, 3);
    EXPECT_STREQ(modelist[1].description, "2560x1024x32");
    EXPECT_EQ(modelist[1].halfscreen, 0);

    // The classic small sizes are added at 16, then 32, then 24 bits when the window
    // system accepts them, after the enumerated modes.
    Build({{1024, 768, 16}}, Req(), {{512, 384, 24}, {320, 200, 32}, {320, 240, 16}, {400, 300, 8}});
    // Mode 0, one enumerated mode and three small ones. The small ones are ordered by bits and not
    // by size, and 400x300 is missing because it is accepted at 8 bits only.
    ASSERT_EQ(nummodes, 5);
    EXPECT_STREQ(modelist[1].description, "1024x768x16");
    EXPECT_STREQ(modelist[2].description, "320x240x16");
    EXPECT_STREQ(modelist[3].description, "320x200x32");
    EXPECT_STREQ(modelist[4].description, "512x384x24");

    std::vector<vid_display_mode_t> many;
    // The widths run from 640 to 952 in steps of 8, so no mode is lost as a duplicate or halved,
    // and only the limit can shorten the list.
    for (int i = 0; i < 40; i++) many.push_back({640 + 8 * i, 480, 32});
    Build(many, Req());
    // Mode 0 counts towards the limit, so one full-screen mode fewer than MAX_MODE_LIST fits.
    EXPECT_EQ(nummodes, MAX_MODE_LIST);
}

TEST(VideoModes, WindowedChoiceAndModeZero) {
    vid_request_t req = Req();
    req.window = true;
    Build({{640, 480, 32}}, req);
    vid_choice_t c = VID_ChooseMode(req, 1024, 768);
    EXPECT_TRUE(c.windowed);
    EXPECT_EQ(c.mode, 0);
    // The window is 640x480 when no size is given, and its description has no bits.
    EXPECT_STREQ(modelist[0].description, "640x480");
    EXPECT_EQ(modelist[0].type, MS_WINDOWED);

    // A start-up file with 0 bits chooses the window, at the file's width, even
    // without any full-screen mode.
    req = Req();
    req.have_file = true;
    req.file_width = 800;
    req.file_bpp = 0;
    // With an empty list a full-screen search would end in an error, so the window must be chosen
    // before any search.
    Build({}, req);
    c = VID_ChooseMode(req, 1024, 768);
    EXPECT_TRUE(c.windowed);
    // The file holds no height; 600 is three quarters of 800.
    EXPECT_STREQ(modelist[0].description, "800x600");

    // -width and -height beat the file.
    req.have_width = true;
    req.width = 1000;
    req.have_height = true;
    req.height = 700;
    Build({}, req);
    // The given height is used as it is, not the 750 that three quarters of 1000 would make.
    EXPECT_STREQ(modelist[0].description, "1000x700");
}

TEST(VideoModes, DescriptionsAndCurrentDesktop) {
    vid_request_t req = Req();
    Build({{640, 480, 32}, {800, 600, 32}}, req);
    EXPECT_STREQ(VID_ModeDescription(0), "640x480");
    EXPECT_STREQ(VID_ModeDescription(2), "800x600x32");
    EXPECT_STREQ(VID_ExtModeDescription(0, MS_WINDOWED), "640x480 windowed");
    // For mode 0 the type argument changes the text: a type other than windowed leaves out the
    // size.
    EXPECT_STREQ(VID_ExtModeDescription(0, MS_FULLDIB), "windowed");
    EXPECT_STREQ(VID_ExtModeDescription(1, MS_FULLDIB), "640x480x32 fullscreen");
    // Outside the list there is no description at all.
    for (int bad : {-1, 3, 29, 1000}) {
        // The list holds modes 0 to 2, so 3 is the first number past its end, and 29 is below the
        // limit of thirty but not filled.
        EXPECT_EQ(VID_ModeDescription(bad), nullptr) << bad;
        EXPECT_EQ(VID_ExtModeDescription(bad, MS_WINDOWED), nullptr) << bad;
        EXPECT_EQ(VID_OwnExtModeDescription(bad, MS_WINDOWED), nullptr) << bad;
    }

    req.current = true;
    Build({{640, 480, 32}, {800, 600, 32}}, req);
    const vid_choice_t c = VID_ChooseMode(req, 1024, 768);
    EXPECT_EQ(c.mode, 1);
    // VID_ChooseMode overwrites entry 1, which was 640x480, with the desktop size passed to it.
    EXPECT_EQ(modelist[1].width, 1024);
    EXPECT_EQ(modelist[1].height, 768);
    EXPECT_STREQ(VID_ModeDescription(1), "Desktop resolution (1024x768)");
    // With -current the desktop text replaces the description of mode 2 as well, although that
    // entry is 800x600. Mode 0 keeps its own, as the last check shows.
    EXPECT_STREQ(VID_ModeDescription(2), "Desktop resolution (1024x768)");
    EXPECT_STREQ(VID_ExtModeDescription(1, MS_FULLDIB), "Desktop resolution (1024x768)");
    // The mode listing keeps each mode's own description.
    EXPECT_STREQ(VID_OwnExtModeDescription(2, MS_FULLDIB), "800x600x32 fullscreen");
    EXPECT_STREQ(VID_ModeDescription(0), "640x480");
}

TEST(VideoModes, VirtualScreenSize) {
    struct Case {
        const char *name;
        vid_request_t req;
        std::vector<vid_display_mode_t> modes;
        int w, h;
    };
    // Each of the next two requests copies the one before it and adds a switch, so a change to win
    // reaches con and conh too.
    vid_request_t win = Req();
    win.window = true;
    vid_request_t con = win;
    con.conwidth = 645;
    vid_request_t conh = con;
    conh.conheight = 150;
    vid_request_t full = Req();
    full.have_width = true;
    full.width = 1024;
    vid_request_t cur = Req();
    cur.current = true;
    // The window itself is 640x480 in the first row, yet the virtual screen falls to the minimum
    // width of 320 and three quarters of that. 645 is rounded down to 640, which gives 480 lines.
    // A height of 150 is raised to 200. With -current the mode's width is not used, so the minimum
    // applies again.
    const std::vector<Case> cases = {
        {"windowed: at least 320 x 200 (240)", win, {}, 320, 240},
        {"-conwidth to a multiple of 8", con, {}, 640, 480},
        {"-conheight at least 200", conh, {}, 640, 200},
        {"full screen width", full, {{1024, 768, 16}}, 1024, 768},
        {"-current counts as 0", cur, {{1024, 768, 16}}, 320, 240},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.modes, c.req);
        const vid_choice_t choice = VID_ChooseMode(c.req, 1024, 768);
        // Stops the test here, because a failed choice has no mode whose size could be measured.
        ASSERT_EQ(choice.error, nullptr);
        int w = 0, h = 0;
        VID_ScreenSizeFor(c.req, choice, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

TEST(VideoModes, StartupFileTextAndParsing) {
    char text[128];
    // Width and bits each get a line of their own, and the closing remark ends without a line
    // break. The first row below parses this same text back.
    VID_FormatStartupFile(text, sizeof(text), 640, 0);
    EXPECT_STREQ(text, "640\n0\n// file generated by Korvo, do not modify");

    struct Case {
        const char *text;
        bool ok;
        int width, bpp;
    };
    // A width alone is enough to succeed, but a text that does not begin with a number fails.
    // 0x280 is 2 * 256 + 8 * 16 = 640.
    const Case cases[] = {
        {"640\n0\n// file generated by Korvo, do not modify", true, 640, 0},
        {"1024\n32\n", true, 1024, 32},
        {"0x280 16", true, 640, 16},  // read with %i
        {"800", true, 800, 0},        // no bits: the window
        {"", false, 0, 0},
        {"// nothing", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from -1 shows whether both values are really written: for "800" the bits must
        // come back as 0.
        int w = -1, b = -1;
        EXPECT_EQ(VID_ParseStartupFile(c.text, &w, &b), c.ok);
        // On failure only the return value is checked; nothing is required of w and b.
        if (c.ok) {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(b, c.bpp);
        }
    }
}
