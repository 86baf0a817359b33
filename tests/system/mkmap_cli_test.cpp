// The mkmap program: compiling, checking and its help, run as a process.
#include <gtest/gtest.h>

#include "support/core_run.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs mkmap through the shell and checks its exit status, its messages and the files it leaves.
// The one test writes small descriptions into a temporary folder, compiles them, and feeds one
// result back through --check, so the steps depend on their order. Status 0 means success, 1 a
// refused input and 2 a call without arguments.
const std::string kTool = std::string(MIRADORE_TOOLS_DIR) + "/mkmap";

ShellResult run(const std::string& args) { return RunShell(kTool + " " + args); }

std::string temp_dir() {
    char tmpl[] = "/tmp/mkmap_cli_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// An empty file counts as missing, so a tool that only creates its output file does not pass.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

}  // namespace

TEST(MkmapCli, CompilesChecksAndExplains) {
    ShellResult help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("THE DESCRIPTION FORMAT"), std::string::npos);
    EXPECT_NE(help.output.find("room X0 Y0 Z0 X1 Y1 Z1 T TEX"), std::string::npos);

    const std::string dir = temp_dir();
    // The "lit" line asks for coloured light, which is why lit.lit is expected next to the map.
    write(dir + "/lit.txt",
          "version 29\nlit\nworldspawn {\n  room -64 -64 0 64 64 96 8 wall1\n}\n"
          "info_player_start { origin 0 0 24 }\nlight { origin 0 0 64 \"_color\" \"1 0 0\" }\n");
    ShellResult c = run(dir + "/lit.txt " + dir + "/lit.bsp");
    EXPECT_EQ(c.status, 0) << c.output;
    EXPECT_TRUE(exists(dir + "/lit.bsp"));
    EXPECT_TRUE(exists(dir + "/lit.lit"));
    ShellResult ok = run("--check " + dir + "/lit.bsp " + dir + "/lit.lit");
    EXPECT_EQ(ok.status, 0) << ok.output;
    EXPECT_NE(ok.output.find(": ok"), std::string::npos);

    // The file named on the "wad" line must appear in the folder of the output map.
    write(dir + "/hl.txt",
          "version 30\nwad mine.wad\nworldspawn {\n  room -64 -64 0 64 64 96 8 wall1\n}\n"
          "info_player_start { origin 0 0 40 }\n");
    ShellResult hl = run("--vis none " + dir + "/hl.txt " + dir + "/hl.bsp");
    EXPECT_EQ(hl.status, 0) << hl.output;
    EXPECT_TRUE(exists(dir + "/mine.wad"));

    write(dir + "/bad.txt", "worldspawn {\n  box 0 0 0 8 8 wall1\n}\n");
    ShellResult bad = run(dir + "/bad.txt " + dir + "/bad.bsp");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.output.find("line 2:"), std::string::npos) << bad.output;
    EXPECT_FALSE(exists(dir + "/bad.bsp"));

    ShellResult v28 = run("--check " + std::string(MIRADORE_GAME_ROOT) + "/fixtures/maps/version28.bsp");
    EXPECT_EQ(v28.status, 1);
    EXPECT_NE(v28.output.find("version 28"), std::string::npos);
    ShellResult none = run("");
    EXPECT_EQ(none.status, 2);  // no arguments: usage
    std::system(("rm -rf " + dir).c_str());
}
