// The command buffer and registry: splitting lines into commands, tokens and quoting,
// aliases and their expansion guard, buffer overflow, scripts, completion.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/msg.h"
#include "support/text_support.h"

using namespace text_test;

namespace {

// Every run of the "rec" command: its arguments and its arguments text.
struct Call {
    std::vector<std::string> argv;
    std::string args;
};
std::vector<Call> calls;

void Rec_f() {
    Call c;
    for (int i = 1; i < Cmd_Argc(); i++) c.argv.push_back(Cmd_Argv(i));
    c.args = Cmd_Args();
    calls.push_back(c);
}

class Cmd : public ::testing::Test {
protected:
    void SetUp() override {
        MakeGameFolder(dir.path);
        ASSERT_TRUE(StartCore(dir.path)) << "each test needs its own process (run through ctest)";
        Cmd_AddCommand("rec", Rec_f);
        calls.clear();
    }
    // Runs the text through the buffer (one frame) and returns what it printed.
    std::string Run(const std::string &text) {
        return Capture([&] {
            Cbuf_AddText(text.c_str());
            Cbuf_Execute();
        });
    }
    TempDir dir;
};

std::vector<std::vector<std::string>> Argvs() {
    std::vector<std::vector<std::string>> out;
    for (auto &c : calls) out.push_back(c.argv);
    return out;
}

}  // namespace

TEST_F(Cmd, BufferSplitsLinesIntoCommands) {
    struct Case {
        const char *text;
        std::vector<std::vector<std::string>> argvs;
    } cases[] = {
        {"rec a;rec b\n", {{"a"}, {"b"}}},
        {"rec a\nrec b", {{"a"}, {"b"}}},
        {"rec \"a;b\"\n", {{"a;b"}}},
        // A newline inside double quotes becomes a blank and the line goes on.
        {"rec \"x\ny\";rec z\n", {{"x y"}, {"z"}}},
        // Once a double quote has been seen apostrophes are not counted.
        {"rec \"it's;here\"\n", {{"it's;here"}}},
        // Apostrophes are tokens of their own, and a ';' between them does not split.
        {"rec 'a;b'\n", {{"'", "a;b", "'"}}},
        {"rec a // the rest is a comment\n", {{"a"}}},
        {";;\n\nrec c;;\n", {{"c"}}},
        {"rec \"\" x\n", {{"", "x"}}},
        {"rec (a):b\n", {{"(", "a", ")", ":", "b"}}},
        // Bytes of 128 and above separate tokens like blanks.
        {"rec a\xa0z\n", {{"a", "z"}}},
    };
    for (const Case &c : cases) {
        calls.clear();
        Run(c.text);
        EXPECT_EQ(Argvs(), c.argvs) << "text: " << c.text;
        EXPECT_EQ(Cbuf_PendingSize(), 0);
    }
}

TEST_F(Cmd, ArgumentsTextAndLimits) {
    Run("rec  one \"two three\"  four\n");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, "one \"two three\"  four") << "everything after the first token, unchanged";

    // A line of 1500 characters runs as its first 1023; the rest of the line is dropped.
    calls.clear();
    Run("rec " + std::string(1496, 'x') + " tail;rec next\n");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].argv, std::vector<std::string>{std::string(1019, 'x')});
    EXPECT_EQ(calls[1].argv, std::vector<std::string>{"next"});
    calls.clear();
    Run("rec after\n");
    EXPECT_EQ(Argvs(), (std::vector<std::vector<std::string>>{{"after"}}));

    // 90 words keep the first 80 as arguments (the command name is the first).
    std::string line = "rec";
    for (int i = 1; i < 90; i++) line += " w" + std::to_string(i);
    calls.clear();
    Run(line + "\n");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].argv.size(), 79u);
    EXPECT_EQ(calls[0].argv.back(), "w79");

    // A handler that runs one of its own arguments as a command.
    Cmd_AddCommand("run", [] { Cmd_ExecuteString(Cmd_Argv(1), src_command); });
    calls.clear();
    Run("run \"rec inner text\"\n");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"inner", "text"}));
    EXPECT_EQ(calls[0].args, "inner text");

    Cmd_TokenizeString("a b");
    EXPECT_STREQ(Cmd_Argv(2), "");
    EXPECT_STREQ(Cmd_Argv(-1), "");
}

TEST_F(Cmd, WaitResumesNextFrame) {
    Run("rec a;wait;rec b\n");
    EXPECT_EQ(Argvs(), (std::vector<std::vector<std::string>>{{"a"}}));
    Capture([] { Cbuf_Execute(); });
    EXPECT_EQ(Argvs(), (std::vector<std::vector<std::string>>{{"a"}, {"b"}}));
}

TEST_F(Cmd, CommandsMatchIgnoringCaseAndRegistryRefusesDuplicates) {
    Run("REC upper\n");
    EXPECT_EQ(Argvs(), (std::vector<std::vector<std::string>>{{"upper"}}));

    std::string out = Capture([] { Cmd_AddCommand("rec", [] {}); });
    EXPECT_EQ(out, "Cmd_AddCommand: rec already defined\n");
    calls.clear();
    Run("rec still\n");
    EXPECT_EQ(calls.size(), 1u) << "the first registration stays";

    static cvar_t v = {"somevar", (char *)"1", 0, 0, 0, nullptr, 0, nullptr};
    Cvar_RegisterVariable(&v);
    out = Capture([] { Cmd_AddCommand("somevar", [] {}); });
    EXPECT_EQ(out, "Cmd_AddCommand: somevar already defined as a var\n");
    EXPECT_FALSE(Cmd_Exists("somevar"));
    EXPECT_TRUE(Cmd_Exists("rec"));
    EXPECT_FALSE(Cmd_Exists("REC")) << "existence is tested exactly";

    EXPECT_EQ(Run("nosuchthing 1\n"), "Unknown command \"nosuchthing\"\n");

    Cmd_TokenizeString("kick -Force x -force");
    EXPECT_EQ(Cmd_CheckParm("-FORCE"), 1);
    EXPECT_EQ(Cmd_CheckParm("x"), 2);
    EXPECT_EQ(Cmd_CheckParm("kick"), 0) << "argument 0 is not searched";
}

TEST_F(Cmd, AliasesDefineListRedefineAndRemove) {
    EXPECT_EQ(Run("alias x echo hi\nX\n"), "hi \n") << "alias names match ignoring case";
    Run("ALIAS b rec c d\n");
    EXPECT_STREQ(Cmd_AliasValue("b"), "rec c d \n");
    Run("alias e\n");
    EXPECT_STREQ(Cmd_AliasValue("e"), "\n");
    Run("alias b rec new\nb\n");
    EXPECT_EQ(Argvs(), (std::vector<std::vector<std::string>>{{"new"}}));
    // An expansion in the middle of a line runs before the rest of it.
    calls.clear();
    Run("rec 1111111111;b;rec 2\n");
    EXPECT_EQ(Argvs(), (std::vector<std::vector<std::string>>{{"1111111111"}, {"new"}, {"2"}}));
    calls.clear();
    Run("b;rec 3\n");
    EXPECT_EQ(Argvs(), (std::vector<std::vector<std::string>>{{"new"}, {"3"}}));

    EXPECT_EQ(Run("alias\n"), "Current alias commands:\ne : \n\nb : rec new \n\nx : echo hi \n\n");
    EXPECT_EQ(Run("alias " + std::string(32, 'n') + " echo\n"), "Alias name is too long\n");
    EXPECT_EQ(Cmd_AliasValue(std::string(32, 'n').c_str()), nullptr);
    Run("alias " + std::string(31, 'n') + " rec\n");
    EXPECT_STREQ(Cmd_AliasValue(std::string(31, 'n').c_str()), "rec \n") << "31 characters are allowed";

    // unalias removes the head of the list as well as inner entries.
    Run("unalias " + std::string(31, 'n') + "\nunalias b\n");
    EXPECT_EQ(Cmd_AliasValue("b"), nullptr);
    EXPECT_NE(Cmd_AliasValue("x"), nullptr);
    EXPECT_EQ(Run("unalias\n"), "unalias <name> : delete alias\n");
    Run("unaliasall\n");
    EXPECT_EQ(Cmd_AliasValue("x"), nullptr);
    EXPECT_EQ(Cmd_AliasValue("e"), nullptr);
    EXPECT_EQ(Run("x\n"), "Unknown command \"x\"\n");
}

TEST_F(Cmd, SelfExpandingAliasIsCutOffAndBufferCleared) {
    std::string out = Run("alias a a\na\nrec after\n");
    EXPECT_NE(out.find("command buffer cleared"), std::string::npos) << out;
    EXPECT_EQ(Cbuf_PendingSize(), 0);
    EXPECT_TRUE(calls.empty()) << "the rest of the buffer went with it";

    // The next frame works normally, and an alias that prints on each round is cut the same way.
    Run("rec next\n");
    EXPECT_EQ(calls.size(), 1u);
    calls.clear();
    out = Run("alias loop \"rec x;loop\"\nloop\n");
    EXPECT_NE(out.find("command buffer cleared"), std::string::npos);
    EXPECT_EQ((int)calls.size(), MAX_EXPANSIONS_PER_EXECUTE);
    // A frame that ends in a host error (an exception through Cbuf_Execute) leaves the
    // count of later frames alone.
    Cmd_AddCommand("boom", [] { throw std::runtime_error("host error"); });
    Cbuf_AddText("boom\n");
    EXPECT_THROW(Cbuf_Execute(), std::runtime_error);
    for (int frame = 0; frame < 2; frame++) {
        calls.clear();
        Run("loop\n");
        EXPECT_EQ((int)calls.size(), MAX_EXPANSIONS_PER_EXECUTE) << "frame " << frame;
    }
    // With a wait in the loop every frame expands once and nothing is cut.
    calls.clear();
    out = Run("alias slow \"rec y;wait;slow\"\nslow\n");
    for (int i = 0; i < 5; i++) out += Capture([] { Cbuf_Execute(); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(calls.size(), 6u);
}

TEST_F(Cmd, OverflowDropsTextAndKeepsThePending) {
    Capture([] { Cbuf_Execute(); });
    Cbuf_AddText("rec pending\n");
    std::string big(CMD_BUFFER_SIZE - 10, 'x');
    EXPECT_EQ(Capture([&] { Cbuf_AddText(big.c_str()); }), "Cbuf_AddText: overflow\n");
    EXPECT_EQ(Capture([&] { Cbuf_InsertText(big.c_str()); }), "Cbuf_InsertText: overflow\n");
    EXPECT_EQ(Cbuf_PendingSize(), 12);

    // An insertion goes in front of the pending text.
    Cbuf_InsertText("rec first\n");
    Capture([] { Cbuf_Execute(); });
    EXPECT_EQ(Argvs(), (std::vector<std::vector<std::string>>{{"first"}, {"pending"}}));

    // The buffer never fills completely: 32767 bytes fit, 32768 do not.
    std::string fits(CMD_BUFFER_SIZE - 1, ';');
    EXPECT_EQ(Capture([&] { Cbuf_AddText(fits.c_str()); }), "");
    EXPECT_EQ(Capture([] { Cbuf_AddText(";"); }), "Cbuf_AddText: overflow\n");
}

TEST_F(Cmd, ExecRunsScriptsInFrontOfPendingText) {
    WriteFile(dir / "zv1/s.cfg", "rec one\nrec two\n");
    WriteFile(dir / "zv1/loop.cfg", "exec loop.cfg\n");
    Run("exec s.cfg;rec three\n");
    EXPECT_EQ(Argvs(), (std::vector<std::vector<std::string>>{{"one"}, {"two"}, {"three"}}));

    EXPECT_EQ(Run("exec missing.cfg\n"), "couldn't exec missing.cfg\n");
    EXPECT_EQ(Run("exec\n"), "exec <filename> : execute a script file\n1 ,exec <>\n");
    std::string out = Run("exec ../outside.cfg\n");
    EXPECT_EQ(out, "couldn't exec ../outside.cfg\n");

    // A script that runs itself does not hang the frame.
    out = Run("exec loop.cfg\n");
    EXPECT_NE(out.find("command buffer cleared"), std::string::npos);
    EXPECT_EQ(Cbuf_PendingSize(), 0);
}

TEST_F(Cmd, CompletionAndListings) {
    Cmd_AddCommand("recz", [] {});
    EXPECT_STREQ(Cmd_CompleteCommand("rec"), "recz") << "the most recently registered first";
    EXPECT_EQ(Cmd_CountCompletions("rec"), 2);
    EXPECT_EQ(Cmd_CompleteCommand(""), nullptr);
    EXPECT_EQ(Cmd_CountCompletions(""), 0);
    EXPECT_EQ(Cmd_CompleteCommand("Rec"), nullptr) << "completion is case-sensitive";
    Run("alias recalias x\n");
    EXPECT_STREQ(Cmd_CompleteAlias("reca"), "recalias");
    EXPECT_EQ(Cmd_CountAliasCompletions("rec"), 1);

    EXPECT_EQ(Run("cmdlist rec\n"), "   recz\n   rec\n2 commands beginning with \"rec\"\n");

    // Names sit in 20-column cells; when fewer than 24 columns are left the line is filled
    // with blanks to the width, so the console's word wrap starts the next line.
    const char *names[] = {"alpha", "beta", "gamma", "delta", "a_name_longer_than_twenty"};
    char text[2048];
    Cmd_FormatCompletions(names, 5, 77, text, sizeof text);
    std::string expect = std::string("alpha") + std::string(15, ' ') + "beta" + std::string(16, ' ') + "gamma" +
                         std::string(15, ' ') + std::string(17, ' ') + "delta" + std::string(15, ' ') +
                         "a_name_longer_than_twenty";
    EXPECT_EQ(std::string(text), expect);
    char small[16];
    Cmd_FormatCompletions(names, 5, 77, small, sizeof small);
    EXPECT_EQ(std::string(small), "alpha" + std::string(10, ' ')) << "the listing is cut to its buffer";
}

TEST_F(Cmd, ForwardedCommands) {
    EXPECT_EQ(Run("cmd say hi\n"), "Can't \"cmd\", not connected\n");

    struct Case {
        const char *line;
        std::string sent;
    } cases[] = {
        {"cmd", std::string("\x04\n\0", 3)},
        {"CMD say \"hi there\"", std::string("\x04say \"hi there\"\0", 16)},
        {"kill", std::string("\x04kill \n\0", 8)},
        {"name  \"x y\"", std::string("\x04name \"x y\"\0", 12)},
    };
    for (const Case &c : cases) {
        unsigned char data[64];
        sizebuf_t message{0, 0, data, sizeof data, 0};
        Cmd_TokenizeString(c.line);
        Cmd_WriteForward(&message);
        EXPECT_EQ(std::string((char *)data, (size_t)message.cursize), c.sent) << c.line;
    }
}

TEST(CmdLine, StuffcmdsRunsThePlusCommands) {
    TempDir dir;
    MakeGameFolder(dir.path);
    ASSERT_TRUE(StartCore(dir.path, {"-dedicated", "+rec", "x", "y", "-flag", "1", "+rec", "a-b", "+rec"}))
        << "each test needs its own process (run through ctest)";
    Cmd_AddCommand("rec", Rec_f);
    calls.clear();
    Capture([] {
        Cbuf_AddText("stuffcmds\n");
        Cbuf_Execute();
    });
    // Each '+' runs to the next '+' or '-', also one inside a word.
    EXPECT_EQ(Argvs(), (std::vector<std::vector<std::string>>{{"x", "y"}, {"a"}, {}}));
    std::string out = Capture([] {
        Cbuf_AddText("stuffcmds now\n");
        Cbuf_Execute();
    });
    EXPECT_EQ(out, "stuffcmds : execute command line parameters\n");
}

TEST(CmdScripts, MenuFilesRunAndSetMenuMode) {
    TempDir dir;
    MakeGameFolder(dir.path);
    WriteFile(dir / "zv1/main.menu.txt", "rec from menu\n");
    ASSERT_TRUE(StartCore(dir.path, {}, true)) << "each test needs its own process (run through ctest)";
    static cvar_t menu_mode = {"menu_mode", (char *)"0", 0, 0, 0, nullptr, 0, nullptr};
    Cvar_RegisterVariable(&menu_mode);
    Cmd_AddCommand("rec", Rec_f);
    calls.clear();
    auto run = [](const char *text) {
        return WithoutFileLines(Capture([&] {
            Cbuf_AddText(text);
            Cbuf_Execute();
        }));
    };
    EXPECT_EQ(run("menu main\n"), "");
    EXPECT_STREQ(menu_mode.string, "1");
    EXPECT_EQ(Argvs(), (std::vector<std::vector<std::string>>{{"from", "menu"}}));

    Cvar_Set("menu_mode", "0");
    // The second name tried is an absolute path, which the file system refuses.
    const std::string second = dir / "zv1/nope.menu.txt";
    EXPECT_EQ(run("menu nope\n"), "COM_FindFile: refused name " + second + "\ncouldn't exec " + second + "\n")
        << "developer messages naming the last name tried";
    EXPECT_STREQ(menu_mode.string, "0");
}
