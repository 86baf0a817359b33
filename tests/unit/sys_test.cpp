// The system layer: command-line splitting, heap sizing, the clock, the dedicated
// console's line editing, the file-handle table and fatal errors.
#include "core/common.h"
#include "core/host.h"
#include "core/sys.h"
#include "platform/sys_platform.h"
#include "support/core_fatal.h"
#include <gtest/gtest.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> Split(std::string text) {
    const char *entries[50];
    int n = Sys_SplitCommandLine(&text[0], entries, 50);
    return {entries, entries + n};
}

TEST(Sys, SplitCommandLine) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Split(""), (V{""}));
    EXPECT_EQ(Split("  -dedicated\t 4  "), (V{"", "-dedicated", "4"}));
    EXPECT_EQ(Split("\"quoted words\""), (V{"", "\"quoted", "words\""}));  // no quoting
    EXPECT_EQ(Split("a\xe9z b\x7f" "c"), (V{"", "a", "z", "b", "c"}));   // bytes >= 127 separate
    std::string sixty;
    for (int i = 0; i < 60; i++) sixty += "w" + std::to_string(i) + " ";
    V words = Split(sixty);
    ASSERT_EQ(words.size(), 50u);
    EXPECT_EQ(words[49], "w48");
}

TEST(Sys, DefaultHeapSize) {
    const int64_t MB = 1 << 20;
    struct { int64_t available, total; int size; } cases[] = {
        {4 * MB, 64 * MB, 32 * MB},       // half the physical memory
        {200 * MB, 256 * MB, 48 * MB},    // at most 48 MB
        {2 * MB, 4 * MB, 0x880000},       // at least 8.5 MB
        {20 * MB, 30 * MB, 20 * MB},
        {int64_t(64) << 30, int64_t(128) << 30, 48 * MB},  // sizes beyond 32 bits are clamped first
        {0, 0, 0x880000},
    };
    for (auto c : cases) EXPECT_EQ(Sys_DefaultHeapSize(c.available, c.total), c.size) << c.available;
}

TEST(Sys, HeapSizeSwitch) {
    const int64_t MB = 1 << 20;
    SetCommandLine({"-heapsize", "100000"});
    EXPECT_EQ(Sys_ChooseHeapSize(200 * MB, 256 * MB), 102400000);  // no clamping
    SetCommandLine({"-heapsize"});  // last argument: ignored
    EXPECT_EQ(Sys_ChooseHeapSize(200 * MB, 256 * MB), 48 * MB);
    SetCommandLine({"-heapsize", "2097151"});
    EXPECT_EQ(Sys_ChooseHeapSize(200 * MB, 256 * MB), 2097151 * 1024);
    for (const char *big : {"2097152", "4000000", "0x7fffffff"}) {
        SetCommandLine({"-heapsize", big});
        EXPECT_EQ(FatalText([] { Sys_ChooseHeapSize(200 * MB, 256 * MB); }).rfind("-heapsize ", 0), 0u) << big;
    }
    SetCommandLine({});
}

// A counter the test moves by hand.
uint64_t fake_counter;
uint64_t FakeCounter() { return fake_counter; }

struct FakeClock {
    FakeClock(uint64_t frequency, uint64_t start, const std::vector<std::string> &args = {}) {
        SetCommandLine(args);
        fake_counter = start;
        Sys_SetClockSource(FakeCounter, frequency);
        Sys_InitClock();
    }
    ~FakeClock() {
        Sys_SetClockSource(nullptr, 0);
        SetCommandLine({});
    }
};

TEST(Sys, ClockCountsShiftedTicks) {
    FakeClock clock(1000000000, 0);  // 1 GHz is shifted down to 1953125 Hz (9 shifts)
    EXPECT_EQ(Sys_FloatTime(), 0.0);
    fake_counter = 1000000000ull * 3;
    EXPECT_NEAR(Sys_FloatTime(), 3.0, 1e-6);
    fake_counter += 512;  // one shifted tick
    EXPECT_NEAR(Sys_FloatTime(), 3.0 + 1.0 / 1953125, 1e-9);
}

TEST(Sys, ClockBackwardStepWrapAndStall) {
    {
        FakeClock clock(1000000, 5000000);  // no shift: ticks are microseconds
        fake_counter += 2000000;
        EXPECT_NEAR(Sys_FloatTime(), 2.0, 1e-9);
        fake_counter -= 1000;  // a small step back leaves the time alone...
        EXPECT_NEAR(Sys_FloatTime(), 2.0, 1e-9);
        fake_counter += 1500;  // ...and counts on from the new position
        EXPECT_NEAR(Sys_FloatTime(), 2.0015, 1e-9);
    }
    {
        FakeClock clock(1000000, 0xfffff000u);
        fake_counter = 0x100000800ull;  // the 32-bit tick wraps: counts forward
        EXPECT_NEAR(Sys_FloatTime(), 0x1800 / 1e6, 1e-9);
    }
    {
        FakeClock clock(1000000, 0x80000000u);
        fake_counter = 0x10000000;  // a large step back is taken as a wrap
        EXPECT_NEAR(Sys_FloatTime(), (double)(0x100000000ull - 0x70000000ull) / 1e6, 1e-6);
    }
    {
        // At 2^34 s a microsecond is below the double's resolution: the time stalls,
        // and after 100,000 unchanged results it jumps a second.
        FakeClock clock(1000000, 0, {"-starttime", "17179869184"});
        double t0 = Sys_FloatTime();
        EXPECT_EQ(t0, 17179869184.0);
        double t = t0;
        for (int i = 0; i < 100000; i++) {
            fake_counter++;
            t = Sys_FloatTime();
        }
        EXPECT_EQ(t, t0);
        fake_counter++;
        EXPECT_EQ(Sys_FloatTime(), t0 + 1.0);
    }
    Sys_SetClockSource(FakeCounter, 0);
    EXPECT_EQ(FatalText(Sys_InitClock), "No hardware timer available");
    Sys_SetClockSource(nullptr, 0);
}

std::string Type(const std::string &keys) {
    std::string line;
    for (char c : keys)
        if (char *done = Sys_ConsoleKey((unsigned char)c, false)) line = done;
    return line;
}

TEST(Sys, ConsoleLineEditing) {
    Sys_ConsoleReset();
    EXPECT_EQ(Type("status\n"), "status");
    EXPECT_EQ(Type("\n"), "");  // an empty line is ignored
    EXPECT_EQ(Type("ab\bc\x7f" "d\r"), "ad");
    EXPECT_EQ(Type("\b\b\bq\n"), "q");
    EXPECT_EQ(Type("x\x01\xc3y\n"), "xy");  // control characters and bytes >= 128 are dropped
    // 300 characters: the line is a 256-byte ring, so only the last 44 remain.
    std::string typed;
    for (int i = 0; i < 300; i++) typed += (char)('a' + i % 26);
    EXPECT_EQ(Type(typed + "\n"), typed.substr(256));
    Sys_SetErrorWait(true);
    EXPECT_EQ(Type("\n"), "\r");  // while a fatal error waits, Enter alone is a line
    Sys_SetErrorWait(false);
}

struct TempDir {
    TempDir() {
        char tmpl[] = "/tmp/miradore_sys_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf " + path).c_str()); }
    std::string path;
};

TEST(Sys, FileTable) {
    TempDir dir;
    std::string name = dir.path + "/f.bin";
    int h = Sys_FileOpenWrite(name.c_str());
    EXPECT_GE(h, 1);
    EXPECT_EQ(Sys_FileWrite(h, "a\nb\r\n", 5), 5);  // byte mode: no translation
    Sys_FileClose(h);

    int rh;
    EXPECT_EQ(Sys_FileOpenRead(name.c_str(), &rh), 5);
    EXPECT_EQ(rh, h);  // the lowest free slot again
    char buf[8] = {};
    Sys_FileSeek(rh, 2);
    EXPECT_EQ(Sys_FileRead(rh, buf, 8), 3);
    EXPECT_STREQ(buf, "b\r\n");
    FILE *f = Sys_FileStream(rh);
    ASSERT_NE(f, nullptr);
    fseek(f, 1, SEEK_SET);
    EXPECT_EQ(Sys_FileLength(f), 5);
    EXPECT_EQ(ftell(f), 1);  // position kept
    Sys_FileClose(rh);
    EXPECT_EQ(Sys_FileStream(rh), nullptr);

    EXPECT_EQ(Sys_FileTime(name.c_str()), 1);
    std::string missing = dir.path + "/none";
    EXPECT_EQ(Sys_FileTime(missing.c_str()), -1);
    EXPECT_EQ(Sys_FileOpenRead(missing.c_str(), &rh), -1);
    EXPECT_EQ(rh, -1);
    // A directory is not a file.
    EXPECT_EQ(Sys_FileOpenRead(dir.path.c_str(), &rh), -1);
    EXPECT_EQ(Sys_FileTime(dir.path.c_str()), -1);

    std::string sub = dir.path + "/sub";
    Sys_MakeDirectory(sub.c_str());
    Sys_MakeDirectory(sub.c_str());  // exists: ignored
    struct stat st;
    EXPECT_EQ(stat(sub.c_str(), &st), 0);
    std::string bad = dir.path + "/no/such/f";
    EXPECT_EQ(FatalText([&] { Sys_FileOpenWrite(bad.c_str()); }),
              "Error opening " + bad + ": No such file or directory");
    // Bad handles do nothing.
    Sys_FileClose(0);
    Sys_FileClose(999);
    EXPECT_EQ(Sys_FileRead(-3, buf, 1), 0);
}

TEST(Sys, OutOfHandles) {
    TempDir dir;
    std::string name = dir.path + "/f";
    Sys_FileClose(Sys_FileOpenWrite(name.c_str()));
    std::vector<int> open;
    std::string text = FatalText([&] {
        for (;;) {
            int h;
            Sys_FileOpenRead(name.c_str(), &h);
            open.push_back(h);
        }
    });
    EXPECT_EQ(text, "out of handles");
    EXPECT_EQ(open.size(), 255u);
    for (int h : open) Sys_FileClose(h);
}

// A shutdown that reports each time it really runs, then fails.
void FailingShutdown() {
    fprintf(stderr, "shutdown ran\n");
    Sys_Error("second failure");
}

// Runs in the child: a windowed engine without a display hits a fatal error whose
// shutdown raises another one.
void TwoFatalErrors() {
    setenv("MIRADORE_NONINTERACTIVE", "1", 1);
    sys_dedicated = 0;
    fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);  // a "recursive shutdown" note would show up in the output
    Host_SetShutdownHook(FailingShutdown);
    Sys_Error("first failure %d", 1);
}

// The second error gets the "Double" caption, shutdown is not entered again and the
// process still exits with 1.
TEST(SysDeathTest, FatalErrorDuringShutdown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TwoFatalErrors(), testing::ExitedWithCode(1),
                "^Korvo Error: first failure 1\n"
                "shutdown ran\n"
                "Double Korvo Error: second failure\n$");
}

}  // namespace
