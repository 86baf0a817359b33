// The program loader: the gate, the refusals of damaged files, padding of globals and entity
// variables, optional fields, engine strings and edict addressing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "support/vm_progs.h"

using namespace progsbuild;

namespace {

// A small valid program: the system definitions, a string global, a builtin and a function
// with parameters that calls it.
Builder SmallProgram() {
    Builder b;
    DeclareSystemDefs(b);
    b.Global("greeting", T_STRING);
    // Str gives an offset into the string block, which is what a string global holds, while String
    // below gives the index of a global to use as an operand.
    b.SetInt(b.GlobalWord("greeting"), b.Str("hello"));
    int print = b.Builtin("print", 25, {1});
    // Its parameters take 1 + 3 = 4 words. It must stay the last function of the program, because
    // the damage table changes it through functions.back().
    b.Begin("twice", {1, 3});
    b.Call(print, {{T_STRING, b.String("x")}});
    int t = b.Local(T_FLOAT);
    b.Emit(ADD_F, b.Param(0), b.Param(0), t);
    // The branch goes to the next statement and changes nothing; it gives the undamaged program a
    // valid branch for the loader to accept.
    int s = b.Emit(IFNOT, t, 0);
    b.Patch(s, b.Here());
    b.End();
    return b;
}

// Reads the 32-bit word i of the file header, so word 2 is at byte 8. Copying the bytes avoids any
// demand on the alignment of the buffer. The image must hold at least 4 * (i + 1) bytes.
int32_t HeaderWord(const std::vector<uint8_t> &image, int i) {
    int32_t v;
    memcpy(&v, image.data() + 4 * i, 4);
    return v;
}
void SetHeaderWord(std::vector<uint8_t> &image, int i, int32_t v) { memcpy(image.data() + 4 * i, &v, 4); }

// The loader decides by the number stored in the header, not by the checksum of the file. Each
// accepted number has its own banner and its own value of pr_standardprogs.
TEST(PrLoad, GateOnTheHeaderCrcField) {
    struct {
        int32_t crc;
        const char *printed;
        float standard;
    } table[] = {
        {5927, "DelmoKorvo or Standard Korvo Compatible Mod. CRC is 5927\n", 1},
        {65093, "Enhanced Miradore Mod found. CRC is 65093.\n", 0},
    };
    for (auto &t : table) {
        Builder b = StandardProgs();
        b.header_crc = t.crc;
        std::vector<uint8_t> image = b.Build();
        std::string error;
        // The load happens inside the capture, so the error text comes out through the reference
        // while the printed banner is collected separately.
        std::string out = vmtest::Console([&] { error = vmtest::Load(image); });
        EXPECT_EQ(error, "");
        // The bar is one left end, 25 middle characters and one right end, 27 in all, and the
        // whole output is compared exactly.
        const std::string bar = "\x1d" + std::string(25, '\x1e') + "\x1f";
        EXPECT_EQ(out, "\n\nprogs.dat " + bar + "\n" + t.printed + "\n" + bar + "\n\n");
        EXPECT_EQ(pr_standardprogs, t.standard);
        // The computed CRC is the file's own; the builder's CRC is written independently.
        EXPECT_EQ(pr_crc, Crc16(image));
        EXPECT_EQ(pr_crc, CRC_Block(image.data(), (int)image.size()));
    }
    // Near misses: one above each accepted number, zero, and the negative of an accepted number.
    for (int32_t crc : {0, 5928, 65094, -5927}) {
        Builder b = StandardProgs();
        b.header_crc = crc;
        EXPECT_EQ(vmtest::Load(b.Build()), "progs.dat system vars not supported by engine.") << crc;
        // A refused load must leave no program behind, not even the one that the loop above loaded
        // successfully.
        EXPECT_EQ(progs, nullptr);
    }
}

// One way to damage the small program. Either function may be null. Changes through `builder`
// still get a header that matches them, while changes through `image` can make the header itself
// contradict the file. The error has to contain `refusal`.
struct Damage {
    const char *name;
    std::function<void(Builder &)> builder;                // applied before building
    std::function<void(std::vector<uint8_t> &)> image;     // applied to the built file
    const char *refusal;
};

TEST(PrLoad, RefusesEveryDamagedFile) {
    // Word indices of the section offsets in the header. The count of each section is in the word
    // after its offset, hence the uses of + 1 below.
    const int kStatements = 2, kGlobalDefs = 4, kFieldDefs = 6, kFunctions = 8, kStrings = 10,
              kGlobals = 12;
    // Values sit right at the limits. A GOTO added at index n with offset -n - 1 lands on -1, and
    // an IF at n with offset 2 lands just past the DONE at n + 1. The DONE added after most bad
    // statements keeps the "runs off the end" refusal from being the one that is seen. Negating
    // INT32_MIN gives 2147483648, which needs more than 32 signed bits.
    std::vector<Damage> table = {
        {"file shorter than its header", nullptr, [](auto &im) { im.resize(40); }, "file too short"},
        {"statement section past the end", nullptr,
         [&](auto &im) { SetHeaderWord(im, kStatements, (int32_t)im.size()); }, "statement section"},
        {"negative function count", nullptr,
         [&](auto &im) { SetHeaderWord(im, kFunctions + 1, -1); }, "negative function count"},
        {"global count reaching past the end", nullptr,
         [&](auto &im) { SetHeaderWord(im, kGlobals + 1, HeaderWord(im, kGlobals + 1) + 1000); },
         "global section"},
        {"definition offset overflowing", nullptr,
         [&](auto &im) { SetHeaderWord(im, kGlobalDefs, 0x7ffffff8); }, "global definition section"},
        {"misaligned function section", nullptr,
         [&](auto &im) { SetHeaderWord(im, kFunctions, HeaderWord(im, kFunctions) + 2); }, "not aligned"},
        {"misaligned field definitions", nullptr,
         [&](auto &im) { SetHeaderWord(im, kFieldDefs, HeaderWord(im, kFieldDefs) - 1); }, "not aligned"},
        {"string block without a terminator", nullptr,
         [&](auto &im) { SetHeaderWord(im, kStrings + 1, HeaderWord(im, kStrings + 1) - 1); },
         "string block does not end"},
        {"operand at the global count",
         [](Builder &b) { b.statements.push_back({ADD_F, 0, 0, (int16_t)b.globals.size()}); b.statements.push_back({DONE, 0, 0, 0}); },
         nullptr, "uses global"},
        {"negative operand",
         [](Builder &b) { b.statements.push_back({STORE_F, -3, 40, 0}); b.statements.push_back({DONE, 0, 0, 0}); },
         nullptr, "uses global -3"},
        {"vector operand on the last global",
         [](Builder &b) { b.statements.push_back({STORE_V, (int16_t)(b.globals.size() - 1), 40, 0}); b.statements.push_back({DONE, 0, 0, 0}); },
         nullptr, "uses global"},
        {"branch before the first statement",
         [](Builder &b) { b.statements.push_back({GOTO, (int16_t)(-(int)b.statements.size() - 1), 0, 0}); },
         nullptr, "branches to -1"},
        {"branch past the last statement",
         [](Builder &b) { b.statements.push_back({IF, 40, 2, 0}); b.statements.push_back({DONE, 0, 0, 0}); },
         nullptr, "branches to"},
        {"last statement running off the end",
         [](Builder &b) { b.statements.push_back({ADD_F, 40, 40, 40}); }, nullptr, "runs off the end"},
        {"first statement past the table",
         [](Builder &b) { b.functions.back().first_statement = (int)b.statements.size(); }, nullptr,
         "starts at statement"},
        {"builtin number beyond the table",
         [](Builder &b) { b.Builtin("far", 120); }, nullptr, "calls builtin 120"},
        {"builtin number far beyond the table",
         [](Builder &b) { b.Builtin("farther", 1); b.functions.back().first_statement = INT32_MIN; }, nullptr,
         "calls builtin 2147483648"},
        {"locals past the globals",
         [](Builder &b) { b.functions.back().locals = (int)b.globals.size(); }, nullptr, "locals"},
        {"negative parameter start",
         [](Builder &b) { b.functions.back().parm_start = -1; }, nullptr, "locals"},
        {"nine parameters", [](Builder &b) { b.functions.back().numparms = 9; }, nullptr, "has 9 parameters"},
        {"negative parameter count", [](Builder &b) { b.functions.back().numparms = -1; }, nullptr,
         "has -1 parameters"},
        {"parameter of two words", [](Builder &b) { b.functions.back().parm_size[1] = 2; }, nullptr,
         "parameter 1 has size 2"},
        {"parameters larger than the locals", [](Builder &b) { b.functions.back().locals = 3; }, nullptr,
         "exceed its locals"},
        {"function name outside the strings",
         [](Builder &b) { b.functions.back().name = (int32_t)b.strings.size(); }, nullptr, "outside the string block"},
        {"negative file name", [](Builder &b) { b.functions[0].file = -1; }, nullptr, "outside the string block"},
        {"definition name outside the strings",
         [](Builder &b) { b.globaldefs.back().name = 1 << 20; }, nullptr, "outside the string block"},
        {"string global outside the strings",
         [](Builder &b) { b.SetInt(b.GlobalWord("greeting"), (int32_t)b.strings.size() + 5); }, nullptr,
         "string global"},
        {"global definition past the globals",
         [](Builder &b) { b.globaldefs.push_back({T_VECTOR, (uint16_t)(b.globals.size() - 2), 0}); }, nullptr,
         "global definition"},
        {"field definition past the entity words",
         [](Builder &b) { b.fielddefs.push_back({T_FLOAT, (uint16_t)b.entityfields, 0}); }, nullptr,
         "field definition"},
        {"saved field definition",
         [](Builder &b) { b.fielddefs[3].type |= kSaveGlobal; }, nullptr,
         "PR_LoadProgs: pr_fielddefs[i].type & DEF_SAVEGLOBAL"},
        {"no functions", nullptr, [&](auto &im) { SetHeaderWord(im, kFunctions + 1, 0); }, "no functions"},
    };
    for (const Damage &d : table) {
        SCOPED_TRACE(d.name);
        // Each entry starts from a fresh program, so damage does not add up and the refusal
        // belongs to this entry alone.
        Builder b = SmallProgram();
        if (d.builder) d.builder(b);
        std::vector<uint8_t> image = b.Build();
        // Applied after Build, which would otherwise write a correct header over the change.
        if (d.image) d.image(image);
        std::string error = vmtest::Load(image);
        EXPECT_NE(error.find(d.refusal), std::string::npos) << error;
        EXPECT_EQ(progs, nullptr);
    }
    // The undamaged program loads.
    Builder b = SmallProgram();
    // The control: without it, a small program that was refused for some other reason could make
    // entries of the table pass.
    EXPECT_TRUE(vmtest::LoadOrFail(b));
}

// Engine code reaches entity variables and system globals through fixed structures, so a program
// that declares fewer words still needs memory for all of them.
TEST(PrLoad, EntityVariablesAndGlobalsArePaddedToTheEngineWords) {
    // A program with two fields and few globals.
    Builder b;
    b.Field("origin", T_VECTOR);
    b.Global("x", T_FLOAT);
    b.Begin("main");
    b.End();
    ASSERT_TRUE(vmtest::LoadOrFail(b));
    // The program's own count stays at the three words of `origin`; only the memory of each edict
    // grows.
    EXPECT_EQ(progs->entityfields, 3);
    EXPECT_EQ(pr_edict_size % (int)alignof(edict_t), 0);
    EXPECT_GE(pr_edict_size, PR_EDICT_HEADER + 4 * PR_ENGINE_FIELDS);
    vmtest::ResetEdicts(2, 8);
    // The engine's highest words of edict 1 and the last fixed global are inside their blocks.
    edict_t *e1 = EDICT_NUM(1), *e2 = EDICT_NUM(2);
    // Edict 2 directly follows edict 1, so its `free` member serves as a marker: clearing edict 1
    // or writing its last engine fields would change the 77 if edict 1 were too short.
    e2->free = 77;
    ED_ClearFields(e1);
    e1->v.pull_strength = 5;
    e1->v.vanish = 6;
    EXPECT_EQ(e2->free, 77);
    EXPECT_EQ(NUM_FOR_EDICT(e2), 2);
    // This member is global word 91, far beyond the few globals that the program declares, so the
    // value lands in the padding.
    pr_global_struct->entry_change_parms = 9;
    EXPECT_EQ(PR_GlobalWords()[91], 9);

    // A program with more fields than the engine's keeps them all.
    Builder big;
    DeclareSystemDefs(big);
    // 40 vectors add 120 words to the 112 of the system definitions.
    for (int i = 0; i < 40; i++) big.Field("extra" + std::to_string(i), T_VECTOR);
    big.Begin("main");
    big.End();
    ASSERT_TRUE(vmtest::LoadOrFail(big));
    // Rounds the size up to a multiple of 8: a sum of 1001 becomes 1008, while 1000 stays as it
    // is.
    EXPECT_EQ(pr_edict_size, (PR_EDICT_HEADER + 4 * (112 + 120) + 7) / 8 * 8);
}

// The offsets are in bytes, four times the word index, and 0 means that the program has no such
// field.
TEST(PrLoad, OptionalFieldsFoundByName) {
    ASSERT_TRUE(vmtest::LoadOrFail(StandardProgs()));
    EXPECT_EQ(pr_fields.alpha, 109 * 4);
    EXPECT_EQ(pr_fields.targetname, 91 * 4);
    // `scale` comes right after the 112 system words, so its offset is 448.
    EXPECT_EQ(pr_fields.scale, 112 * 4);
    EXPECT_EQ(pr_fields.glow_size, 0);
    EXPECT_EQ(pr_fields.gravity, 0);
    EXPECT_EQ(ED_FieldOffset("origin"), 10 * 4);
    EXPECT_EQ(ED_FieldOffset("no such field"), 0);
    // A program without alpha or scale loads too.
    ASSERT_TRUE(vmtest::LoadOrFail(SmallProgram()));
    // The previous program left 448 here. Loading has to look the fields up again, or the engine
    // would use an offset that this program does not have.
    EXPECT_EQ(pr_fields.scale, 0);
}

TEST(PrLoad, EngineStringsGoThroughHandles) {
    ASSERT_TRUE(vmtest::LoadOrFail(SmallProgram()));
    // Static arrays, because a handle refers to the caller's text rather than to a copy; the
    // pointer comparison below relies on that.
    static const char text[] = "engine text";
    static const char other[] = "other";
    string_t h = PR_SetEngineString(text);
    // Handles are negative, which keeps them apart from the offsets of the program's own strings.
    EXPECT_LT(h, 0);
    EXPECT_EQ(PR_SetEngineString(text), h) << "one handle per string";
    EXPECT_NE(PR_SetEngineString(other), h);
    EXPECT_EQ(PR_GetString(h), text);
    // A text of the program's own block is its offset.
    string_t g = PR_GlobalWords()[ED_FindGlobalDef("greeting")->ofs];
    EXPECT_STREQ(PR_GetString(g), "hello");
    // A pointer into the program's string block turns back into its offset and does not use up a
    // handle.
    EXPECT_EQ(PR_SetEngineString(PR_GetString(g)), g);
    EXPECT_EQ(PR_StringForPrint(-1000), std::string("<bad string>"));
    // numstrings is the first offset past the block. The printing function answers a bad value
    // with a placeholder, while PR_GetString below raises a host error for it.
    EXPECT_EQ(PR_StringForPrint(progs->numstrings), std::string("<bad string>"));
    vmtest::ResetEdicts();
    std::string out = vmtest::HostError([] { PR_GetString(-1000); });
    EXPECT_NE(out.find("bad string -1000"), std::string::npos) << out;
    // A new load forgets the old handles.
    ASSERT_TRUE(vmtest::LoadOrFail(SmallProgram()));
    // h was valid until the reload; afterwards it has to be treated like a number that was never
    // given out.
    EXPECT_EQ(PR_StringForPrint(h), std::string("<bad string>"));
}

TEST(PrLoad, EdictNumbersAreChecked) {
    ASSERT_TRUE(vmtest::LoadOrFail(SmallProgram()));
    // Edict 1 is in use and there is room for 16, so valid numbers run from 0 to 15 and 16 is the
    // first one refused below.
    vmtest::ResetEdicts(1, 16);
    EXPECT_EQ(NUM_FOR_EDICT(EDICT_NUM(1)), 1);
    // An entity value in a program is the byte distance from the first edict, so edict 1 is
    // exactly one edict size.
    EXPECT_EQ(EDICT_TO_PROG(EDICT_NUM(1)), pr_edict_size);
    for (int n : {-1, 16, 5000}) {
        std::string out = vmtest::HostError([&] { EDICT_NUM(n); });
        EXPECT_NE(out.find("EDICT_NUM: bad number " + std::to_string(n)), std::string::npos) << out;
    }
    // Edict 5 lies within the room for 16, so EDICT_NUM accepts it, but it is not in use and
    // NUM_FOR_EDICT refuses it. This is a fatal error, not a host error.
    EXPECT_EQ(vmtest::Fatal([] { NUM_FOR_EDICT(EDICT_NUM(5)); }), "NUM_FOR_EDICT: bad pointer");
    // Four bytes into edict 1 is inside the used range but not at the start of an edict.
    EXPECT_EQ(vmtest::Fatal([] { NUM_FOR_EDICT(reinterpret_cast<edict_t *>(
                  reinterpret_cast<char *>(EDICT_NUM(1)) + 4)); }),
              "NUM_FOR_EDICT: bad pointer");
}

TEST(PrLoad, InitRegistersTheCommandsAndCvars) {
    vmtest::Cvar("developer");  // sets up the memory and the host's cvars
    // Another test in the same process may already have run PR_Init, so it is called only if its
    // commands are missing.
    if (!Cmd_Exists("profile")) PR_Init();
    for (const char *c : {"edict", "edicts", "edictcount", "profile"}) EXPECT_TRUE(Cmd_Exists(c)) << c;
    struct {
        const char *name;
        // `archive` is 1 for the variables whose value is to be kept between sessions.
        int archive;
    } cvars[] = {{"nomonsters", 0}, {"gamecfg", 0},      {"scratch1", 0}, {"scratch2", 0},
                 {"scratch3", 0},   {"scratch4", 0},     {"savedgamecfg", 1}, {"saved1", 1},
                 {"saved2", 1},     {"saved3", 1},       {"saved4", 1}};
    for (auto &c : cvars) {
        cvar_t *v = Cvar_FindVar(c.name);
        // Stops the test when the variable is missing, since the lines below dereference the
        // pointer.
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_STREQ(v->string, "0") << c.name;
        EXPECT_EQ(v->archive, c.archive) << c.name;
    }
}

}  // namespace
