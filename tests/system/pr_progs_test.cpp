// mkprogs and a dedicated host loading its program: the gate text, the refusal of another
// header CRC, and the file name fallback.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/core_run.h"

namespace {

// The programs under test, each bounded in time.
ShellResult Shell(const std::string &command) { return RunShell("timeout 60 " + command); }

// Both paths start from macros that the build has to define as string literals, and they point at
// the built program, so mkprogs and the probe must exist before these tests run.
const std::string kMkprogs = std::string(MIRADORE_TOOLS_DIR) + "/mkprogs";
const std::string kProbe = std::string(MIRADORE_GAME_ROOT) + "/probes/probe_progs";

TEST(PrProgs, MkprogsWritesTheStandardProgramAndADedicatedHostLoadsIt) {
    TempFolder dir;
    MakeMinimalGame(dir, "stuffcmds\n");
    ShellResult made = Shell(kMkprogs + " " + dir.path + "/zv1");
    // An assertion rather than an expectation, since the probe run below has nothing to load when
    // mkprogs fails.
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_NE(made.output.find("progs.dat: "), std::string::npos) << made.output;
    EXPECT_NE(made.output.find(" bytes, CRC "), std::string::npos) << made.output;
    EXPECT_NE(made.output.find("header CRC 5927"), std::string::npos) << made.output;

    // The probe runs the functions named after "--" once the program is loaded.
    ShellResult run = Shell(kProbe + " -basedir " + dir.path + " +developer 1 -- StartFrame PlayerPreThink");
    EXPECT_EQ(run.status, 0) << run.output;
    // The banner rule is 27 bytes long: one left end, 25 middle pieces and one right end.
    const std::string bar = "\x1d" + std::string(25, '\x1e') + "\x1f";
    // No mod_progs is given here, so game.dat is the first name tried, and progs.dat is reached
    // through the fallback.
    EXPECT_NE(run.output.find("game.dat not found, searching progs.dat\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Programs occupy 7K.\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\n\nprogs.dat " + bar + "\nDelmoKorvo or Standard Korvo Compatible Mod. "
                            "CRC is 5927\n\n" + bar + "\n\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("loaded: "), std::string::npos) << run.output;
    // Both lines are one search text, so the functions must run one straight after the other, in
    // the order given.
    EXPECT_NE(run.output.find("ran StartFrame\nran PlayerPreThink\n"), std::string::npos) << run.output;
}

TEST(PrProgs, AnotherHeaderCrcIsFatal) {
    TempFolder dir;
    MakeMinimalGame(dir, "stuffcmds\n");
    // mkprogs writes whatever CRC it is told to and still succeeds; the refusal comes from the
    // loading side.
    ShellResult made = Shell(kMkprogs + " -crc 1234 " + dir.path + "/zv1");
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_NE(made.output.find("header CRC 1234"), std::string::npos) << made.output;
    ShellResult run = Shell(kProbe + " -basedir " + dir.path);
    // The probe ends with status 2 on a fatal error.
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("ERROR: progs.dat system vars not supported by engine."), std::string::npos)
        << run.output;
}

TEST(PrProgs, NamedFileFirstThenProgsDat) {
    TempFolder dir;
    MakeMinimalGame(dir, "stuffcmds\n");
    // mod_progs names a file that is there: it loads without the fallback.
    ASSERT_EQ(Shell(kMkprogs + " -crc 65093 -o " + dir.path + "/zv1/mine.dat").status, 0);
    // The file was written as mine.dat through -o, so this folder holds no progs.dat, which the
    // second half of the test relies on.
    ShellResult run = Shell(kProbe + " -basedir " + dir.path + " +mod_progs mine.dat");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("not found"), std::string::npos) << run.output;
    // 65093 is accepted as well as 5927, and announced with a banner of its own.
    EXPECT_NE(run.output.find("Enhanced Miradore Mod found. CRC is 65093.\n"), std::string::npos) << run.output;

    // One that is missing falls back to progs.dat, and with none of them loading is fatal.
    run = Shell(kProbe + " -basedir " + dir.path + " +mod_progs missing.dat");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("missing.dat not found, searching progs.dat\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("ERROR: PR_LoadProgs: couldn't load progs.dat"), std::string::npos) << run.output;
}

}  // namespace
