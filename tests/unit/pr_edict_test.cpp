// The entity dictionary: allocation and reuse, entity text parsing and saving, printing and its
// commands, and the spawning of a map's entities with the standard test game logic.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/msg.h"
#include "support/vm_progs.h"

using namespace progsbuild;
using vmtest::Console;

namespace {

// ---------------------------------------------------------------- test builtins

std::vector<std::string> precached;
// Counts TB_unlink calls since the last LoadStandard, which shows that ED_Free went through the
// pr_sv.unlink hook.
int unlinked;

// Takes a word index into the globals. A vector argument is three consecutive floats from that
// word on, hence the 12-byte copies in the builtins below.
float *Vec(int word) { return pr_globals + word; }
// The parameter word holds a program reference, not an edict number. References are byte offsets
// into the edict table: edict 1 is pr_edict_size, as the "entity number" parse case checks.
edict_t *ArgEdict(int n) { return PROG_TO_EDICT(PR_GlobalWords()[OFS_PARM(n)]); }

void TB_setorigin() { memcpy(ArgEdict(0)->v.origin, Vec(OFS_PARM(1)), 12); }
// Stores the name's string reference and a fixed index of 1; no model is looked up, so a test can
// only tell from the index that the builtin ran.
void TB_setmodel() {
    edict_t *e = ArgEdict(0);
    e->v.model = PR_GlobalWords()[OFS_PARM(1)];
    e->v.model_index = 1;
}
void TB_setsize() {
    edict_t *e = ArgEdict(0);
    memcpy(e->v.mins, Vec(OFS_PARM(1)), 12);
    memcpy(e->v.maxs, Vec(OFS_PARM(2)), 12);
}
void TB_remove() { ED_Free(ArgEdict(0)); }
// Searches from the edict after the given one, so a caller can pass the last hit to get the next.
// Freed edicts are passed over, because their string fields may still hold old text.
void TB_find() {
    int start = NUM_FOR_EDICT(ArgEdict(0));
    int field = PR_GlobalWords()[OFS_PARM(1)];
    const char *text = PR_GetString(PR_GlobalWords()[OFS_PARM(2)]);
    // 0 is the reference of edict 0, the world, so the world doubles as the answer for "nothing
    // found".
    PR_GlobalWords()[OFS_RETURN] = 0;
    for (int i = start + 1; i < pr_sv.num_edicts; i++) {
        edict_t *e = EDICT_NUM(i);
        if (!e->free && !strcmp(PR_GetString(ED_Words(e)[field]), text)) {
            PR_GlobalWords()[OFS_RETURN] = EDICT_TO_PROG(e);
            return;
        }
    }
}
// Records the name in call order, which the map test compares exactly, and returns the same string
// reference it was given.
void TB_precache_model() {
    precached.push_back(PR_GetString(PR_GlobalWords()[OFS_PARM(0)]));
    PR_GlobalWords()[OFS_RETURN] = PR_GlobalWords()[OFS_PARM(0)];
}
void TB_dprint() { Con_Printf("%s", PR_GetString(PR_GlobalWords()[OFS_PARM(0)])); }
// Two distinct indices let a test read from the signon bytes which model was written: 9 for the
// light marker, 7 for everything else.
int TB_model_index(const char *name) { return strcmp(name, "progs/fx_lux.mdl") ? 7 : 9; }
void TB_unlink(edict_t *) { unlinked++; }

unsigned char signon_data[1024];
sizebuf_t signon;

cvar_t *EnsureCvar(const char *name) { return vmtest::Cvar(name); }

// The standard game logic with a map's edict table and the test builtins installed.
void LoadStandard(int max_edicts = MAX_EDICTS) {
    // An ASSERT in a helper returns from the helper alone. After a failed load the calling test
    // still runs on, without the edict table and builtins set up below.
    ASSERT_TRUE(vmtest::LoadOrFail(StandardProgs()));
    // One client slot: edict 0 is the world and edict 1 the player, so the first edict handed out
    // is number 2.
    vmtest::ResetEdicts(1, max_edicts);
    pr_sv.unlink = TB_unlink;
    pr_sv.model_index = TB_model_index;
    // Emptied on each load, so tests can index the static-model messages from byte 0. Zeroing also
    // leaves allowoverflow off.
    memset(&signon, 0, sizeof signon);
    signon.data = signon_data;
    signon.maxsize = sizeof signon_data;
    pr_sv.signon = &signon;
    // The array index is the number by which compiled game code calls a builtin, so these slots
    // have to agree with the numbers used in StandardProgs().
    pr_builtins[2] = TB_setorigin;
    pr_builtins[3] = TB_setmodel;
    pr_builtins[4] = TB_setsize;
    pr_builtins[15] = TB_remove;
    pr_builtins[18] = TB_find;
    pr_builtins[20] = TB_precache_model;
    pr_builtins[25] = TB_dprint;
    precached.clear();
    unlinked = 0;
    // Cvars outlive a single test, so the ones that steer spawning and printing go back to "0"
    // here. A test that wants another value must set it after LoadStandard, not before.
    for (const char *c : {"skill", "deathmatch", "developer", "mod_handicap", "mod_showlight",
                          "mod_nightcity"}) {
        EnsureCvar(c);
        Cvar_Set(c, "0");
    }
    // The flag is static, so PR_Init runs on the first load of the process and is skipped by later
    // ones, which reload the game logic but keep the commands.
    static bool commands = false;
    if (!commands) {
        PR_Init();
        commands = true;
    }
}

const char *Text(string_t s) { return PR_GetString(s); }

// ---------------------------------------------------------------- allocation

TEST(PrEdict, AllocationReusesFreedEdictsByAge) {
    LoadStandard(16);
    edict_t *a = ED_Alloc();
    EXPECT_EQ(NUM_FOR_EDICT(a), 2) << "edicts of the client slots are never handed out";
    EXPECT_EQ(pr_sv.num_edicts, 3);

    // Freed in the first two seconds of a level: reused at once.
    pr_sv.time = 1.5;
    ED_Free(a);
    EXPECT_EQ(unlinked, 1);
    pr_sv.time = 1.6;
    EXPECT_EQ(ED_Alloc(), a);

    // Freed later: kept for half a second.
    pr_sv.time = 5;
    // Freed at 5.0, the edict is 0.3 s old at the first allocation, so the table grows to edict 3
    // instead. At 5.6 it is 0.6 s old and comes back. The health of 50 is there to show that reuse
    // wipes it, since ED_Free does not.
    a->v.health = 50;
    ED_Free(a);
    pr_sv.time = 5.3;
    edict_t *b = ED_Alloc();
    EXPECT_EQ(NUM_FOR_EDICT(b), 3);
    pr_sv.time = 5.6;
    edict_t *c = ED_Alloc();
    EXPECT_EQ(c, a);
    EXPECT_EQ(c->free, 0);
    EXPECT_EQ(c->v.health, 0) << "a reused edict is cleared";
}

TEST(PrEdict, FreeClearsTheVisibleFields) {
    LoadStandard(16);
    pr_sv.time = 12.5;
    edict_t *e = ED_Alloc();
    e->v.model = 5;
    e->v.take_damage = 2;
    e->v.model_index = 3;
    e->v.colormap = 1;
    e->v.skin = 2;
    e->v.frame = 4;
    e->v.origin[1] = 9;
    e->v.angles[2] = 8;
    e->v.solid = 4;
    e->v.health = 77;
    ED_Free(e);
    EXPECT_EQ(e->free, 1);
    EXPECT_FLOAT_EQ(e->freetime, 12.5f);
    EXPECT_EQ(e->v.next_think, -1);
    EXPECT_EQ(e->v.model, 0);
    // The fields were set to positive values above, so a single one left uncleared makes the sum
    // nonzero.
    EXPECT_EQ(e->v.take_damage + e->v.model_index + e->v.colormap + e->v.skin + e->v.frame +
                  e->v.origin[1] + e->v.angles[2] + e->v.solid,
              0);
    EXPECT_EQ(e->v.health, 77) << "other fields stay";
}

TEST(PrEdict, FullTableReclaimsInOrderThenFails) {
    LoadStandard(MAX_EDICTS);
    pr_sv.time = 100;
    while (pr_sv.num_edicts < MAX_EDICTS) ED_Alloc()->v.move_type = 3;
    // Candidates for takeover sit at chosen slots among ordinary entities of move type 3.
    // lit_flyer has a lower number than flyer, so picking flyer later shows that lit_flyer was
    // passed over and not just reached second.
    edict_t *effect16 = EDICT_NUM(700), *flyer = EDICT_NUM(900), *lit_flyer = EDICT_NUM(800);
    edict_t *recent = EDICT_NUM(600), *old = EDICT_NUM(1000);
    effect16->v.effects = 16;
    flyer->v.move_type = 9;
    lit_flyer->v.move_type = 10;
    lit_flyer->v.effects = 8;
    pr_sv.time = 100;
    ED_Free(recent);  // freed just now: too fresh for the first pass
    pr_sv.time = 100.01;

    // A long-freed edict is reclaimed first, even past the end of the first pass.
    pr_sv.time = 99.0;
    // The clock is set by hand and steps back here. old is stamped 99.0 and is 0.3 s old at 99.3,
    // less than the usual half second, while recent carries the stamp 100, which is still ahead of
    // the clock.
    ED_Free(old);
    pr_sv.time = 99.3;
    EXPECT_EQ(ED_Alloc(), old) << "freed 0.3 s ago: reclaimed when the table is full";
    pr_sv.time = 100.01;
    // recent is now 0.01 s old and is still refused, so the search moves on to live entities.
    // Edict 700 must lose its effects bit in the takeover, or the next call would return it again.
    EXPECT_EQ(ED_Alloc(), effect16) << "an entity with effects bit 16 is taken over while live";
    std::string out = Console([&] {
        Cvar_Set("developer", "1");
        EXPECT_EQ(ED_Alloc(), flyer);
        Cvar_Set("developer", "0");
    });
    EXPECT_NE(out.find("Fly entity removed by engine, MAX_EDICTS error\n"), std::string::npos) << out;
    EXPECT_EQ(flyer->v.move_type, 0);
    // What is left is recent, freed 0.01 s ago, and lit_flyer, whose move type 10 with effects 8
    // does not qualify. With no edict to take, the allocation is fatal.
    EXPECT_EQ(vmtest::Fatal([] { ED_Alloc(); }), "ED_Alloc: no free edicts");
}

// ---------------------------------------------------------------- entity text

struct ParseCase {
    const char *name;
    const char *text;  // the block after its opening brace
    // Runs after the parse and inspects the edict; the console output is compared separately and
    // exactly, so an empty string in the next field means the parse must print nothing.
    std::function<void(edict_t *)> check;
    const char *printed;
};

TEST(PrEdict, ParseEntityBlocks) {
    const std::string long_key(300, 'k'), long_angle(100, '9');
    std::vector<ParseCase> table = {
        {"angle widened to angles", "\"angle\" \"90\" }",
         [](edict_t *e) {
             // A lone angle is a yaw: 90 is stored as the vector 0 90 0.
             EXPECT_EQ(e->v.angles[0], 0);
             EXPECT_EQ(e->v.angles[1], 90);
             EXPECT_EQ(e->v.angles[2], 0);
         },
         ""},
        {"light is light_lev", "\"light\" \"250\" }",
         [](edict_t *e) { EXPECT_EQ(ED_FloatWords(e)[ED_FieldOffset("light_lev") / 4], 250); }, ""},
        {"keys beginning with _ are skipped", "\"_color\" \"1 0 0\" \"health\" \"5\" }",
         [](edict_t *e) { EXPECT_EQ(e->v.health, 5); }, ""},
        {"second classname reported and ignored",
         "\"classname\" \"first\" \"classname\" \"second\" }",
         [](edict_t *e) { EXPECT_STREQ(Text(e->v.classname), "first"); }, "Double classname!\n"},
        {"backslash escapes", "\"message\" \"one\\ntwo\\tthree\\\" }",
         [](edict_t *e) { EXPECT_STREQ(Text(e->v.message), "one\ntwo\\three\\"); }, ""},
        {"vector with one number", "\"origin\" \"5\" }",
         [](edict_t *e) {
             // Components the text does not supply are zero; in the next case the surplus numbers
             // are ignored.
             EXPECT_EQ(e->v.origin[0], 5);
             EXPECT_EQ(e->v.origin[1], 0);
             EXPECT_EQ(e->v.origin[2], 0);
         },
         ""},
        {"vector with five numbers", "\"origin\" \"1 2 3 4 5\" }",
         [](edict_t *e) { EXPECT_EQ(e->v.origin[2], 3); }, ""},
        {"trailing blanks of a key", "\"health  \" \"7\" }", [](edict_t *e) { EXPECT_EQ(e->v.health, 7); },
         ""},
        {"entity number", "\"owner\" \"1\" }", [](edict_t *e) { EXPECT_EQ(e->v.owner, pr_edict_size); }, ""},
        {"function name", "\"think\" \"worldspawn\" }",
         [](edict_t *e) { EXPECT_EQ(e->v.think, PR_FindFunction("worldspawn") - pr_functions); }, ""},
        {"field name", "\"aim_field\" \"health\" }",
         [](edict_t *e) { EXPECT_EQ(ED_Words(e)[ED_FieldOffset("aim_field") / 4], 48); }, ""},
        {"overlong key is cut", nullptr,
         [](edict_t *e) { EXPECT_EQ(e->v.health, 3); }, ""},
        {"overlong angle is cut", nullptr, [](edict_t *e) { EXPECT_EQ(e->v.angles[0], 0); }, ""},
        {"overlong vector text is cut", nullptr,
         [](edict_t *e) {
             // The text is "7 " followed by 300 digits. The first number must come through intact
             // although the rest is cut, and the missing third one reads as zero.
             EXPECT_EQ(e->v.origin[0], 7);
             EXPECT_EQ(e->v.origin[2], 0);
         },
         ""},
        {"empty block leaves the edict free and cleared", "}",
         [](edict_t *e) {
             EXPECT_EQ(e->free, 1);
             EXPECT_EQ(e->v.health, 0);
         },
         ""},
    };
    const std::string long_key_text = "\"" + long_key + "\" \"1\" \"health\" \"3\" }";
    const std::string long_angle_text = "\"angle\" \"" + long_angle + "\" }";
    // These rows are filled in by position, because their text is built at run time. A case
    // inserted above them shifts the indices. The strings must live until the loop below is done,
    // as the table keeps bare pointers into them.
    table[11].text = long_key_text.c_str();
    table[12].text = long_angle_text.c_str();
    const std::string long_vector_text = "\"origin\" \"7 " + std::string(300, '8') + "\" }";
    table[13].text = long_vector_text.c_str();

    Builder b = StandardProgs();
    // Adds a field whose value is itself a field reference. The "field name" case expects 48
    // there, the word offset of health; ED_FieldOffset counts in bytes, hence the division by 4.
    b.Field("aim_field", T_FIELD);
    ASSERT_TRUE(vmtest::LoadOrFail(b));
    vmtest::ResetEdicts(1, 64);
    for (const ParseCase &c : table) {
        SCOPED_TRACE(c.name);
        edict_t *e = ED_Alloc();
        // Without a stale value the empty-block case could not tell a cleared edict from an
        // untouched one.
        e->v.health = 99;  // cleared by the parse
        const char *rest = nullptr;
        std::string out = Console([&] { rest = ED_ParseEdict(c.text, e); });
        EXPECT_EQ(out, c.printed);
        ASSERT_NE(rest, nullptr);
        // The parser returns the position just after the closing brace, which here is the end of
        // the text. ED_LoadFromFile goes through many blocks in a row in the same way.
        EXPECT_EQ(*rest, 0);
        c.check(e);
    }
}

TEST(PrEdict, EntityTextErrors) {
    Builder b = StandardProgs();
    ASSERT_TRUE(vmtest::LoadOrFail(b));
    vmtest::ResetEdicts(1, 16);
    edict_t *e = EDICT_NUM(1);
    // A value that cannot be resolved, such as an unknown function or an entity number beyond the
    // table, ends in a host error. Broken structure, in the table below, is fatal instead.
    std::string out = vmtest::HostError([&] { ED_ParseEdict("\"think\" \"nothing\" }", e); });
    EXPECT_NE(out.find("Can't find function nothing\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ED_ParseEdict: parse error"), std::string::npos) << out;
    out = vmtest::HostError([&] { ED_ParseEdict("\"owner\" \"4000\" }", e); });
    EXPECT_NE(out.find("EDICT_NUM: bad number 4000"), std::string::npos) << out;
    out = vmtest::HostError([&] { ED_ParseGlobals("\"self\" \"9999\" }"); });
    EXPECT_NE(out.find("EDICT_NUM: bad number 9999"), std::string::npos) << out;

    // A block can break off after a full pair or after a key, and the brace can come where a value
    // is due; edicts and globals report these alike. The last row has a block that does not open
    // with a brace.
    struct {
        std::function<void()> f;
        const char *fatal;
    } fatal[] = {
        {[&] { ED_ParseEdict("\"health\" \"1\"", e); }, "ED_ParseEntity: EOF without closing brace"},
        {[&] { ED_ParseEdict("\"health\"", e); }, "ED_ParseEntity: EOF without closing brace"},
        {[&] { ED_ParseEdict("\"health\" }", e); }, "ED_ParseEntity: closing brace without data"},
        {[] { ED_ParseGlobals("\"time\""); }, "ED_ParseEntity: EOF without closing brace"},
        {[] { ED_ParseGlobals("\"time\" }"); }, "ED_ParseEntity: closing brace without data"},
        {[] { ED_LoadFromFile("\"classname\" \"x\""); }, "ED_LoadFromFile: found classname when expecting {"},
    };
    for (auto &t : fatal) EXPECT_EQ(vmtest::Fatal(t.f), t.fatal);
}

TEST(PrEdict, SaveAndParseBack) {
    Builder b = StandardProgs();
    b.Field("aim_field", T_FIELD);
    ASSERT_TRUE(vmtest::LoadOrFail(b));
    vmtest::ResetEdicts(1, 16);
    edict_t *e = ED_Alloc();
    // The pairs are deliberately not in the order of the saved text: saving follows the order of
    // the field definitions, so origin comes out first. Fields that are zero, such as health, are
    // left out.
    ED_ParseEdict("\"classname\" \"door\" \"origin\" \"1.5 -2 3\" \"message\" \"two\\nlines\" "
                  "\"owner\" \"1\" \"aim_field\" \"health\" \"think\" \"light\" }",
                  e);
    // open_memstream sets text and size when the stream is flushed or closed, so they are read
    // after fclose. The memory then belongs to the caller and is released with free.
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    ED_SaveEdict(f, e);
    // The flag is set directly, without ED_Free, and the nonzero health shows that a free edict's
    // fields are not written even when they hold something.
    EDICT_NUM(7)->free = 1;
    EDICT_NUM(7)->v.health = 5;
    ED_SaveEdict(f, EDICT_NUM(7));  // not in use: empty braces
    fclose(f);
    std::string saved(text, size);
    free(text);
    EXPECT_EQ(saved,
              "{\n\"origin\" \"1.500000 -2.000000 3.000000\"\n\"classname\" \"door\"\n"
              "\"think\" \"light\"\n\"owner\" \"1\"\n\"message\" \"two\nlines\"\n"
              "\"aim_field\" \"health\"\n}\n{\n}\n");

    // Parsed back (the writer's text after its opening brace), the words are the same.
    edict_t *copy = ED_Alloc();
    // ED_ParseEdict expects the text after the opening brace, so COM_Parse takes the brace off
    // first. rest points into saved, which must stay unchanged until the parse is over.
    const char *rest = COM_Parse(saved.c_str());
    ASSERT_STREQ(com_token, "{");
    rest = ED_ParseEdict(rest, copy);
    EXPECT_FLOAT_EQ(copy->v.origin[0], 1.5f);
    EXPECT_STREQ(Text(copy->v.message), "two\nlines") << "a newline survives unchanged";
    EXPECT_EQ(copy->v.owner, e->v.owner);
    EXPECT_EQ(copy->v.think, e->v.think);
    EXPECT_EQ(ED_Words(copy)[ED_FieldOffset("aim_field") / 4], 48);

    // Saved globals: string, float and entity globals marked for saving.
    pr_global_struct->server_flags = 3;
    // Unlike edict fields, globals are written even when zero: secrets_total appears as 0.000000
    // in the expected text.
    pr_global_struct->monsters_killed = 12;
    f = open_memstream(&text, &size);
    ED_SaveGlobals(f);
    fclose(f);
    saved.assign(text, size);
    free(text);
    EXPECT_EQ(saved,
              "{\n\"server_flags\" \"3.000000\"\n\"secrets_total\" \"0.000000\"\n"
              "\"monsters_total\" \"0.000000\"\n\"secrets_found\" \"0.000000\"\n"
              "\"monsters_killed\" \"12.000000\"\n}\n");
    // Reset to zero, so that the values checked below can only have come from the parsed text.
    pr_global_struct->server_flags = 0;
    pr_global_struct->monsters_killed = 0;
    std::string out = Console([&] { ED_ParseGlobals(COM_Parse(saved.c_str())); });
    EXPECT_EQ(pr_global_struct->server_flags, 3);
    EXPECT_EQ(pr_global_struct->monsters_killed, 12);
    // An unknown global is reported and skipped with its value; it does not stop the parse.
    out = Console([] { ED_ParseGlobals("\"nothing\" \"1\" }"); });
    EXPECT_EQ(out, "'nothing' is not a global\n");
}

// ---------------------------------------------------------------- a map's entities

const char kMap[] =
    "{ \"classname\" \"worldspawn\" \"message\" \"Test map\" \"wad\" \"gfx/test.wad\" }\n"
    "{ \"classname\" \"info_player_start\" \"origin\" \"0 0 24\" \"angle\" \"90\" }\n"
    "{ \"classname\" \"func_door\" \"model\" \"*1\" }\n"
    "{ \"classname\" \"trigger_multiple\" \"model\" \"*2\" }\n"
    "{ \"classname\" \"light\" \"origin\" \"0 0 64\" \"light\" \"300\" }\n"
    "{ \"classname\" \"light\" \"targetname\" \"switched\" }\n"
    "{ \"classname\" \"monster_unknown\" }\n"
    "{ \"origin\" \"1 1 1\" }\n"
    "{ \"classname\" \"env_sound\" }\n"
    "{ \"classname\" \"misc_model\" \"model\" \"progs/tree.mdl\" \"origin\" \"8 16 24\" \"frame\" \"2\" }\n"
    "{ \"classname\" \"func_wall\" \"model\" \"*3\" \"alpha\" \"0.5\" }\n";

TEST(PrEdict, LoadFromFileSpawnsTheStandardGameLogic) {
    LoadStandard();
    pr_sv.time = 5;  // freed edicts wait: every block gets an edict of its own
    std::string out = Console([] { ED_LoadFromFile(kMap); });
    EXPECT_EQ(precached, (std::vector<std::string>{"progs/player.mdl", "progs/tree.mdl", "*3"}));
    edict_t *world = EDICT_NUM(0);
    EXPECT_STREQ(Text(world->v.message), "Test map");
    EXPECT_STREQ(Text(ED_Words(world)[ED_FieldOffset("wad") / 4]), "gfx/test.wad");

    // The first block fills the world, edict 0, and edict 1 is the player slot, so the second
    // block of kMap lands in edict 2 and the eleventh in edict 11.
    edict_t *start = EDICT_NUM(2), *door = EDICT_NUM(3), *trigger = EDICT_NUM(4);
    EXPECT_STREQ(Text(start->v.classname), "info_player_start");
    EXPECT_EQ(start->v.angles[1], 90);
    EXPECT_EQ(door->v.solid, 4);
    EXPECT_EQ(door->v.move_type, 7);
    // The block gives no speed, so the 100 is a default set by the door's spawn function.
    EXPECT_EQ(ED_FloatWords(door)[ED_FieldOffset("speed") / 4], 100);
    EXPECT_STREQ(Text(door->v.model), "*1");
    EXPECT_EQ(trigger->v.solid, 1);
    EXPECT_EQ(trigger->v.model_index, 0);
    EXPECT_EQ(trigger->v.touch, PR_FindFunction("trigger_touch") - pr_functions);
    EXPECT_EQ(EDICT_NUM(5)->free, 1) << "a light without a name removes itself";
    EXPECT_EQ(EDICT_NUM(6)->free, 0);
    EXPECT_EQ(EDICT_NUM(7)->free, 1) << "no spawn function";
    EXPECT_EQ(EDICT_NUM(8)->free, 1) << "no classname";
    EXPECT_EQ(EDICT_NUM(9)->free, 0) << "env_sound stays as parsed";
    EXPECT_STREQ(Text(EDICT_NUM(9)->v.classname), "env_sound");
    EXPECT_EQ(EDICT_NUM(10)->free, 1) << "a static model is freed after it is written";
    EXPECT_EQ(EDICT_NUM(11)->free, 1);

    // svc_spawnstatic and svc_spawnstatic2 in the signon buffer.
    std::vector<unsigned char> bytes(signon.data, signon.data + signon.cursize);
    // The first message is 14 bytes: command, model index, frame, colormap and skin, then three
    // times a two-byte coordinate and a one-byte angle. The second form adds one byte for alpha,
    // making 15, so it starts at byte 14 and its alpha is byte 28.
    ASSERT_EQ(bytes.size(), 14u + 15u);
    EXPECT_EQ(bytes[0], 20);
    EXPECT_EQ(bytes[1], 7);    // model index
    EXPECT_EQ(bytes[2], 2);    // frame
    // 8 * 8 = 64 and 16 * 8 = 128, both below 256, so the low byte holds the whole value. Byte 7
    // between them is the first angle.
    EXPECT_EQ(bytes[5], 64);   // origin x = 8 in eighths, low byte
    EXPECT_EQ(bytes[8], 128);  // origin y = 16
    EXPECT_EQ(bytes[14], 45);
    // 0.5 * 255 = 127.5, cut to 127.
    EXPECT_EQ(bytes[28], 127) << "alpha 0.5 as a byte";

    // The player's entry point places and sizes it at the start.
    edict_t *player = EDICT_NUM(1);
    ED_ClearFields(player);
    // The entry points act on the entity in self, so it has to name the player before the first of
    // them runs. The origin and yaw checked below are those of the info_player_start block.
    pr_global_struct->self = EDICT_TO_PROG(player);
    Console([] { PR_ExecuteProgram(pr_global_struct->entry_put_in_server); });
    EXPECT_STREQ(Text(player->v.classname), "player");
    EXPECT_EQ(player->v.origin[2], 24);
    EXPECT_EQ(player->v.angles[1], 90);
    EXPECT_EQ(player->v.mins[2], -24);
    EXPECT_EQ(player->v.maxs[0], 16);
    EXPECT_EQ(player->v.view_offset[2], 22);
    EXPECT_EQ(player->v.health, 100);
    EXPECT_EQ(player->v.solid, 3);
    EXPECT_EQ(player->v.move_type, 3);
    Console([] { PR_ExecuteProgram(pr_global_struct->entry_new_parms); });
    EXPECT_EQ(*PR_SpawnParm(0), 100);
    // The order matters: entry_client_kill comes last, and the zero health checked after the loop
    // is its result. For the others it is enough that they run to the end.
    for (func_t f : {pr_global_struct->entry_start_frame, pr_global_struct->entry_pre_think,
                     pr_global_struct->entry_post_think, pr_global_struct->entry_client_connect,
                     pr_global_struct->entry_client_disconnect, pr_global_struct->entry_change_parms,
                     pr_global_struct->entry_client_kill})
        Console([&] { PR_ExecuteProgram(f); });
    EXPECT_EQ(player->v.health, 0) << "ClientKill";
}

TEST(PrEdict, InhibitFlagsBySkillAndDeathmatch) {
    // Bits 256, 512 and 1024 keep an entity out at skill 0, at skill 1, and at skill 2 or above.
    // In deathmatch these are ignored and 2048 alone decides: flags 256 at skill 0 is inhibited in
    // the first row but allowed with deathmatch 1.
    struct {
        const char *deathmatch, *skill;
        int spawnflags;
        bool inhibited;
    } table[] = {
        {"0", "0", 256, true},   {"0", "1", 256, false}, {"0", "1", 512, true},
        {"0", "2", 1024, true},  {"0", "3", 1024, true}, {"0", "2", 512, false},
        {"1", "0", 256, false},  {"1", "0", 2048, true}, {"0", "0", 2048, false},
    };
    for (auto &t : table) {
        SCOPED_TRACE(std::string("deathmatch ") + t.deathmatch + " skill " + t.skill + " flags " +
                     std::to_string(t.spawnflags));
        LoadStandard(16);
        Cvar_Set("deathmatch", t.deathmatch);
        Cvar_Set("skill", t.skill);
        Cvar_Set("developer", "1");
        // The light has a targetname because an unnamed one removes itself; edict 2 would then be
        // free whether or not it was inhibited.
        std::string text = "{ \"classname\" \"worldspawn\" }{ \"classname\" \"light\" \"targetname\" \"a\" "
                           "\"spawn_flags\" \"" + std::to_string(t.spawnflags) + "\" }";
        std::string out = Console([&] { ED_LoadFromFile(text.c_str()); });
        Cvar_Set("developer", "0");
        EXPECT_EQ(EDICT_NUM(2)->free, t.inhibited ? 1 : 0);
        EXPECT_NE(out.find(t.inhibited ? "1 entities inhibited\n" : "0 entities inhibited\n"),
                  std::string::npos) << out;
    }
    Cvar_Set("deathmatch", "0");
    Cvar_Set("skill", "0");
}

TEST(PrEdict, SpawnOptions) {
    // mod_handicap scales the health a spawn function leaves; mod_showlight adds a static model
    // at each light; mod_nightcity 8 spawns the function named by temp1 in place of a light.
    LoadStandard(16);
    // temp1 is not among the cvars LoadStandard prepares, so it is created here before it is set.
    EnsureCvar("temp1");
    Cvar_Set("temp1", "func_door");
    Cvar_Set("mod_nightcity", "8");
    Cvar_Set("mod_showlight", "1");
    Console([] { ED_LoadFromFile("{ \"classname\" \"worldspawn\" }{ \"classname\" \"light\" }"); });
    // An unnamed light would have freed itself, so an edict still in use already shows that
    // another spawn function ran.
    EXPECT_EQ(EDICT_NUM(2)->free, 0);
    EXPECT_EQ(EDICT_NUM(2)->v.solid, 4) << "spawned as a door";
    EXPECT_EQ(signon.cursize, 14) << "one static model for the light";
    // 9 is what TB_model_index gives for progs/fx_lux.mdl, so the message is the light marker and
    // not some other static model.
    EXPECT_EQ(signon.data[1], 9);
    Cvar_Set("mod_nightcity", "0");
    Cvar_Set("mod_showlight", "0");

    // A fresh load gives an empty signon buffer and puts the cvars back, so the handicap is tested
    // on its own: 10 * 2.5 = 25.
    LoadStandard(16);
    Cvar_Set("mod_handicap", "2.5");
    Console([] { ED_LoadFromFile("{ \"classname\" \"worldspawn\" \"health\" \"10\" }"); });
    EXPECT_EQ(EDICT_NUM(0)->v.health, 25);
    Cvar_Set("mod_handicap", "0");
}

TEST(PrEdict, PrintingAndItsCommands) {
    LoadStandard();
    pr_sv.time = 5;
    Console([] { ED_LoadFromFile(kMap); });
    // Names are padded to 15 columns and zero fields are left out, so this edict prints just the
    // three fields its block filled.
    std::string out = Console([] { Cmd_ExecuteString("edict 2", src_command); });
    EXPECT_EQ(out,
              "\nEDICT 2:\n"
              "origin         '  0.0   0.0  24.0'\n"
              "angles         '  0.0  90.0   0.0'\n"
              "classname      info_player_start\n");
    out = Console([] { Cmd_ExecuteString("edict 3", src_command); });
    EXPECT_NE(out.find("\nmodel          *1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nspeed          100.0\n"), std::string::npos) << out;
    out = Console([] { Cmd_ExecuteString("edict 4", src_command); });
    EXPECT_NE(out.find("\ntouch          trigger_touch()\n"), std::string::npos) << out;
    EXPECT_EQ(Console([] { Cmd_ExecuteString("edict 5", src_command); }), "FREE\n");
    // The map leaves num_edicts at 12, so 12 is the first number out of range, although the table
    // itself has room for far more.
    for (const char *bad : {"edict 12", "edict 4000", "edict -1"})
        EXPECT_EQ(Console([&] { Cmd_ExecuteString(bad, src_command); }), "Bad edict number\n") << bad;

    out = Console([] { Cmd_ExecuteString("edicts", src_command); });
    EXPECT_EQ(out.find("12 entities\n"), 0u) << out;
    EXPECT_NE(out.find("\nEDICT 0:\n"), std::string::npos);
    EXPECT_NE(out.find("\nEDICT 9:\n"), std::string::npos);
    EXPECT_NE(out.find("\nEDICT 3:\n"), std::string::npos);

    // Move type 4 is what the step line counts. The door had 7 from its spawn function, so this
    // makes it the one stepping entity. Door and trigger are the two with a model and also the two
    // with a nonzero solid.
    EDICT_NUM(3)->v.move_type = 4;
    out = Console([] { Cmd_ExecuteString("edictcount", src_command); });
    // In use: world, player slot, start, door, trigger, named light, env_sound.
    EXPECT_EQ(out, "num_edicts: 12\nactive    :  7\nview      :  2\ntouch     :  2\nstep      :  1\n");
}

}  // namespace

namespace {

// The entity text of a generated map: lump 0 of the map file (version, then offset and length
// of each lump).
std::string MapEntities(const char *name) {
    // An unreadable, short or inconsistent file gives an empty string, which the test below turns
    // into a clear failure by looking for func_door in the text.
    std::string path = std::string(MIRADORE_GAME_ROOT) + "/zv1/maps/" + name;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return "";
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    fclose(f);
    int32_t ofs, len;
    // 12 bytes cover the version and the offset and length of lump 0, which are all that is read
    // from the header.
    if (data.size() < 12) return "";
    memcpy(&ofs, data.data() + 4, 4);
    memcpy(&len, data.data() + 8, 4);
    // Negative values are ruled out first, then the sum is taken as size_t; two large int32_t
    // values added as such could overflow and slip past the size check.
    if (ofs < 0 || len < 0 || (size_t)ofs + len > data.size()) return "";
    // The lump may end in a zero byte, which is not part of the text; strnlen stops there, or at
    // len if there is none.
    return std::string(data.data() + ofs, strnlen(data.data() + ofs, len));
}

TEST(PrEdict, GeneratedMapEntitiesAreParsedAndPrinted) {
    const std::string text = MapEntities("rooms.bsp");
    ASSERT_NE(text.find("func_door"), std::string::npos) << "the generated map rooms.bsp";
    LoadStandard();
    // Past the first two seconds, freed edicts wait half a second before reuse. With the clock
    // standing still, those left by lights and the button stay free and show up as FREE.
    pr_sv.time = 5;
    Console([&] { ED_LoadFromFile(text.c_str()); });
    std::string out = Console([] { Cmd_ExecuteString("edicts", src_command); });
    EXPECT_NE(out.find("\nEDICT 0:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nmessage        mkmap rooms\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nclassname      info_player_start\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\norigin         '-384.0  96.0  24.0'\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nclassname      func_door\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nspeed          100.0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nmodel          *1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("FREE\n"), std::string::npos) << "lights and the button leave:\n" << out;
    EXPECT_EQ(out.find("func_button"), std::string::npos) << "no spawn function:\n" << out;
    out = Console([] { Cmd_ExecuteString("edict 2", src_command); });
    // The whole output is compared, so a missing angles line is part of the check: the start's
    // angles are zero and are not printed.
    EXPECT_EQ(out, "\nEDICT 2:\norigin         '-384.0  96.0  24.0'\nclassname      info_player_start\n");
}

}  // namespace
