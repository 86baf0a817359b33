// Renderer start-up, frame arithmetic, fog zones, lightmaps, polygons, the
// visible set and texture animation, on a headless host.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "client/cl_records.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "renderer/gl_model.h"
#include "renderer/model.h"
#include "renderer/r_dlight.h"
#include "renderer/r_entity.h"
#include "renderer/r_fog.h"
#include "renderer/r_lightmap.h"
#include "renderer/r_surf.h"
#include "renderer/render.h"
#include "server/server.h"
#include "support/core_fatal.h"
#include "support/core_run.h"
#include "support/model_host.h"

namespace {

// Starts the host on every call, but registers the renderer's cvars and commands once per process.
// Because that state outlives a single test, tests that change cvars or globals have to put them
// back before they end.
void StartRenderer() {
    static bool done;
    modeltest::StartHost();
    if (done) return;
    done = true;
    Cbuf_Init();
    R_Init();
}

// Runs fn with stdout redirected and returns what it printed. Captures cannot be nested in
// googletest, so fn must not call Console or Exec itself, and it has to return normally or the
// capture stays open.
std::string Console(const std::function<void()> &fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

// Executes the line at once instead of queueing it in the command buffer. Text that a command
// itself queues still needs a later Cbuf_Execute.
std::string Exec(const std::string &line) {
    return Console([&] { Cmd_ExecuteString(line.c_str(), src_command); });
}

// ---------------------------------------------------------------- start-up

TEST(RenderInit, CvarsAndCommandsAreRegistered) {
    StartRenderer();
    struct Row {
        const char *name, *value;
        int archive;
    } rows[] = {
        {"r_norefresh", "0", 0},   {"r_mirroralpha", "1", 1}, {"gl_keeptjunctions", "1", 0},
        {"gl_fogstart", "50.0", 1}, {"gl_fogred", "0.6", 1},   {"gl_sun", "2", 1},
        {"gl_sun_z", "4000", 1},   {"gl_themefolder", "textures", 0}, {"gl_decalfolder", "mapmodel", 0},
        {"gl_cull", "0", 1},       {"zone_end", "2048", 1},   {"zone_start", "1", 1},
        {"zone_enable", "0", 1},   {"extra_fx", "1", 1},      {"mod_zwater", "0", 1},
        {"gl_detailscale", "4", 1}, {"r_dynamic", "1", 0},    {"sound_block", "1", 1},
    };
    // The default is compared as text, so "50.0" and "50" count as different. Tests that change
    // one of these cvars therefore restore the exact spelling and not just the number.
    for (const Row &r : rows) {
        cvar_t *v = Cvar_FindVar(r.name);
        ASSERT_NE(v, nullptr) << r.name;
        EXPECT_STREQ(v->string, r.value) << r.name;
        EXPECT_EQ(v->archive, r.archive) << r.name;
    }
    for (const char *c : {"timerefresh", "pointfile", "loadzone", "savezone", "zone", "auto2zone"})
        EXPECT_TRUE(Cmd_Exists(c)) << c;
    EXPECT_GT(player_texture_base, 0);
}

TEST(RenderInit, PlaceholderTextureIsACheckerboardInEveryMipLevel) {
    StartRenderer();
    texture_t *saved = notexture_mip;
    // The placeholder is built a second time on the hunk. The mark lets the test give that memory
    // back, and the saved pointer is restored first so that notexture_mip does not point into
    // released memory.
    int mark = Hunk_LowMark();
    R_InitNoTexture();
    texture_t *t = notexture_mip;
    EXPECT_EQ(t->width, 16);
    EXPECT_EQ(t->height, 16);
    // The four levels lie directly behind the header, 16, 8, 4 and 2 texels wide: 256 bytes, then
    // 256 + 64 = 320, then 320 + 16 = 336.
    EXPECT_EQ(t->offsets[0], sizeof(texture_t));
    EXPECT_EQ(t->offsets[1], sizeof(texture_t) + 256);
    EXPECT_EQ(t->offsets[2], sizeof(texture_t) + 320);
    EXPECT_EQ(t->offsets[3], sizeof(texture_t) + 336);
    for (int m = 0; m < 4; m++) {
        const uint8_t *p = (const uint8_t *)t + t->offsets[m];
        int n = 16 >> m;
        EXPECT_EQ(p[0], 255);                  // top left quarter
        EXPECT_EQ(p[n - 1], 0);                // top right
        EXPECT_EQ(p[(n - 1) * n], 0);          // bottom left
        EXPECT_EQ(p[n * n - 1], 255);          // bottom right
        // Last row of the upper half, first column of the right half, for example row 7, column 8
        // at 16 x 16. It must already be dark, which fixes the quarter's edge at exactly n / 2.
        EXPECT_EQ(p[(n / 2 - 1) * n + n / 2], 0);
    }
    notexture_mip = saved;
    Hunk_FreeToLowMark(mark);
}

// The high four bits of the colour byte pick the row that replaces entries 16 to 31, the low four
// bits the row for 96 to 111. Rows from 0x80 up are written in reverse, as the 0x8f case shows.
TEST(RenderInit, PlayerTranslationRanges) {
    unsigned char table[256];
    R_PlayerTranslation(0x16, table);  // top 16, bottom 96: the ranges map onto themselves
    for (int i = 0; i < 256; i++) ASSERT_EQ(table[i], i);
    R_PlayerTranslation(0, table);  // colours 0: both ranges become 0..15
    EXPECT_EQ(table[16], 0);
    EXPECT_EQ(table[31], 15);
    EXPECT_EQ(table[96], 0);
    EXPECT_EQ(table[111], 15);
    R_PlayerTranslation(0x8f, table);  // top 0x80 runs backwards, bottom 0xf0 too
    EXPECT_EQ(table[16], 0x8f);
    EXPECT_EQ(table[31], 0x80);
    EXPECT_EQ(table[96], 0xff);
    EXPECT_EQ(table[111], 0xf0);
    // Top 0x30 and bottom 0x40 are both below 0x80, so they run forwards. Entries 15 and 32, just
    // outside the top range, must keep their own index.
    R_PlayerTranslation(0x34, table);
    EXPECT_EQ(table[16], 0x30);
    EXPECT_EQ(table[31], 0x3f);
    EXPECT_EQ(table[96], 0x40);
    EXPECT_EQ(table[15], 15);
    EXPECT_EQ(table[32], 32);
}

TEST(RenderInit, SkinScalingStepsInSixtyFourBits) {
    // 40000 x 65536 does not fit in 32 bits: the step must still walk the row.
    const int w = 40000, h = 4;
    std::vector<unsigned char> skin((size_t)w * h);
    // A row rises from 0 to 199 and the row number adds at most 3, so the largest value is 202 and
    // the byte never wraps. Each sample thus tells which column and row it came from.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) skin[(size_t)y * w + x] = (unsigned char)(x * 200 / w + y);
    unsigned char table[256];
    unsigned int palette[256];
    for (int i = 0; i < 256; i++) table[i] = (unsigned char)i, palette[i] = (unsigned)i;
    std::vector<unsigned> out(16 * 2);
    R_ScaleTranslatedSkin(skin.data(), w, h, table, palette, out.data(), 16, 2);
    // The expected column comes from 16.16 fixed point, starting half a step in. One step is 40000
    // x 65536 / 16 = 163840000, so output 0 reads source column 1250 (value 6) and output 1 reads
    // column 3750 (value 18).
    for (int j = 0; j < 16; j++) {
        int x = (int)(((int64_t)w * 65536 / 16 / 2 + (int64_t)j * ((int64_t)w * 65536 / 16)) >> 16);
        EXPECT_EQ(out[j], (unsigned)(x * 200 / w)) << j;
        EXPECT_EQ(out[16 + j], (unsigned)(x * 200 / w + 2)) << j;  // row 1 samples source row 2
    }
}

TEST(RenderInit, InvalidPlayerSkinNumberFallsBackToSkinZero) {
    StartRenderer();
    model_t m{};
    m.type = MOD_ALIAS;
    m.aliastype = ALIAS_MDL;
    cl.maxclients = 2;
    // Player 1 is entity 2, because client entities start at index 1. The entity points at a model
    // on this test's stack, so it is reset before the test returns.
    cl_entities[2].model = &m;
    cl_entities[2].skin = 7;
    std::string out = Console([] { R_TranslateSkin(1); });
    EXPECT_NE(out.find("(1): Invalid player skin #7\n"), std::string::npos) << out;
    m.aliastype = ALIAS_K2;  // only the classic alias kind is translated
    out = Console([] { R_TranslateSkin(1); });
    EXPECT_EQ(out, "");
    cl_entities[2] = entity_t{};
    cl.maxclients = 0;
}

// Both entry points have to notice the missing world model before they draw. HostErrorOf gives
// back the text of the host error, so the two paths can be compared with the same message.
TEST(RenderInit, TimerefreshWithoutAMapIsAHostErrorBeforeAnyDrawing) {
    StartRenderer();
    world_entity.model = nullptr;
    cl_level.worldmodel = nullptr;
    EXPECT_EQ(modeltest::HostErrorOf([] { R_TimeRefresh_f(); }), "R_RenderView: NULL worldmodel");
    EXPECT_EQ(modeltest::HostErrorOf([] { R_RenderView(); }), "R_RenderView: NULL worldmodel");
}

// ---------------------------------------------------------------- fog zones

TEST(FogZones, ZoneListingAndUsageLines) {
    StartRenderer();
    std::string out = Exec("zone");
    EXPECT_NE(out.find("// Zone Def \nzone_fogred\t\t0.000000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("zone_end\t\t\t2048.000000\n"), std::string::npos) << out;
    // No name, two names, either kind of slash, a drive colon and a bare parent folder are all
    // answered with the usage line. A zone name can thus not lead out of the zones folder.
    const char *bad[] = {"loadzone", "loadzone a b", "loadzone ../x", "loadzone a/b", "loadzone a\\b",
                         "loadzone c:x", "loadzone .."};
    for (const char *line : bad) EXPECT_EQ(Exec(line), "loadzone <zone> : load a zone definition file\n") << line;
    for (const char *line : {"savezone", "savezone ../../etc", "savezone x:y", "savezone a/b"})
        EXPECT_EQ(Exec(line), "savezone <zone> : save a zone definition file\n") << line;
    // A well-formed name gets past the name check, and the message then shows the path built from
    // it: zones/, the name and .cfg.
    EXPECT_EQ(Exec("loadzone nosuch"), "couldn load zonefile zones/nosuch.cfg\n");
}

TEST(FogZones, SaveNeedsAMapThenWritesTheZoneFileThatLoadingRuns) {
    StartRenderer();
    sv.active = 0;
    EXPECT_EQ(Exec("savezone z1"), "No map loaded.\n");
    std::string dir = std::string(com_gamedir) + "/zones";
    std::string path = dir + "/z1.cfg";
    EXPECT_FALSE(std::ifstream(path).good());

    sv.active = 1;
    Cvar_Set("zone_fogred", "0.25");
    Cvar_Set("zone_speed", "3");
    // Enabling is switched off here, yet the file below is expected to contain zone_enable 1. The
    // saved text is therefore not a plain copy of the cvars.
    Cvar_Set("zone_enable", "0");
    std::string out = Exec("savezone z1");  // no zones folder yet
    EXPECT_NE(out.find("\nCouldn't save zonefile settings.\n"), std::string::npos) << out;
    Sys_MakeDirectory(dir.c_str());
    out = Exec("savezone z1");
    EXPECT_EQ(out, path + "--\n\nSaved zonefile settings.\n");
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_EQ(ss.str(),
              "// Zone Def File\nzone_fogred\t\t0.250000\nzone_foggreen\t\t0.000000\nzone_fogblue\t\t0.000000\n"
              "zone_speed\t\t3.000000\nzone_enable\t\t1\nzone_start\t\t1.000000\nzone_end\t\t2048.000000\n");
    sv.active = 0;

    // Cleared first, so that the 0.25 checked below can only have come from the file.
    Cvar_Set("zone_fogred", "0");
    Exec("loadzone z1");
    // Drains the command buffer, so that the zone file's lines have been executed before the
    // values are checked.
    Console([] { Cbuf_Execute(); });
    EXPECT_FLOAT_EQ(zone_fogred.value, 0.25f);
    EXPECT_FLOAT_EQ(zone_enable.value, 1);  // loading a saved zone starts a glide
    Cvar_Set("zone_enable", "0");
    Cvar_Set("zone_speed", "0");
    Cvar_Set("zone_fogred", "0");
}

TEST(FogZones, Auto2ZoneCopiesValuesButKeepsTheText) {
    StartRenderer();
    Cvar_Set("gl_fogend", "900");
    // Copies the current gl_fog settings into the zone cvars and prints the listing. The 0.6
    // expected in zone_fogred is the default of gl_fogred, so this relies on earlier tests having
    // restored it.
    std::string out = Exec("auto2zone");
    EXPECT_FLOAT_EQ(zone_end.value, 900);
    // Only the number was written, so the two fields disagree here: value is 900 while string
    // still reads 2048. The printed listing follows the number.
    EXPECT_STREQ(zone_end.string, "2048");
    EXPECT_FLOAT_EQ(zone_fogred.value, 0.6f);
    EXPECT_NE(out.find("zone_end\t\t\t900.000000\n"), std::string::npos);
    Cvar_Set("gl_fogend", "800.0");
    Cvar_Set("zone_end", "2048");
    Cvar_Set("zone_fogred", "0");
    Cvar_Set("zone_foggreen", "0");
    Cvar_Set("zone_fogblue", "0");
    Cvar_Set("zone_start", "1");
}

// Red stands for the whole colour in these tests, since GlideFrom gives green and blue equal start
// and target values.
struct Fog {
    float red, start, end;
};

// Sets up both ends of a glide and steps it until it reports arrival or the step limit is reached.
// It returns the fog values actually in force, and leaves the gl_fog and zone cvars changed for
// the caller to restore.
Fog GlideFrom(Fog from, Fog to, float speed, int steps, bool *arrived) {
    Cvar_SetValue("gl_fogred", from.red);
    Cvar_SetValue("gl_foggreen", 0.5f);
    Cvar_SetValue("gl_fogblue", 0.4f);
    Cvar_SetValue("gl_fogstart", from.start);
    Cvar_SetValue("gl_fogend", from.end);
    Cvar_SetValue("zone_fogred", to.red);
    Cvar_SetValue("zone_foggreen", 0.5f);
    Cvar_SetValue("zone_fogblue", 0.4f);
    Cvar_SetValue("zone_start", to.start);
    Cvar_SetValue("zone_end", to.end);
    Cvar_SetValue("zone_speed", speed);
    zone_enable.value = 1;  // the glide clears the value only, so the text may still say 1
    *arrived = false;
    // steps is an upper limit: the loop stops right after the first step that returns true, so no
    // step runs on a glide that has already ended.
    for (int i = 0; i < steps && !*arrived; i++) *arrived = R_FogGlideStep();
    return {gl_fogred.value, gl_fogstart.value, gl_fogend.value};
}

TEST(FogZones, GlideTable) {
    StartRenderer();
    // With speed 2 one step moves red by 0.02 to 0.58, start down by 2 to 48 and end up by 2 to
    // 802. At speed 1 a distance 1.5 from its target snaps, while one 3 away moves by a single
    // unit, so that glide has not arrived yet.
    struct Case {
        Fog from, to;
        float speed;
        int steps;
        bool arrived;
        Fog expect;
    } cases[] = {
        // equal targets end after one step
        {{0.6f, 50, 800}, {0.6f, 50, 800}, 1, 1, true, {0.6f, 50, 800}},
        // speed 0 never ends, even when everything is at its target
        {{0.6f, 50, 800}, {0.6f, 50, 800}, 0, 50, false, {0.6f, 50, 800}},
        // one step: colour by 0.01 x speed, distances by speed
        {{0.6f, 50, 800}, {0.0f, 10, 2000}, 2, 1, false, {0.58f, 48, 802}},
        // close enough snaps to the target
        {{0.6f, 50, 800}, {0.55f, 47, 803}, 1, 1, false, {0.55f, 49, 801}},
        {{0.6f, 50, 800}, {0.55f, 48.5f, 801.5f}, 1, 1, true, {0.55f, 48.5f, 801.5f}},
        // the whole way
        {{0.6f, 50, 800}, {0.0f, 10, 900}, 5, 1000, true, {0.0f, 10, 900}},
    };
    // In the last case red needs 0.6 / 0.05 = 12 steps, start 40 / 5 = 8 and end 100 / 5 = 20. The
    // limit of 1000 is far above that, so the glide ends by arriving.
    for (const Case &c : cases) {
        bool arrived;
        Fog got = GlideFrom(c.from, c.to, c.speed, c.steps, &arrived);
        EXPECT_EQ(arrived, c.arrived) << c.speed << " " << c.steps;
        EXPECT_NEAR(got.red, c.expect.red, 1e-4);
        EXPECT_NEAR(got.start, c.expect.start, 1e-3);
        EXPECT_NEAR(got.end, c.expect.end, 1e-3);
        // The glide switches itself off on arrival and at no other time, so the cvar's value has
        // to agree with the returned flag.
        EXPECT_EQ(zone_enable.value == 0, c.arrived);
    }
    // Restored as text, since the start-up test compares strings such as "0.6" and "50.0" and the
    // zone listing expects the default numbers.
    Cvar_Set("zone_enable", "0");
    Cvar_Set("zone_speed", "0");
    Cvar_Set("gl_fogred", "0.6");
    Cvar_Set("gl_fogstart", "50.0");
    Cvar_Set("gl_fogend", "800.0");
    Cvar_Set("zone_start", "1");
    Cvar_Set("zone_end", "2048");
    Cvar_Set("zone_fogred", "0");
    Cvar_Set("zone_foggreen", "0");
    Cvar_Set("zone_fogblue", "0");
}

// ---------------------------------------------------------------- frame arithmetic

void Normalised(const plane_t &p, float n[4]) {
    // Dividing normal and distance by the same length leaves the plane where it is, so planes
    // stored with different normal lengths can be compared. The normal must not be zero.
    float len = std::sqrt(DotProduct(p.normal, p.normal));
    for (int i = 0; i < 3; i++) n[i] = p.normal[i] / len;
    n[3] = p.dist / len;
}

TEST(RenderFrame, FrustumAtNinetyMatchesTheRotatedPlanes) {
    vec3_t origin = {100, -50, 30}, angles = {10, 30, 0}, f, r, u;
    AngleVectors(angles, f, r, u);
    plane_t fast[4], slow[4];
    R_FrustumPlanes(origin, f, r, u, 90, 90, fast);
    // The tiny offset from 90 avoids the exact-90 case, so two ways of building the planes are
    // compared. Half of 0.0001 degrees is about 9e-7 radians, and over the origin's length of
    // about 116 that shifts the distance by some 0.0001, within the tolerance of 0.001.
    R_FrustumPlanes(origin, f, r, u, 90.0001f, 90.0001f, slow);
    for (int i = 0; i < 4; i++) {
        float a[4], b[4];
        Normalised(fast[i], a);
        Normalised(slow[i], b);
        for (int k = 0; k < 4; k++) EXPECT_NEAR(a[k], b[k], 1e-3) << "plane " << i << " component " << k;
        EXPECT_EQ(fast[i].type, 5);
        EXPECT_EQ(fast[i].signbits, R_PlaneSignbits(fast[i].normal));
    }
    // A point straight ahead is in front of all four planes; one behind the view is not.
    vec3_t ahead, behind;
    VectorMA(origin, 100, f, ahead);
    VectorMA(origin, -100, f, behind);
    for (int i = 0; i < 4; i++) {
        EXPECT_GT(DotProduct(ahead, fast[i].normal) - fast[i].dist, 0);
        EXPECT_LT(DotProduct(behind, fast[i].normal) - fast[i].dist, 0);
    }
    // A point far to the right is behind the left plane only (plane 0 faces right).
    vec3_t right;
    // The point is 100 forward and 1000 right. Against unit normals turned 45 degrees, plane 0
    // gives (100 + 1000) / 1.414, about 778, and plane 1 gives (100 - 1000) / 1.414, about -636.
    VectorMA(ahead, 1000, r, right);
    EXPECT_GT(DotProduct(right, fast[0].normal) - fast[0].dist, 0);
    EXPECT_LT(DotProduct(right, fast[1].normal) - fast[1].dist, 0);
}

// Bit i is set when component i is negative: (-1, 2, -3) gives 1 + 4 = 5 and (1, -1, 1) gives 2.
// Zero counts as not negative.
TEST(RenderFrame, PlaneSignBits) {
    vec3_t a = {-1, 2, -3}, b = {0, 0, 0}, c = {1, -1, 1};
    EXPECT_EQ(R_PlaneSignbits(a), 5);
    EXPECT_EQ(R_PlaneSignbits(b), 0);
    EXPECT_EQ(R_PlaneSignbits(c), 2);
}

TEST(RenderFrame, ViewportTable) {
    // Input rectangles count y down from the top, viewports count it up from the bottom. For the
    // inner rectangle x runs from 160 to 480 and grows to 159 and 481, a width of 322. Its bottom
    // is (200 - 140) x 2 = 120 and its top 320 grows to 321, a height of 201.
    struct Case {
        vrect_t rect;
        int vw, vh, gw, gh;
        gl_viewport_t expect;
    } cases[] = {
        {{0, 0, 640, 480}, 640, 480, 640, 480, {0, 0, 640, 480}},          // full screen, no widening past edges
        {{0, 0, 320, 200}, 320, 200, 640, 400, {0, 0, 640, 400}},          // scaled up
        {{80, 40, 160, 100}, 320, 200, 640, 400, {159, 120, 322, 201}},    // inner rectangle grows a pixel
        {{0, 0, 640, 432}, 640, 480, 640, 480, {0, 48, 640, 432}},         // status bar below
        {{0, 0, 640, 0}, 640, 480, 640, 480, {0, 480, 640, 0}},            // no height
    };
    for (const Case &c : cases) {
        gl_viewport_t v = R_ViewportFor(c.rect, c.vw, c.vh, c.gw, c.gh);
        EXPECT_EQ(v.x, c.expect.x) << c.rect.x << "," << c.rect.y;
        EXPECT_EQ(v.y, c.expect.y) << c.rect.x << "," << c.rect.y;
        EXPECT_EQ(v.width, c.expect.width) << c.rect.x << "," << c.rect.y;
        EXPECT_EQ(v.height, c.expect.height) << c.rect.x << "," << c.rect.y;
    }
}

TEST(RenderFrame, PerspectiveBoundsAndZeroHeight) {
    double b[6];
    // The bounds are left, right, bottom, top, near and far. Half of 90 degrees has tangent 1, so
    // the top equals the near distance of 4, and the aspect of 4/3 makes the right side 16/3.
    R_PerspectiveBounds(90, 4.0f / 3, 4, 8193, 0, b);
    EXPECT_NEAR(b[3], 4.0, 1e-5);
    EXPECT_NEAR(b[2], -4.0, 1e-5);
    EXPECT_NEAR(b[1], 16.0 / 3, 1e-5);
    EXPECT_NEAR(b[0], -16.0 / 3, 1e-5);
    EXPECT_EQ(b[4], 4);
    EXPECT_EQ(b[5], 8193);
    R_PerspectiveBounds(90, 1, 4, 8193, 2, b);  // r_aspect widens both sides
    EXPECT_NEAR(b[0], -6, 1e-5);
    EXPECT_NEAR(b[1], 6, 1e-5);
    // A view without height gives an infinite or undefined aspect: taken as 1.
    for (float aspect : {INFINITY, NAN, 0.0f, -2.0f}) {
        R_PerspectiveBounds(90, aspect, 4, 8193, 0, b);
        for (double v : b) EXPECT_TRUE(std::isfinite(v));
        EXPECT_NEAR(b[1], 4, 1e-5);
    }
}

TEST(RenderFrame, BrightnessClamps) {
    // Brightness is held between 0.2 and 1. The flag says whether a darkening pass is needed,
    // which is not the case once the clamped value is 1, so 1.5 gives 1 and false.
    struct Case {
        float in, out;
        bool draw;
    } cases[] = {{1, 1, false}, {1.5f, 1, false}, {0.5f, 0.5f, true}, {0.2f, 0.2f, true},
                 {0.1f, 0.2f, true}, {-3, 0.2f, true}, {0.99f, 0.99f, true}};
    for (const Case &c : cases) {
        bool draw;
        EXPECT_FLOAT_EQ(R_ClampBrightness(c.in, &draw), c.out) << c.in;
        EXPECT_EQ(draw, c.draw) << c.in;
    }
}

// ---------------------------------------------------------------- lightmap blocks

TEST(Lightmaps, AllocBlockPacking) {
    StartRenderer();
    R_ClearLightmapBlocks();
    int x, y;
    EXPECT_EQ(AllocBlock(10, 20, &x, &y), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(AllocBlock(10, 5, &x, &y), 0);  // beside the first: the lowest place wins
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(AllocBlock(20, 5, &x, &y), 0);  // spans both: stands on the taller one
    // Columns 20 to 39 are still at height 0, so the rectangle goes there and not on top of the
    // first two.
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(AllocBlock(15, 4, &x, &y), 0);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(R_BlockColumn(0, 10), 5);
    EXPECT_EQ(R_BlockColumn(0, 0), 20);
    // 127 texels wide fits at column 0 only; the right edge column is never used.
    EXPECT_EQ(AllocBlock(127, 100, &x, &y), 0);
    // The width leaves one possible start column, and the tallest column below it is 20 high. 20 +
    // 100 = 120 fits within 128, so it still goes into block 0.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(R_BlockColumn(0, 127), 0);
    // Columns 0 to 126 now stand at 120, and another 100 would reach 220, so the search moves on
    // to the next block.
    EXPECT_EQ(AllocBlock(127, 100, &x, &y), 1);  // no room left in block 0
    EXPECT_EQ(y, 0);
    R_ClearLightmapBlocks();
}

TEST(Lightmaps, AllocBlockFullAndTooWide) {
    StartRenderer();
    R_ClearLightmapBlocks();
    // Start columns stop short of 128 minus the width, so a rectangle 128 wide has no start column
    // in any block and fails even though all blocks are empty.
    EXPECT_EQ(modeltest::HostErrorOf([] {
                  int x, y;
                  AllocBlock(128, 1, &x, &y);
              }),
              "AllocBlock: full, 512 unable to find room for 128 by 1 lightmap");
    EXPECT_EQ(modeltest::HostErrorOf([] {
                  int x, y;
                  // Each call fills columns 0 to 126 of one block up to the top, so 512 calls use
                  // all the blocks without an error. The allocations stay in place for the next
                  // check.
                  for (int i = 0; i < 512; i++) AllocBlock(127, 128, &x, &y);
              }),
              "");
    // A width of 4 can start at columns 0 to 123 and so reaches column 126 at most. Those columns
    // are full, and the empty column 127 does not help.
    EXPECT_EQ(modeltest::HostErrorOf([] {
                  int x, y;
                  AllocBlock(4, 4, &x, &y);
              }),
              "AllocBlock: full, 512 unable to find room for 4 by 4 lightmap");
    // Without this, later allocations in the same process would find the blocks full.
    R_ClearLightmapBlocks();
}

// A surface of w x h light samples with its own light data in a fake model.
struct LitSurface {
    // The members point at one another and into light's storage, so a LitSurface must not be
    // copied or moved, and light must not be resized after construction.
    model_t model{};
    surface_t surf{};
    plane_t plane{};
    texinfo_t tex{};
    std::vector<uint8_t> light;
    LitSurface(int w, int h, std::vector<uint8_t> styles, std::vector<int> values) {
        // Light samples are 16 units apart with one at each end, so 3 samples span an extent of
        // 32. Unused style slots below are filled with 255, which ends the style list.
        surf.texture_extents[0] = (int16_t)((w - 1) * 16);
        surf.texture_extents[1] = (int16_t)((h - 1) * 16);
        for (int i = 0; i < 4; i++) surf.styles[i] = i < (int)styles.size() ? styles[i] : 255;
        for (int v : values) light.push_back((uint8_t)v);
        // An empty value list gives a null pointer, the case of a map without lighting. The size
        // is set as well because the builder checks how far the samples may reach.
        model.lightdata = light.empty() ? nullptr : light.data();
        model.lightdatasize = (int)light.size();
        model.surfaces = &surf;
        model.numsurfaces = 1;
        surf.light_samples = model.lightdata;
        surf.plane = &plane;
        surf.texinfo = &tex;
        // The surface lies in the plane z = 0 with s along x and t along y, so texel (s, t) sits
        // at world position (16s, 16t). The dynamic light test computes its distances from this.
        plane.normal[2] = 1;
        plane.type = 2;
        tex.vecs[0][0] = 1;
        tex.vecs[1][1] = 1;
        // Does not match the frame counter, so dynamic lights stay out until a test sets the two
        // equal.
        surf.dlight_frame = -1;
    }
    // Runs the builder on a 64 x 64 buffer of four-byte texels filled with 0xAA, so that untouched
    // bytes can be recognised. Both model globals point at this object during the call and are
    // cleared afterwards. Larger surfaces need a buffer of their own.
    std::vector<uint8_t> Build() {
        current_model = &model;
        cl_level.worldmodel = &model;
        std::vector<uint8_t> out(64 * 64 * 4, 0xAA);
        R_BuildLightMap(&surf, out.data(), 64 * 4);
        cl_level.worldmodel = nullptr;
        current_model = nullptr;
        return out;
    }
};

TEST(Lightmaps, SampleValuesToTexels) {
    StartRenderer();
    for (int i = 0; i < 256; i++) light_style_values[i] = 256;
    // A texel is the sum of sample x style value, shifted right by 7 and limited to 255. With
    // style value 256 a sample of 64 gives 128, samples 40 and 30 give 140, and 128 gives 32768,
    // just over the limit. With style value 128 the sample comes out unchanged.
    struct Case {
        std::vector<uint8_t> styles;
        std::vector<int> samples;  // one grey sample per style, on a 1 x 1 surface
        int style0_value;
        int expect;
    } cases[] = {
        {{0}, {128}, 256, 255},         // twice the sample: 128 is full
        {{0}, {64}, 256, 128},
        {{0}, {0}, 256, 0},
        {{0}, {255}, 256, 255},         // over 32767 saturates
        {{0, 1}, {40, 30}, 256, 140},   // styles add
        {{0}, {100}, 128, 100},         // a dimmed style
        {{255}, {}, 256, 0},            // no styles on a lit map: black
    };
    for (const Case &c : cases) {
        std::vector<int> values;
        for (int s : c.samples) values.insert(values.end(), {s, s, s});
        // The case without styles still gets some light data. With none at all the surface would
        // count as unlit and come out fully bright instead of black.
        if (values.empty()) values = {9, 9, 9};
        LitSurface ls(1, 1, c.styles, values);
        light_style_values[0] = c.style0_value;
        std::vector<uint8_t> out = ls.Build();
        EXPECT_EQ(out[0], c.expect) << c.samples.size() << " " << (c.samples.empty() ? -1 : c.samples[0]);
        EXPECT_EQ(out[1], c.expect);
        EXPECT_EQ(out[3], 255);
        EXPECT_EQ(out[4], 0xAA);  // nothing past the surface's width
        // The builder also records the style value it used for each style, which is how a later
        // change of brightness is noticed.
        for (size_t i = 0; i < c.samples.size(); i++) EXPECT_EQ(ls.surf.cached_light[i], i ? 256 : c.style0_value);
    }
    light_style_values[0] = 256;
}

TEST(Lightmaps, RowsFollowTheStrideAndMissingLightIsFullBright) {
    StartRenderer();
    for (int i = 0; i < 256; i++) light_style_values[i] = 256;
    std::vector<int> v;
    // Sample i holds 10i, 10i + 1 and 10i + 2, so a mixed-up texel, row or channel shows in the
    // value. Samples run row by row: texel (1, 1) of a surface 3 wide is sample 4.
    for (int i = 0; i < 6; i++) v.insert(v.end(), {i * 10, i * 10 + 1, i * 10 + 2});
    LitSurface ls(3, 2, {0}, v);
    std::vector<uint8_t> out = ls.Build();
    EXPECT_EQ(out[4 * 2 + 0], 40);           // texel (2, 0) red: 20 x 2
    EXPECT_EQ(out[64 * 4 + 4 * 1 + 2], 84);  // texel (1, 1) blue: 42 x 2
    // A map without light data: every texel fully bright.
    LitSurface dark(2, 2, {0}, {});
    out = dark.Build();
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[64 * 4 + 4 + 1], 255);
}

TEST(Lightmaps, SamplesPastTheLightingDataAreNotRead) {
    StartRenderer();
    for (int i = 0; i < 256; i++) light_style_values[i] = 256;
    // Two styles on a 2 x 2 surface need 24 bytes; the data holds 12.
    std::vector<int> v(12, 100);
    LitSurface ls(2, 2, {0, 1}, v);
    std::vector<uint8_t> out = ls.Build();
    // The 12 bytes would cover the first style completely, but the surface is dropped as a whole:
    // no style is added and the texels stay black.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[64 * 4 + 4], 0);
}

TEST(Lightmaps, LargestAdmittedSurfaceFitsTheLightBuffer) {
    StartRenderer();
    for (int i = 0; i < 256; i++) light_style_values[i] = 256;
    const int w = 127, h = 128;
    std::vector<int> v((size_t)w * h * 3, 64);
    LitSurface ls(w, h, {0}, v);
    // Done by hand because the 64 x 64 buffer in LitSurface::Build is too small. 127 x 128 is the
    // largest rectangle that AllocBlock accepts.
    current_model = &ls.model;
    cl_level.worldmodel = &ls.model;
    std::vector<uint8_t> out((size_t)128 * 128 * 4, 0);
    R_BuildLightMap(&ls.surf, out.data(), 128 * 4);
    cl_level.worldmodel = nullptr;
    current_model = nullptr;
    EXPECT_EQ(out[((size_t)127 * 128 + 126) * 4], 128);  // last texel
    EXPECT_EQ(out[((size_t)127 * 128 + 127) * 4], 0);    // column past the surface untouched
}

TEST(Lightmaps, DynamicLightAddsNearAndSkipsFar) {
    StartRenderer();
    for (int i = 0; i < 256; i++) light_style_values[i] = 256;
    std::vector<int> v(4 * 3, 0);
    LitSurface ls(2, 2, {0}, v);
    // The light slots are global, so they are cleared before and after to keep other tests' lights
    // out of this result and this one's out of theirs.
    memset(cl_dlights, 0, sizeof cl_dlights);
    // Slot 0: a light 10 units above texel (0, 0); slot 32 shares bit 0 but is far away.
    cl_dlights[0].origin[2] = 10;
    cl_dlights[0].radius = 100;
    cl_dlights[0].color[0] = 1;
    cl_dlights[0].color[1] = 0.5f;
    // Its height above the plane is 0, so a test of that distance alone would let it through. It
    // is the 5000 units along the surface that must keep it from adding to red.
    cl_dlights[32].origin[0] = 5000;
    cl_dlights[32].radius = 100;
    cl_dlights[32].color[0] = 1;
    ls.surf.dlight_bits = 1;
    frame_count = 77;
    // The light bits count only when they were set in the current frame, so the surface's stamp
    // has to equal frame_count.
    ls.surf.dlight_frame = 77;
    std::vector<uint8_t> out = ls.Build();
    // rad = 90, texel (0,0) at distance 0: 90 x 256 >> 7 = 180 red, 90 green, 0 blue.
    EXPECT_EQ(out[0], 180);
    EXPECT_EQ(out[1], 90);
    EXPECT_EQ(out[2], 0);
    // texel (1,0) 16 units away: (90 - 16) x 2 = 148.
    EXPECT_EQ(out[4], 148);
    EXPECT_EQ(ls.surf.cached_dlight, 1);
    memset(cl_dlights, 0, sizeof cl_dlights);
}

// ---------------------------------------------------------------- polygons

// A four-sided face whose square has extra vertices on its edges.
struct PolyFixture {
    // The surface, texinfo and model hold pointers to the other members and into the vectors, so
    // an object of this type must stay where it was built.
    model_t model{};
    std::vector<vertex_t> verts;
    std::vector<edge_t> edges;
    std::vector<int> surfedges;
    surface_t surf{};
    texinfo_t tex{};
    texture_t texture{};
    explicit PolyFixture(const std::vector<std::array<float, 3>> &points) {
        for (auto &p : points) verts.push_back(vertex_t{{p[0], p[1], p[2]}});
        // Edge 0 is a dummy. Surface edges are signed indices whose sign gives the direction, and
        // 0 has no sign, so the real edges start at 1.
        edges.push_back(edge_t{});
        for (size_t i = 0; i < points.size(); i++) {
            // The modulo joins the last point back to the first, which closes the outline.
            edges.push_back(edge_t{{(uint16_t)i, (uint16_t)((i + 1) % points.size())}, 0});
            surfedges.push_back((int)i + 1);
        }
        model.vertexes = verts.data();
        model.edges = edges.data();
        model.surfedges = surfedges.data();
        texture.width = texture.height = 64;
        tex.texture = &texture;
        tex.vecs[0][0] = 1;
        tex.vecs[1][1] = 1;
        tex.vecs[0][3] = 8;
        surf.texinfo = &tex;
        surf.numedges = (int16_t)points.size();
        surf.texture_mins[0] = 0;
        surf.texture_mins[1] = 0;
        surf.light_s = 3;
        surf.light_t = 5;
    }
    // Builds the polygon on the hunk, copies it out and releases the hunk. The result lives in one
    // static buffer shared by all fixtures and is overwritten by the next call. Read the returned
    // copy, not surf.polys, which still refers to the released memory.
    poly_t *Build(float keep, int flags = 0) {
        current_model = &model;
        surf.flags = flags;
        surf.polys = nullptr;
        Cvar_SetValue("gl_keeptjunctions", keep);
        int mark = Hunk_LowMark();
        GL_BuildSurfaceDisplayList(&surf);
        static std::vector<uint8_t> copy;
        poly_t *p = surf.polys;
        // The copy takes the header and room for 16 vertices whatever the real count is, so faces
        // used here must not have more than 16.
        copy.assign((uint8_t *)p, (uint8_t *)p + sizeof(poly_t) + sizeof(float) * VERTEXSIZE * 16);
        Hunk_FreeToLowMark(mark);
        current_model = nullptr;
        Cvar_SetValue("gl_keeptjunctions", 1);
        return (poly_t *)copy.data();
    }
};

TEST(Polygons, CoordinatesAndTJunctionRemoval) {
    StartRenderer();
    // A 0..56 square with two extra points on the bottom edge and one on the right.
    PolyFixture f({{0, 0, 0}, {16, 0, 0}, {40, 0, 0}, {56, 0, 0}, {56, 30, 0}, {56, 56, 0}, {0, 56, 0}});
    poly_t *p = f.Build(1);
    ASSERT_EQ(p->numverts, 7);
    EXPECT_FLOAT_EQ(p->vert(1)[3], (16 + 8) / 64.0f);              // texture s
    EXPECT_FLOAT_EQ(p->vert(5)[4], 56 / 64.0f);                    // texture t
    // The sum is position, texture offset, block position times 16 and half a sample, divided by
    // 128 x 16 = 2048. For s that is 16 + 8 + 48 + 8 = 80, and for t at vertex 5 it is 56 + 80 + 8
    // = 144.
    EXPECT_FLOAT_EQ(p->vert(1)[5], (16 + 8 + 3 * 16 + 8) / 2048.0f);  // lightmap s
    EXPECT_FLOAT_EQ(p->vert(5)[6], (56 + 5 * 16 + 8) / 2048.0f);      // lightmap t
    EXPECT_EQ(f.surf.visframe, 0);

    // The counter runs on across builds, so only its growth is checked. The points (16, 0), (40,
    // 0) and (56, 30) lie on straight edges, which leaves 7 - 3 = 4 vertices.
    int before = tjunctions_removed;
    p = f.Build(0);
    ASSERT_EQ(p->numverts, 4);
    EXPECT_EQ(tjunctions_removed - before, 3);
    const float corners[4][2] = {{0, 0}, {56, 0}, {56, 56}, {0, 56}};
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(p->vert(i)[0], corners[i][0]) << i;
        EXPECT_FLOAT_EQ(p->vert(i)[1], corners[i][1]) << i;
    }
    // Submerged surfaces keep every vertex.
    p = f.Build(0, SURF_SUBMERGED);
    EXPECT_EQ(p->numverts, 7);
    // A bend that is not straight stays.
    PolyFixture g({{0, 0, 0}, {16, 1, 0}, {56, 0, 0}, {0, 56, 0}});
    // (16, 1) is one unit off the line from (0, 0) to (56, 0), which is enough for it to count as
    // a real corner.
    EXPECT_EQ(g.Build(0)->numverts, 4);
}

// ---------------------------------------------------------------- dynamic lightmaps

TEST(Lightmaps, StaleSurfacesGrowTheChangedRectangle) {
    StartRenderer();
    for (int i = 0; i < 256; i++) light_style_values[i] = 256;
    std::vector<int> v(3 * 2 * 3, 50);
    LitSurface ls(3, 2, {0}, v);
    ls.surf.lightmap_block = 5;
    ls.surf.light_s = 10;
    ls.surf.light_t = 20;
    // Equal to the current style value, so the surface starts out up to date and the first call
    // has nothing to rebuild.
    ls.surf.cached_light[0] = 256;
    lightmap_modified[5] = 0;
    // The empty rectangle: left and top start at the block size, so the first changed surface
    // pulls them down to its own position.
    lightmap_rect[5] = {128, 128, 0, 0};
    current_model = &ls.model;
    cl_level.worldmodel = &ls.model;
    int polys = brush_poly_count;
    R_RenderDynamicLightmaps(&ls.surf);  // nothing changed
    EXPECT_EQ(lightmap_modified[5], 0);
    // The polygon is counted even when its lightmap is left alone.
    EXPECT_EQ(brush_poly_count, polys + 1);
    light_style_values[0] = 128;
    Cvar_SetValue("r_dynamic", 0);
    R_RenderDynamicLightmaps(&ls.surf);  // r_dynamic 0 keeps the map-start state
    EXPECT_EQ(lightmap_modified[5], 0);
    Cvar_SetValue("r_dynamic", 1);
    R_RenderDynamicLightmaps(&ls.surf);
    EXPECT_EQ(lightmap_modified[5], 1);
    EXPECT_EQ(lightmap_rect[5].l, 10);
    EXPECT_EQ(lightmap_rect[5].t, 20);
    EXPECT_EQ(lightmap_rect[5].w, 3);
    EXPECT_EQ(lightmap_rect[5].h, 2);
    EXPECT_EQ(ls.surf.cached_light[0], 128);
    // Row 20, column 10 of a 128-wide block with four bytes per texel. The dimmed style gives 50 x
    // 128 >> 7 = 50.
    EXPECT_EQ(R_LightmapPixels(5)[(20 * 128 + 10) * 4], 50);
    // A second surface above and to the left widens the rectangle to cover both.
    ls.surf.light_s = 4;
    ls.surf.light_t = 12;
    // The last build stored 128, so going back to 256 makes the surface stale again.
    light_style_values[0] = 256;
    R_RenderDynamicLightmaps(&ls.surf);
    // The old area covers columns 10 to 12 and rows 20 to 21, the new one columns 4 to 6 and rows
    // 12 to 13. The union runs from 4 to 13 and from 12 to 22, so it is 9 wide and 10 high.
    EXPECT_EQ(lightmap_rect[5].l, 4);
    EXPECT_EQ(lightmap_rect[5].t, 12);
    EXPECT_EQ(lightmap_rect[5].w, 9);
    EXPECT_EQ(lightmap_rect[5].h, 10);
    cl_level.worldmodel = nullptr;
    current_model = nullptr;
    lightmap_modified[5] = 0;
    lightmap_rect[5] = {128, 128, 0, 0};
}

// ---------------------------------------------------------------- texture animation

TEST(TextureAnimation, CycleWindowsAndBrokenCycles) {
    StartRenderer();
    texture_t frames[3] = {};
    // Frame windows [0,4), [4,6), [6,10) of a cycle of 10.
    int bounds[3][2] = {{0, 4}, {4, 6}, {6, 10}};
    // The three frames form a ring, so the search can start at frame 0 and follow the chain until
    // a window contains the current tenth of a second.
    for (int i = 0; i < 3; i++) {
        frames[i].anim_cycle = 10;
        frames[i].anim_start = bounds[i][0];
        frames[i].anim_end = bounds[i][1];
        frames[i].anim_following = &frames[(i + 1) % 3];
    }
    current_entity = nullptr;
    // The position is the time in tenths modulo the cycle. 0.39 gives 3, still in frame 0, while
    // 1.45 gives 14, then 4, which is the first tick of frame 1.
    struct Case {
        double time;
        int frame;
    } cases[] = {{0.0, 0}, {0.39, 0}, {0.4, 1}, {0.59, 1}, {0.6, 2}, {1.45, 1}, {12.0, 0}};
    for (const Case &c : cases) {
        cl.time = c.time;
        EXPECT_EQ(R_TextureAnimation(&frames[0]), &frames[c.frame]) << c.time;
    }
    // The alternate frames are used while the entity's frame is non-zero.
    texture_t other = {};
    frames[0].anim_other = &other;
    entity_t e{};
    e.frame = 1;
    current_entity = &e;
    // other has no cycle of its own, so it is returned directly without a search.
    EXPECT_EQ(R_TextureAnimation(&frames[0]), &other);
    current_entity = nullptr;
    frames[0].anim_other = nullptr;

    // Tick 5 falls into a gap: frame 0 now ends at 3, frame 1 has an empty window from 7 to 6, and
    // frame 2 starts at 6. With the chain cut after frame 2, the search runs into a null pointer.
    cl.time = 0.5;
    frames[2].anim_following = nullptr;
    frames[0].anim_end = 3;
    frames[1].anim_start = 7;  // nothing covers 5: runs off the chain
    EXPECT_EQ(FatalText([&] { R_TextureAnimation(&frames[0]); }), "R_TextureAnimation: broken cycle");
    // With the ring closed again and the gap still there, the search would go round for ever, so a
    // limit on the number of steps has to end it with a different message.
    frames[2].anim_following = &frames[0];
    EXPECT_EQ(FatalText([&] { R_TextureAnimation(&frames[0]); }), "R_TextureAnimation: infinite cycle");
    cl.time = 0;
}

// ---------------------------------------------------------------- the visible set

model_t *LoadRooms() {
    // The map is loaded once and shared by the visibility tests, so a test that alters the model
    // has to undo the change.
    static model_t *m;
    if (!m) {
        modeltest::StartHost();
        m = Mod_Require("maps/rooms.bsp", 1);
    }
    return m;
}

// Gives the stamp of the leaf that contains the point. The leaf belongs to the current visible set
// when this equals vis_frame_count.
int LeafStamp(model_t *m, float x, float y, float z) {
    vec3_t p = {x, y, z};
    return Mod_PointInLeaf(p, m)->visframe;
}

TEST(VisibleSet, ClosedRoomIsNotMarkedAndNovisMarksAll) {
    StartRenderer();
    model_t *m = LoadRooms();
    ASSERT_NE(m, nullptr);
    cl_level.worldmodel = m;
    mirror_seen = 0;
    // Forgets the leaf marked last, so the first R_MarkLeaves builds a set even if an earlier test
    // ended in the same leaf.
    R_ResetMarkedLeaf();
    vec3_t start = {-384, 96, 24};
    view_leaf = Mod_PointInLeaf(start, m);
    R_MarkLeaves();
    int stamp = vis_frame_count;
    EXPECT_EQ(LeafStamp(m, -384, 96, 24), stamp);        // room A
    EXPECT_EQ(LeafStamp(m, 0, 0, 64), stamp);            // the corridor
    EXPECT_NE(LeafStamp(m, -320, -336, 64), stamp);      // the closed room
    EXPECT_EQ(m->nodes[0].visframe, stamp);              // parents are stamped up to the root
    R_MarkLeaves();                                      // same leaf: the set stays
    EXPECT_EQ(vis_frame_count, stamp);
    Cvar_SetValue("r_novis", 1);
    R_MarkLeaves();
    EXPECT_EQ(vis_frame_count, stamp + 1);
    EXPECT_EQ(LeafStamp(m, -320, -336, 64), stamp + 1);
    R_MarkLeaves();  // rebuilt every frame with r_novis
    EXPECT_EQ(vis_frame_count, stamp + 2);
    Cvar_SetValue("r_novis", 0);
    // During the mirror pass the main view's set is kept.
    mirror_seen = 1;
    R_MarkLeaves();
    EXPECT_EQ(vis_frame_count, stamp + 2);
    mirror_seen = 0;
    // The globals are cleared so that later tests do not start with this map or view position.
    cl_level.worldmodel = nullptr;
    view_leaf = nullptr;
}

TEST(VisibleSet, LeafCountBeyondTheLeafRecordsIsBounded) {
    StartRenderer();
    model_t *m = LoadRooms();
    cl_level.worldmodel = m;
    int saved = m->numleafs;
    m->numleafs = m->numallleafs + 500;  // a count the records do not back
    R_ResetMarkedLeaf();
    Cvar_SetValue("r_novis", 1);
    R_MarkLeaves();  // under the sanitizers, a walk past the records is caught
    // The last real leaf record is stamped, so limiting the count does not cut the walk short
    // either.
    EXPECT_EQ(m->leafs[m->numallleafs - 1].visframe, vis_frame_count);
    // The same inflated count now goes through the ordinary path, which works from view_leaf. No
    // value is checked here: the point is that the call stays within the records.
    Cvar_SetValue("r_novis", 0);
    vec3_t start = {-384, 96, 24};
    view_leaf = Mod_PointInLeaf(start, m);
    R_MarkLeaves();
    // The model is shared through LoadRooms, so the true count has to be back before another test
    // uses it.
    m->numleafs = saved;
    cl_level.worldmodel = nullptr;
    view_leaf = nullptr;
}

}  // namespace
