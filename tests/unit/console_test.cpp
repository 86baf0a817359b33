// The console ring: word wrap, carriage return, alternate characters, resizing, notify
// times, the dump and the logs, and the edit line shown by the input line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/client.h"
#include "client/keys.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "support/text_support.h"

using namespace text_test;

namespace {

class Console : public ::testing::Test {
protected:
    void Start(const std::vector<std::string> &args = {}, bool developer = false) {
        MakeGameFolder(dir.path);
        ASSERT_TRUE(StartCore(dir.path, args, developer)) << "each test needs its own process (run through ctest)";
    }
    void StartRing() {
        Start();
        sys_dedicated = 0;  // the ring is used by a windowed engine only
    }
    // Line current - back, with trailing blanks removed.
    static std::string Line(int back) {
        std::string s(Con_LineText(Con_CurrentLine() - back), (size_t)Con_LineWidth());
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    TempDir dir;
};

}  // namespace

TEST_F(Console, WordWrapCarriageReturnAndAlternateCharacters) {
    StartRing();
    ASSERT_EQ(Con_LineWidth(), 78);
    ASSERT_EQ(Con_TotalLines(), 840);

    // A word that does not fit moves whole to the next line.
    Con_Print((std::string(70, 'a') + " " + std::string(12, 'b') + "\n").c_str());
    EXPECT_EQ(Line(1), std::string(70, 'a'));
    EXPECT_EQ(Line(0), std::string(12, 'b'));

    // A word longer than a line is broken near the line end: the word is measured from
    // each character on, so its tail moves down once it is shorter than a line.
    Con_Print((std::string(100, 'c') + "\n").c_str());
    EXPECT_EQ(Line(1), std::string(23, 'c'));
    EXPECT_EQ(Line(0), std::string(77, 'c'));

    // A carriage return lets the next text overwrite the line.
    Con_Print("progress 10%\r");
    Con_Print("progress 20%\n");
    EXPECT_EQ(Line(0), "progress 20%");
    EXPECT_EQ(Line(1), std::string(77, 'c'));

    // First byte 1 or 2: the rest in the alternate characters, the byte itself not shown.
    Con_Print("\x01talk\n");
    Con_Print("\x02" "alt\n");
    std::string talk = Line(1), alt = Line(0);
    ASSERT_EQ(talk.size(), 4u);
    for (int i = 0; i < 4; i++) EXPECT_EQ((unsigned char)talk[i], (unsigned char)("talk"[i] | 0x80));
    ASSERT_EQ(alt.size(), 3u);
    EXPECT_EQ((unsigned char)alt[0], (unsigned char)('a' | 0x80));

    // A newline ends the line but the next one starts only with the next character.
    int before = Con_CurrentLine();
    Con_Print("x\n");
    EXPECT_EQ(Con_CurrentLine(), before + 1);
    EXPECT_EQ(Con_Column(), 0);
    Con_Print("\n\ny");
    EXPECT_EQ(Con_CurrentLine(), before + 4);
    EXPECT_EQ(Line(1), "");
    EXPECT_EQ(Line(2), "");
    EXPECT_EQ(Line(3), "x");
}

TEST_F(Console, ResizeKeepsTheLastLines) {
    StartRing();
    for (int i = 0; i < 900; i++) Con_Print(("line " + std::to_string(i) + "\n").c_str());
    Con_Print(std::string(78, 'w').c_str());
    Con_Resize(640);
    EXPECT_EQ(Con_LineWidth(), 78) << "640 pixels is the width the console already has";
    EXPECT_EQ(Line(0), std::string(78, 'w'));

    Con_Resize(1024);
    EXPECT_EQ(Con_LineWidth(), 126);
    EXPECT_EQ(Con_TotalLines(), 520);
    EXPECT_EQ(Con_CurrentLine(), 519);
    EXPECT_EQ(Line(0), std::string(78, 'w'));
    EXPECT_EQ(Line(1), "line 899");
    EXPECT_EQ(Line(519), "line 381");

    Con_Print(("\n" + std::string(120, 'z')).c_str());
    EXPECT_EQ(Line(0), std::string(120, 'z'));
    Con_Resize(640);
    EXPECT_EQ(Con_TotalLines(), 840);
    EXPECT_EQ(Line(0), std::string(78, 'z')) << "lines are cut to the narrower width";
    EXPECT_EQ(Line(520), "") << "only the 520 lines of the smaller ring survive";
    EXPECT_EQ(Line(519), "line 383");

    // Without video the console is 78 wide and empty.
    Con_Resize(0);
    EXPECT_EQ(Con_LineWidth(), 78);
    EXPECT_EQ(Line(0), "");
}

TEST_F(Console, NotifyTimes) {
    StartRing();
    realtime = 12.5;
    Con_Print("note\n");
    EXPECT_EQ(Con_NotifyTime(Con_CurrentLine()), 12.5);
    Con_ClearNotify();
    EXPECT_EQ(Con_NotifyTime(Con_CurrentLine()), 0);
}

TEST_F(Console, DumpSkipsLeadingBlankLines) {
    StartRing();
    Con_Print("one\n\n");
    Con_Print("\x02talk\n");
    Con_Print("  indented  \n");
    std::string out = Capture([] { Con_Dump_f(); });
    EXPECT_EQ(ReadFile(dir / "zv1/condump.txt"), "one\n\ntalk\n  indented\n");
    EXPECT_EQ(Line(0), "Dumped console text to " + (dir / "zv1/condump.txt") + ".");

    Con_Clear_f();
    EXPECT_EQ(Line(0), "");
    EXPECT_EQ(Line(1), "");
}

TEST_F(Console, DebugLogsCollectEveryPrint) {
    Start({"-condebug"}, true);
    EXPECT_TRUE(FileExists(dir / "zv1/miradore.debug.log"));
    Capture([] {
        Con_Printf("hello %d\n", 1);
        Con_DPrintf("developer only\n");
        Con_SafePrintf("safe\n");
    });
    std::string log = ReadFile(dir / "zv1/kconsole.log");
    EXPECT_NE(log.find("Console initialized.\n"), std::string::npos);
    EXPECT_NE(log.find("hello 1\ndeveloper only\nsafe\n"), std::string::npos) << log;
    Con_CloseDebugLog();
    EXPECT_EQ(ReadFile(dir / "zv1/miradore.debug.log"), "");
}

TEST(ConsoleInput, EditLinePaddedToTheLineWidth) {
    struct Case {
        const char *line;
        int cursor;
        bool insert, blink;
        int width;
        std::string shown;
    } cases[] = {
        {"]hello", 6, false, true, 10, std::string("]hello\x0b   ", 10)},
        {"]hello", 6, true, true, 10, std::string("]hello\x8d   ", 10)},
        {"]hello", 2, false, false, 10, "]hello    "},
        {"]hello", 6, false, true, 3, std::string("lo\x0b", 3)},  // scrolled to keep the cursor
        {"]", 1, false, false, 300, "]" + std::string(299, ' ')},   // wider than the edit line
        {"]", 200, false, true, 300, "]" + std::string(199, ' ') + "\x0b" + std::string(99, ' ')},
        {"]abc", 1, false, true, 0, ""},
    };
    for (const Case &c : cases) {
        std::vector<char> out((size_t)c.width + 1, '#');
        Con_BuildInputLine(c.line, c.cursor, c.insert, c.blink, c.width, out.data());
        EXPECT_EQ(std::string(out.data()), c.shown) << c.line << " cursor " << c.cursor << " width " << c.width;
    }
}

TEST_F(Console, ConsoleAndChatCommands) {
    StartRing();
    auto run = [](const char *text) {
        Cbuf_AddText(text);
        Cbuf_Execute();
    };
    key_dest = key_game;
    realtime = 3;
    Con_Print("note\n");
    run("toggleconsole\n");
    EXPECT_EQ(key_dest, key_console);
    EXPECT_EQ(Con_NotifyTime(Con_CurrentLine()), 0) << "the notify lines are cleared";

    // Connected: back to the game with the edit line emptied.
    cls.state = ca_connected;
    strcpy(edit_history[edit_line_index & 31], "]typed");
    edit_cursor = 6;
    run("toggleconsole\n");
    EXPECT_EQ(key_dest, key_game);
    EXPECT_STREQ(edit_history[edit_line_index & 31], "]");
    EXPECT_EQ(edit_cursor, 1);
    cls.state = ca_disconnected;

    struct Case {
        const char *command;
        int dest, team;
    } cases[] = {
        {"messagemode\n", key_message, 0},
        {"messagemode2\n", key_message, 1},
        {"messagemode3\n", key_fastcmd, 1},
    };
    for (const Case &c : cases) {
        key_dest = key_game;
        chat_to_team = -1;
        run(c.command);
        EXPECT_EQ(key_dest, c.dest) << c.command;
        EXPECT_EQ(chat_to_team, c.team) << c.command;
    }
}
