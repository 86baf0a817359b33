// Console variables: registration, the query and set forms typed at the console, the
// deathmatch/coop rule, run-time creation with the info check, config.cfg lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/msg.h"
#include "server/server.h"
#include "support/text_support.h"

using namespace text_test;

namespace {

// Drives a console-variable system through two routes, text pushed through the command buffer and
// direct Cvar_ calls, then compares the captured output with the fields of the records. The
// records at file scope are handed over by address when the fixture starts the core, so a test can
// read skill.string directly after a change made by name. Tests alter both these records and the
// core's own state, which is why they cannot follow one another in one process.
cvar_t skill = {"skill", (char *)"1", 0, 0, 0, nullptr, 0, nullptr};
cvar_t deathmatch = {"deathmatch", (char *)"0", 0, 0, 0, nullptr, 0, nullptr};
cvar_t coop = {"coop", (char *)"0", 0, 0, 0, nullptr, 0, nullptr};
// The third initialiser is the archive flag, so volume is the one fixture variable that Config()
// returns.
cvar_t volume = {"volume", (char *)"0.7", 1, 0, 0, nullptr, 0, nullptr};
// The fourth initialiser is the server flag, which the announcement test and the S column of the
// listing depend on.
cvar_t timelimit = {"timelimit", (char *)"0", 0, 1, 0, nullptr, 0, nullptr};
cvar_t hexvar = {"hexvar", (char *)"0x10", 0, 0, 0, nullptr, 0, nullptr};

class Cvar : public ::testing::Test {
protected:
    // The core must be running before anything registers. A failed ASSERT leaves SetUp at once,
    // and the test body is then skipped.
    void SetUp() override {
        MakeGameFolder(dir.path);
        ASSERT_TRUE(StartCore(dir.path)) << "each test needs its own process (run through ctest)";
        for (cvar_t *v : {&skill, &deathmatch, &coop, &volume, &timelimit, &hexvar}) Cvar_RegisterVariable(v);
    }
    // Takes the path of typed input: the text is queued, then executed, and whatever is printed
    // meanwhile is returned. Callers end each command with a newline.
    std::string Run(const std::string &text) {
        return Capture([&] {
            Cbuf_AddText(text.c_str());
            Cbuf_Execute();
        });
    }
    // Returns what the config writer emits, by way of a temporary file. Output beyond 4096 bytes
    // would be cut off.
    std::string Config() {
        FILE *f = tmpfile();
        Cvar_WriteVariables(f);
        std::string out(4096, 0);
        // Reading after writing on one stream needs a reposition, and the data starts at offset 0.
        rewind(f);
        out.resize(fread(&out[0], 1, out.size(), f));
        fclose(f);
        return out;
    }
    TempDir dir;
};

}  // namespace

TEST_F(Cvar, ConsoleFormsQueryAndSet) {
    // The rows run in order on shared state: "Skill 0" must leave the "2 extra" set one row
    // earlier, since names are case-sensitive. A quoted argument is one value and later words are
    // dropped. The number is read from the front of the text, so "2 extra" gives 2. With two dots
    // the last one counts: 1.2.5 is the digits 125 with one decimal, 12.5.
    struct Case {
        const char *typed;
        const char *printed;
        const char *name;
        const char *text;
        float value;
    } cases[] = {
        {"skill\n", "\"skill\" is \"1\"\n", "skill", "1", 1},
        {"skill 3\n", "", "skill", "3", 3},
        {"skill \"2 extra\" ignored\n", "", "skill", "2 extra", 2},
        {"Skill 0\n", "Unknown command \"Skill\"\n", "skill", "2 extra", 2},
        {"volume 1.2.5\n", "", "volume", "1.2.5", 12.5f},
        {"volume -0.25\n", "", "volume", "-0.25", -0.25f},
        {"hexvar\n", "\"hexvar\" is \"0x10\"\n", "hexvar", "0x10", 16},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Run(c.typed), c.printed) << c.typed;
        EXPECT_STREQ(Cvar_VariableString(c.name), c.text) << c.typed;
        EXPECT_FLOAT_EQ(Cvar_VariableValue(c.name), c.value) << c.typed;
        EXPECT_FLOAT_EQ(Cvar_FindVar(c.name)->value, c.value) << c.typed;
    }
    // Unknown names read as an empty text and 0, so callers get no null string.
    EXPECT_STREQ(Cvar_VariableString("nosuch"), "");
    EXPECT_EQ(Cvar_VariableValue("nosuch"), 0);

    // Numbers are stored as text with six decimals, even whole ones: 80 becomes "80.000000".
    Cvar_SetValue("volume", 0.5f);
    EXPECT_STREQ(volume.string, "0.500000");
    Cvar_SetValue("skill", 80);
    EXPECT_STREQ(skill.string, "80.000000");
    EXPECT_EQ(Capture([] { Cvar_Set("nosuch", "1"); }), "Cvar_Set: variable nosuch not found\n");
}

TEST_F(Cvar, DeathmatchAndCoopExcludeEachOther) {
    Cvar_Set("coop", "1");
    Cvar_Set("deathmatch", "1");
    EXPECT_EQ(coop.value, 0);
    EXPECT_EQ(deathmatch.value, 1);
    Cvar_Set("coop", "1");
    EXPECT_EQ(deathmatch.value, 0);
    Cvar_Set("deathmatch", "0");
    EXPECT_EQ(coop.value, 1) << "setting deathmatch to 0 leaves coop alone";
}

TEST_F(Cvar, ServerCvarChangesAreAnnouncedToSpawnedClients) {
    // Static storage starts zeroed, so clients[1] stays unspawned although both are made active
    // below.
    static client_t clients[2];
    for (client_t &c : clients) {
        c.active = 1;
        // Each message buffer starts empty over the client's own msgbuf, so cursize later equals
        // the bytes announced.
        c.message = sizebuf_t{0, 0, c.msgbuf, MAX_MSGLEN, 0};
    }
    clients[0].spawned = 1;
    svs.maxclients = 2;
    svs.clients = clients;
    sv.active = 1;

    Cvar_Set("timelimit", "0");
    Cvar_Set("skill", "2");
    EXPECT_EQ(clients[0].message.cursize, 0) << "an unchanged text and a plain cvar announce nothing";
    Cvar_Set("timelimit", "20");
    // One byte of value 8, the text, and the terminating zero, which sizeof counts as well: 30
    // bytes in all.
    const char expect[] = "\x08\"timelimit\" changed to \"20\"\n";
    ASSERT_EQ(clients[0].message.cursize, (int)sizeof expect);
    EXPECT_EQ(memcmp(clients[0].msgbuf, expect, sizeof expect), 0);
    EXPECT_EQ(clients[1].message.cursize, 0) << "only spawned clients hear it";

    sv.active = 0;
    Cvar_Set("timelimit", "30");
    EXPECT_EQ(clients[0].message.cursize, (int)sizeof expect) << "no announcement without a local server";
    svs.maxclients = 0;
    svs.clients = nullptr;
}

TEST_F(Cvar, RegistrationConflicts) {
    // Static, so that the captureless lambda can name it.
    static cvar_t again = {"skill", (char *)"9", 0, 0, 0, nullptr, 0, nullptr};
    EXPECT_EQ(Capture([] { Cvar_RegisterVariable(&again); }), "Can't register variable skill, allready defined\n");
    EXPECT_EQ(Cvar_FindVar("skill"), &skill);

    // Console commands and variables share one set of names, so a command's name is refused.
    static cvar_t echo = {"echo", (char *)"1", 0, 0, 0, nullptr, 0, nullptr};
    EXPECT_EQ(Capture([] { Cvar_RegisterVariable(&echo); }), "Cvar_RegisterVariable: echo is a command\n");
    EXPECT_EQ(Cvar_FindVar("echo"), nullptr);
    EXPECT_STREQ(echo.string, "1") << "the record keeps its default text";

    // The default text is copied: the value is the cvar's own.
    static char text[] = "5";
    static cvar_t own = {"own", text, 0, 0, 0, nullptr, 0, nullptr};
    Cvar_RegisterVariable(&own);
    text[0] = '6';
    EXPECT_STREQ(own.string, "5");
}

TEST_F(Cvar, RunTimeCreationAndInfoCheck) {
    cvar_t *v = Cvar_Get("made", "0.5", CVAR_ARCHIVE | CVAR_USER_CREATED);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->archive && v->user_created && !v->server);
    EXPECT_FLOAT_EQ(v->value, 0.5f);
    EXPECT_EQ(Cvar_Get("missing", nullptr, 0), nullptr) << "nothing is created without a text";

    // An existing cvar gets flags added (never the user-created one) and keeps its text.
    EXPECT_EQ(Cvar_Get("skill", "7", CVAR_SERVER | CVAR_USER_CREATED), &skill);
    EXPECT_TRUE(skill.server);
    EXPECT_FALSE(skill.user_created);
    EXPECT_STREQ(skill.string, "1");

    // Backslash, quote and semicolon are refused only when the flags ask for the check: "a;b"
    // fails with CVAR_INFO but passes with CVAR_ARCHIVE.
    struct Case {
        const char *value;
        int flags;
        bool made;
    } cases[] = {
        {"a\\b", CVAR_INFO, false}, {"a\"b", CVAR_SERVER, false}, {"a;b", CVAR_INFO, false},
        {"a;b", CVAR_ARCHIVE, true}, {"plain", CVAR_SERVER, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A fresh name per row (info0, info1, ...) forces creation; a repeated one would take the
        // path for existing cvars.
        std::string name = "info" + std::to_string(n++);
        cvar_t *made = nullptr;
        std::string out = Capture([&] { made = Cvar_Get(name.c_str(), c.value, c.flags); });
        EXPECT_EQ(made != nullptr, c.made) << c.value;
        EXPECT_EQ(out, c.made ? "" : "invalid info cvar value\n") << c.value;
    }

    // The full set replaces text and flags without the info check; the user set refuses an
    // invalid text on an archived or server cvar and otherwise replaces it.
    Cvar_FullSet("volume", "a;b", CVAR_SERVER);
    EXPECT_STREQ(volume.string, "a;b");
    EXPECT_TRUE(volume.server);
    EXPECT_EQ(Capture([] { Cvar_SetUser("volume", "x;y"); }), "invalid info cvar value\n");
    EXPECT_STREQ(volume.string, "a;b");
    Cvar_SetUser("volume", "0.25");
    EXPECT_FLOAT_EQ(volume.value, 0.25f);
    cvar_t *u = Cvar_SetUser("newuser", "3");
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(u->user_created);
    cvar_t *f = Cvar_FullSet("newfull", "4", CVAR_ARCHIVE);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->archive);
}

TEST_F(Cvar, ConfigLinesInListOrder) {
    Cvar_Get("mine", "x y", CVAR_USER_CREATED);
    Cvar_Get("both", "2", CVAR_ARCHIVE | CVAR_USER_CREATED);
    // Newest come first. An archived cvar writes a plain line and a user-created one a "set" line,
    // so "both" appears twice; cvars with neither flag are left out.
    EXPECT_EQ(Config(), "both \"2\"\nset both \"2\"\nset mine \"x y\"\nvolume \"0.7\"\n");

    std::string list = Run("cvarlist_missing\n");
    EXPECT_EQ(list, "Unknown command \"cvarlist_missing\"\n");
    list = Capture([] { Cvar_CvarList_f(); });
    auto lines = Lines(list);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "* U both \"2\"");
    EXPECT_EQ(lines[1], "  U mine \"x y\"");
    // The last line is the total, hence one less than the number of lines.
    EXPECT_EQ(lines.back(), std::to_string(lines.size() - 1) + " cvars");
    EXPECT_TRUE(HasLine(list, " S  timelimit \"0\""));
}

TEST_F(Cvar, Completion) {
    Cvar_Get("skill_extra", "1", 0);
    EXPECT_STREQ(Cvar_CompleteVariable("ski"), "skill_extra") << "the most recent first";
    EXPECT_EQ(Cvar_CountCompletions("skill"), 2);
    // An empty prefix matches nothing, rather than every variable.
    EXPECT_EQ(Cvar_CompleteVariable(""), nullptr);
    EXPECT_EQ(Cvar_CountCompletions(""), 0);
    EXPECT_EQ(Cvar_CompleteVariable("Skill"), nullptr);
}
