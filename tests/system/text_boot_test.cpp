// A dedicated server booting from a real game folder: scripts, the command line's
// commands, console input, packs, logs and the errors of a broken game folder.
#include <gtest/gtest.h>

#include <string>

#include "support/text_support.h"
#include "tools/lib/pak.h"

using namespace text_test;

namespace {

// Builds a pack image in memory, with the given fault worked in, or a valid one by default.
// Copying by iterator range keeps zero bytes, which a C string would cut at.
std::string Pak(const std::vector<content::PakEntry> &entries, content::Fault fault = content::Fault::none) {
    content::Bytes b = content::build_pak(entries, fault);
    return std::string(b.begin(), b.end());
}

// The entry's data is exactly the characters of the text, without a closing zero.
content::Bytes B(const std::string &s) { return content::Bytes(s.begin(), s.end()); }

}  // namespace

TEST(TextBoot, DedicatedServerRunsScriptsAndConsoleInput) {
    TempDir g;
    MakeGameFolder(g.path);
    // The input must end in quit, as that is what makes the server leave with status 0 before the
    // time limit.
    RunResult r = RunEngine(g.path, {"-dedicated", "+echo", "started"},
                            "echo a;echo b\nalias x echo hi\nX\ndeathmatch\npath\nquit\n");
    ASSERT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Echo leaves a blank after its text, so those lines end in one. "hi " comes from X finding
    // the alias x, and deathmatch reads 1 although the console input never sets it.
    for (const char *line : {"started ", "a ", "b ", "hi ", "\"deathmatch\" is \"1.000000\"", "Current search path:"})
        EXPECT_TRUE(HasLine(r.out, line)) << line << "\n" << r.out;
    EXPECT_TRUE(HasLine(r.out, g / "zv1")) << r.out;
    EXPECT_FALSE(FileExists(g / "zv1/config.cfg")) << "a dedicated server writes no config.cfg";
}

TEST(TextBoot, PackIsReadBeforeTheLooseFile) {
    TempDir g;
    MakeGameFolder(g.path, "echo loose\n");
    // The pack carries a korvo.rc with the same name as the loose one but other text, so the
    // echoed word tells which copy was run.
    WriteFile(g / "zv1/pak0.pak", Pak({{"korvo.rc", B("echo frompack\n")}}));
    RunResult r = RunEngine(g.path, {"-dedicated"}, "path\nquit\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(HasLine(r.out, "frompack ")) << r.out;
    EXPECT_FALSE(HasLine(r.out, "loose ")) << r.out;
    auto lines = Lines(r.out);
    size_t at = 0;
    while (at < lines.size() && lines[at] != "Current search path:") at++;
    // Also fails when the heading was not found, because at then equals the line count; the two
    // reads below would otherwise run past the end.
    ASSERT_LT(at + 2, lines.size()) << r.out;
    // The listing follows the search order, the pack ahead of the folder that holds it.
    EXPECT_EQ(lines[at + 1], g / "zv1/pak0.pak (1 files)");
    EXPECT_EQ(lines[at + 2], g / "zv1");
}

TEST(TextBoot, BrokenPacks) {
    struct Case {
        const char *what;
        content::Fault fault;
        std::string expect;
        int status;
    } cases[] = {
        {"wrong magic", content::Fault::bad_magic, "is not a packfile", 1},
        {"2049 entries", content::Fault::count_too_big, "has 2049 files", 1},
        {"entry past the end", content::Fault::past_end, "lies outside the pack, skipped", 0},
    };
    // A fault in the header or the entry count ends the engine with status 1, while one bad entry
    // is only skipped, so the server still reaches quit and returns 0.
    for (const Case &c : cases) {
        TempDir g;
        MakeGameFolder(g.path);
        WriteFile(g / "zv1/pak0.pak", Pak({{"a.txt", B("a")}, {"b.txt", B("b")}}, c.fault));
        RunResult r = RunEngine(g.path, {"-dedicated"}, "quit\n");
        ASSERT_FALSE(r.timed_out) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
        // Both streams are searched, so the test does not depend on which one carries the message.
        EXPECT_NE((r.out + r.err).find(c.expect), std::string::npos) << c.what << "\n" << r.out << r.err;
    }
}

TEST(TextBoot, ConsoleLogWithCondebug) {
    TempDir g;
    MakeGameFolder(g.path);
    RunResult r = RunEngine(g.path, {"-dedicated", "-condebug", "+echo", "hello"}, "quit\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(ReadFile(g / "zv1/kconsole.log").find("hello"), std::string::npos);
    EXPECT_TRUE(FileExists(g / "zv1/miradore.debug.log"));
}

TEST(TextBoot, MissingInterfaceWadIsFatal) {
    for (bool dedicated : {true, false}) {
        TempDir g;
        // The folder is made by hand instead of with MakeGameFolder, so it has a script but no
        // gfx.wad.
        WriteFile(g / "zv1/korvo.rc", "echo never\n");
        RunResult r = RunEngine(g.path, dedicated ? std::vector<std::string>{"-dedicated"} : std::vector<std::string>{});
        // No console input is given in this test, so the engine has to stop by itself.
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("W_LoadWadFile: couldn't load gfx.wad"), std::string::npos) << r.out << r.err;
    }
}
