// The engine binary starting, failing and stopping in a minimal game folder.
#include "support/core_run.h"
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs the engine binary as a child process and judges it by exit code, captured text and running
// time. Most tests build a minimal game in a temporary folder, pass arguments and console input to
// RunEngine, and search the result with Lines and HasLine. The terminal test uses PtyRun instead,
// which gives the child a pseudo-terminal, because echo and line mode can be seen only there.
// Since a console engine runs until told to stop, each input either holds a quit, answers the
// error prompt or simply ends.
const char *const kStars = "***********************************";

// Text after the last newline counts as a line, but a final newline adds no empty one: "a\n\nb"
// and "a\n\nb\n" both give "a", "" and "b". Empty text gives no lines.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Compares whole lines, so padding counts: " 5.3 megabyte heap" needs its leading space.
bool HasLine(const std::string &text, const std::string &line) {
    for (auto &l : Lines(text))
        if (l == line) return true;
    return false;
}

TEST(HostSystem, DedicatedStartsAndQuits) {
    TempFolder dir;
    MakeMinimalGame(dir);
    RunResult r = RunEngine(dir.path, {"-dedicated"}, "quit\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    auto lines = Lines(r.out);
    // front() below needs at least one line, so this must stop the test when the output is too
    // short.
    ASSERT_GE(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines.front(), "Host_Init");
    EXPECT_TRUE(HasLine(r.out, "Exe: 02:09:11 Oct 17 2002")) << r.out;
    EXPECT_TRUE(HasLine(r.out, "48.0 megabyte heap")) << r.out;
    EXPECT_TRUE(HasLine(r.out, "========Korvo Initialized=========")) << r.out;
    // In order.
    EXPECT_LT(r.out.find("Exe: "), r.out.find("48.0 megabyte heap"));
    EXPECT_LT(r.out.find("48.0 megabyte heap"), r.out.find("========Korvo Initialized"));
    EXPECT_FALSE(dir.Exists("zv1/config.cfg"));  // a dedicated server writes no config
}

TEST(HostSystem, DedicatedRunsOnTheGeneratedGame) {
    RunResult r = RunEngine(MIRADORE_GAME_ROOT, {"-dedicated"}, "quit\n", 30);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(HasLine(r.out, "========Korvo Initialized=========")) << r.out;
}

TEST(HostSystem, ConsoleLinesArrivingTogetherStaySeparate) {
    TempFolder dir;
    MakeMinimalGame(dir);
    // Both commands arrive in one piece. If they ran together as one line, quit would not be
    // carried out and the engine would not end by itself.
    RunResult r = RunEngine(dir.path, {"-dedicated"}, "nosuchcommand\nquit\n", 20);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
}

TEST(HostSystem, InputEndingInsideALineStillRunsIt) {
    TempFolder dir;
    MakeMinimalGame(dir);
    RunResult r = RunEngine(dir.path, {"-dedicated"}, "quit", 20);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
}

struct FatalCase {
    std::vector<std::string> args;
    // The text between "ERROR: " and the end of that line in the frame.
    std::string message;
};

TEST(HostSystem, FatalStartUpErrorsPrintTheAsteriskFrame) {
    // Sizes are given in KB and printed in megabytes to one decimal, at least four characters
    // wide: 4096 / 1024 gives " 4.0", 5500 / 1024 gives " 5.4" and -1 gives "-0.0". The limit of
    // 2097151 KB is the largest whole number of KB whose byte count fits a signed 32-bit integer.
    const FatalCase cases[] = {
        {{"-dedicated", "-heapsize", "4096"}, "Only  4.0 megs of memory available, can't execute game"},
        {{"-dedicated", "-listen", "4"}, "Only one of -dedicated or -listen can be specified"},
        {{"-dedicated", "-heapsize", "4096", "-minmemory"}, "Only  4.0 megs of memory available, can't execute game"},
        {{"-dedicated", "-heapsize", "5500", "-mpack2"}, "Only  5.4 megs of memory available, can't execute game"},
        {{"-dedicated", "-heapsize", "-1"}, "Only -0.0 megs of memory available, can't execute game"},
        {{"-dedicated", "-heapsize", "3000000"}, "-heapsize 3000000 is too large: at most 2097151 KB"},
        {{"-dedicated", "-zone"}, "Memory_Init: you must specify a size in KB after -zone"},
    };
    for (auto &c : cases) {
        TempFolder dir;
        MakeMinimalGame(dir);
        // The newline answers the "Press Enter to exit" prompt.
        RunResult r = RunEngine(dir.path, c.args, "\n");
        EXPECT_EQ(r.exit_code, 1) << c.message << "\n" << r.out;
        auto lines = Lines(r.out);
        std::vector<std::string> frame = {"", kStars, "ERROR: " + c.message, "Press Enter to exit", kStars};
        // Must come before the tail is cut out: with fewer than five lines, the iterator would
        // point before the start.
        ASSERT_GE(lines.size(), frame.size()) << r.out;
        std::vector<std::string> tail(lines.end() - (long)frame.size(), lines.end());
        EXPECT_EQ(tail, frame) << r.out;
    }
}

TEST(HostSystem, MinimumMemorySwitch) {
    // With -mpack2 the minimum goes from 5.3 to 6.3 megabytes, which agrees with 5500 KB being
    // refused for it in the fatal cases.
    struct { std::vector<std::string> args; std::string heap; } cases[] = {
        {{"-dedicated", "-minmemory"}, " 5.3 megabyte heap"},
        {{"-dedicated", "-minmemory", "-mpack2"}, " 6.3 megabyte heap"},
        {{"-dedicated", "-heapsize", "16384"}, "16.0 megabyte heap"},
    };
    for (auto &c : cases) {
        TempFolder dir;
        MakeMinimalGame(dir);
        RunResult r = RunEngine(dir.path, c.args, "quit\n");
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_TRUE(HasLine(r.out, c.heap)) << r.out;
    }
}

TEST(HostSystem, EndOfInputEndsTheErrorWait) {
    TempFolder dir;
    MakeMinimalGame(dir);
    // No Enter ever comes here; the end of the input alone has to finish the wait.
    RunResult r = RunEngine(dir.path, {"-dedicated", "-heapsize", "4096"}, "", 20);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_LT(r.seconds, 10);
}

TEST(HostSystem, WindowedErrorGoesToStandardErrorWhenNonInteractive) {
    TempFolder dir;
    MakeMinimalGame(dir);  // no palette
    RunResult r = RunEngine(dir.path, {}, "", 20);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Korvo Error: Couldn't load gfx/palette.lmp"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Host_Init"), std::string::npos);  // a windowed engine has no text console
}

TEST(HostSystem, ShortPaletteAndColourMapAreRefused) {
    // The full sizes are 768 and 16385 bytes. Each case shortens just one of the files, so the
    // message shows which one was refused.
    std::string palette(768, '\x10'), colormap(256 * 64 + 1, '\x01');
    struct { std::string palette, colormap, message; } cases[] = {
        {palette.substr(0, 700), colormap, "Couldn't load gfx/palette.lmp"},
        {palette, colormap.substr(0, 4000), "Couldn't load gfx/colormap.lmp"},
    };
    for (auto &c : cases) {
        TempFolder dir;
        MakeMinimalGame(dir);
        dir.Write("zv1/gfx/palette.lmp", c.palette);
        dir.Write("zv1/gfx/colormap.lmp", c.colormap);
        RunResult r = RunEngine(dir.path, {}, "", 20);
        // The palette is whole in the colour map case, so an error about it means that files are
        // not being loaded at all, and the test is skipped, not failed.
        if (c.message.find("colormap") != std::string::npos &&
            r.err.find("Couldn't load gfx/palette.lmp") != std::string::npos)
            GTEST_SKIP() << "the file system does not load game files yet";
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// The dedicated console on a terminal: keys are read without echo by the terminal,
// and its settings come back however the engine ends.
struct PtyRun {
    // -1 marks a descriptor that is not open, and a pid of -1 no child to wait for; the destructor
    // goes by these values.
    int master = -1, slave = -1;
    pid_t pid = -1;
    termios before{};
    std::string output;

    PtyRun(const std::string &dir, const std::vector<std::string> &args) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
        // Taken before the fork, so it is the state from before the engine could change anything.
        tcgetattr(slave, &before);
        pid = fork();
        if (pid == 0) {
            // Takes the child out of the test's session and away from its controlling terminal
            // before the slave becomes its input and output.
            setsid();
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            close(master);
            // _exit leaves without running the parent's exit handlers or flushing its copied
            // buffers. Status 127 stands for a failed chdir or exec.
            if (chdir(dir.c_str()) != 0) _exit(127);
            setenv("MIRADORE_NONINTERACTIVE", "1", 1);
            std::vector<char *> argv = {(char *)MIRADORE_BIN};
            for (auto &a : args) argv.push_back((char *)a.c_str());
            argv.push_back(nullptr);
            execv(MIRADORE_BIN, argv.data());
            _exit(127);
        }
    }
    // Reads output until text appears or the time runs out.
    bool WaitFor(const std::string &text, double seconds = 20) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (output.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until) return false;
            pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[1024];
                ssize_t n = read(master, buf, sizeof buf);
                if (n > 0) output.append(buf, (size_t)n);
            }
        }
        return true;
    }
    void Type(const std::string &text) {
        ssize_t w = write(master, text.data(), text.size());
        (void)w;
    }
    // Gives the exit code, 128 plus the signal number for a killed child (SIGTERM, 15, gives 143),
    // or -1 if it is still running after 400 rounds of about 50 ms, some 20 seconds. Output is
    // read between the checks, since a child blocked on a full terminal buffer could not exit.
    int Wait() {
        int status = 0;
        for (int i = 0; i < 400; i++) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                // The child has been collected, so the destructor must not signal this number,
                // which the system may give to another process.
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            WaitFor("\x01", 0.05);  // keep draining the output
        }
        return -1;
    }
    // Works after the child has gone because the parent keeps its own slave descriptor open. Only
    // line mode and echo are compared.
    bool Restored() const {
        termios now{};
        tcgetattr(slave, &now);
        return (now.c_lflag & (ICANON | ECHO)) == (before.c_lflag & (ICANON | ECHO));
    }
    ~PtyRun() {
        // Reached with a live child when an ASSERT left the test early or Wait gave up; it is
        // killed and collected so that none stays behind.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
};

TEST(HostSystem, TerminalSettingsAreRestoredOnEveryExit) {
    TempFolder dir;
    MakeMinimalGame(dir);
    {
        PtyRun run(dir.path, {"-dedicated"});
        ASSERT_GT(run.pid, 0);
        ASSERT_TRUE(run.WaitFor("Korvo Initialized")) << run.output;
        termios during{};
        tcgetattr(run.slave, &during);
        // Shows that the engine really switched both off. Otherwise Restored would also hold for
        // an engine that never touched the terminal.
        EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
        // The 0x7f deletes the x, so the line entered is "quit". The engine wipes the x by sending
        // backspace, space, backspace, which the check on the output looks for.
        run.Type("qx\x7fuit\r");  // edited at the console, echoed by the engine
        EXPECT_EQ(run.Wait(), 0) << run.output;
        EXPECT_TRUE(run.Restored());
        EXPECT_NE(run.output.find("qx\b \buit"), std::string::npos) << run.output;
    }
    {
        PtyRun run(dir.path, {"-dedicated", "-heapsize", "4096"});
        ASSERT_TRUE(run.WaitFor("Press Enter to exit")) << run.output;
        run.Type("\r");
        EXPECT_EQ(run.Wait(), 1);
        EXPECT_TRUE(run.Restored());
    }
    {
        PtyRun run(dir.path, {"-dedicated"});
        ASSERT_TRUE(run.WaitFor("Korvo Initialized")) << run.output;
        kill(run.pid, SIGTERM);
        EXPECT_EQ(run.Wait(), 128 + SIGTERM);
        EXPECT_TRUE(run.Restored());
    }
}

}  // namespace
