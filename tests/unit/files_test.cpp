// The file system: the search path of game folders and packs, pack directory bounds, the
// check on names from outside, loading and writing, CRC-16.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/zone.h"
#include "support/core_fatal.h"
#include "support/text_support.h"
#include "tools/lib/pak.h"

using namespace text_test;

namespace {

// Game folders and pack files are built in a temporary directory, the core is started on it, and
// what the search path returns is compared with the expected text. Str, B and Pak turn literals
// into pack images, while Read and ReadHandle fetch a name through two entry points and both
// answer "<not found>" on a miss, so one table can check both. A test on the Files fixture writes
// its files first and calls Start afterwards, because packs are added while the core starts. The
// CRC and name tests need no core.
std::string Str(const content::Bytes &b) { return std::string(b.begin(), b.end()); }

content::Bytes B(const std::string &s) { return content::Bytes(s.begin(), s.end()); }

std::string Pak(const std::vector<content::PakEntry> &entries, content::Fault fault = content::Fault::none,
                int extra = 0) {
    return Str(content::build_pak(entries, fault, extra));
}

// Reads a file through the stream form of the search path.
std::string Read(const char *name) {
    FILE *f = nullptr;
    int len = COM_FOpenFile(name, &f);
    // The stream is tested before len is used. After a miss the search path test sees com_filesize
    // at -1, and a -1 cast to size_t would ask for an enormous string.
    if (!f) return "<not found>";
    std::string s((size_t)len, 0);
    size_t got = fread(&s[0], 1, s.size(), f);
    fclose(f);
    // A short read shrinks the string, so it shows up as a plain mismatch instead of zero padding.
    s.resize(got);
    return s;
}

// Reads a file through the handle form.
std::string ReadHandle(const char *name) {
    // com_filesize is a global that lookups overwrite, so it is read straight after the load.
    // Passing it as the length also keeps zero bytes inside the data, and the copy no longer
    // depends on the temporary block.
    unsigned char *data = COM_LoadTempFile(name);
    return data ? std::string((char *)data, (size_t)com_filesize) : "<not found>";
}

}  // namespace

TEST(Crc, CheckValueAndBlocks) {
    const char *digits = "123456789";
    // The nine digits are the customary check string for CRCs; with the start value 0xFFFF, 0x29B1
    // is the result for the CCITT polynomial 0x1021.
    EXPECT_EQ(CRC_Block((const unsigned char *)digits, 9), 0x29B1);
    unsigned short crc;
    CRC_Init(&crc);
    EXPECT_EQ(crc, 0xFFFF);
    for (int i = 0; i < 9; i++) CRC_ProcessByte(&crc, (unsigned char)digits[i]);
    EXPECT_EQ(crc, 0x29B1);
    // With no bytes the result is the bare start value, which also shows that no final inversion
    // is applied.
    EXPECT_EQ(CRC_Block(nullptr, 0), 0xFFFF);
    // Zero bytes still change the sum because the start value is not zero; a CRC started at 0
    // would stay 0 here.
    const unsigned char zeros[4] = {0, 0, 0, 0};
    EXPECT_EQ(CRC_Block(zeros, 4), 0x84C0);
}

// Two dots count only as a whole path component: "a..b/c..d.txt" passes, while "maps/.." and
// "maps/../../x" fail wherever the component stands. A single dot component or a leading dot in a
// name is accepted.
TEST(FileNames, OnlyRelativeNamesInsideTheGameFolders) {
    struct Case {
        const char *name;
        bool safe;
    } cases[] = {
        {"maps/base1.bsp", true},
        {"progs.dat", true},
        {"sound/misc/talk.wav", true},
        {"a..b/c..d.txt", true},
        {"./config.cfg", true},
        {".hidden", true},
        {"saves/s0.sav", true},
        {"", false},
        {"/etc/passwd", false},
        {"../korvo.rc", false},
        {"maps/../../x", false},
        {"maps/..", false},
        {"..", false},
        {"maps\\base1.bsp", false},
        {"c:/windows/x", false},
        {"maps/a:b", false},
        {"//server/share", false},
    };
    for (const Case &c : cases) EXPECT_EQ(COM_IsSafeName(c.name), c.safe) << c.name;
    EXPECT_FALSE(COM_IsSafeName(nullptr));
}

class Files : public ::testing::Test {
protected:
    // The search path is built here, so folders and packs have to exist before the call. The
    // function returns void because ASSERT_TRUE leaves it with a bare return.
    void Start(const std::vector<std::string> &args = {}, bool developer = false) {
        ASSERT_TRUE(StartCore(dir.path, args, developer)) << "each test needs its own process (run through ctest)";
    }
    // Runs the console listing of the search path and returns the text it prints, so a test can
    // compare the whole order and not just single lookups.
    std::string Path() { return Capture([] { COM_Path_f(); }); }
    TempDir dir;
};

TEST_F(Files, SearchOrderPacksFoldersAndGame) {
    WriteFile(dir / "zv1/both.txt", "loose");
    WriteFile(dir / "zv1/base.txt", "base loose");
    WriteFile(dir / "zv1/shadow.txt", "base");
    WriteFile(dir / "zv1/pak0.pak", Pak({{"both.txt", B("pak0")}, {"Maps/Upper.txt", B("u")}, {"p0.txt", B("zero")}}));
    WriteFile(dir / "zv1/pak1.pak", Pak({{"both.txt", B("pak1")}}));
    WriteFile(dir / "zv1/extra.tpak", Pak({{"t.txt", B("tpak")}}));
    // The content is no pack on purpose: the name starts with a dot, so the file is passed over
    // and has no row in the listing below.
    WriteFile(dir / "zv1/.skip.pak", "not a pack at all");
    WriteFile(dir / "mod/shadow.txt", "mod");
    Start({"-game", "mod"});

    // Joined to the mod folder, "../zv1/base.txt" would lead to a file that exists, so its "<not
    // found>" must come from the check on names.
    struct Case {
        const char *name;
        const char *content;
    } cases[] = {
        {"both.txt", "pak1"},       // a pack found later is searched before an earlier one
        {"p0.txt", "zero"},         // ... and both before their folder
        {"base.txt", "base loose"}, // loose files of the base folder
        {"t.txt", "tpak"},          // .tpak files are packs too
        {"shadow.txt", "mod"},      // the -game folder wins over the base folder
        {"Maps/Upper.txt", "u"},
        {"maps/upper.txt", "<not found>"},  // pack names are case-sensitive
        {"missing.txt", "<not found>"},
        {"../zv1/base.txt", "<not found>"},  // names from outside stay in the game folders
        {"zv1", "<not found>"},              // a folder is not a file
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Read(c.name), c.content) << c.name;
        EXPECT_EQ(ReadHandle(c.name), c.content) << c.name;
    }
    // One more miss through the stream form right before the next check, since com_filesize holds
    // the result of the latest lookup.
    EXPECT_EQ(Read("missing.txt"), "<not found>");
    EXPECT_EQ(com_filesize, -1);

    EXPECT_STREQ(com_gamedir, (dir / "mod").c_str());
    EXPECT_STREQ(com_gamename, "mod");
    // Read from the bottom up this is the order of adding, and the newest entry is searched first.
    // extra.tpak was added after both .pak files although "e" sorts before "p", so the order is
    // not by name alone.
    std::vector<std::string> expect = {
        "Current search path:",
        dir / "mod",
        dir / "zv1/extra.tpak (1 files)",
        dir / "zv1/pak1.pak (1 files)",
        dir / "zv1/pak0.pak (3 files)",
        dir / "zv1",
    };
    EXPECT_EQ(Lines(Path()), expect);

    EXPECT_EQ(COM_FileExists("p0.txt"), 1);
    EXPECT_EQ(COM_FileExists("base.txt"), 1);
    EXPECT_EQ(COM_FileExists("nothere.txt"), 0);
    EXPECT_EQ(COM_FileExists("/etc/passwd"), 0);
}

TEST_F(Files, PackDirectoryBounds) {
    // Entry count = dirlen / 64, a remainder ignored.
    WriteFile(dir / "zv1/pak0.pak", Pak({{"a.txt", B("A")}, {"b.txt", B("B")}}, content::Fault::none, 2));
    // The last entry's data lies past the end of the file: skipped.
    WriteFile(dir / "zv1/pak1.pak", Pak({{"good.txt", B("G")}, {"bad.txt", B("never")}}, content::Fault::past_end));
    // A 56-byte name without a terminator is cut at 55 characters.
    std::string pak = Pak({{std::string(55, 'n'), B("long")}});
    // Bytes 4 and 5 are the low half of the little-endian directory offset. Two bytes are enough
    // because the pack holds only four bytes of data.
    const size_t dirofs = (unsigned char)pak[4] | (unsigned char)pak[5] << 8;
    // Byte 55 is the last of the name field and normally its zero terminator. The loader has to
    // cut there, so the lookup below uses 55 letters without the X.
    pak[dirofs + 55] = 'X';
    WriteFile(dir / "zv1/pak2.pak", pak);
    // The capture surrounds Start because the messages about packs are printed while the core
    // starts.
    std::string out = Capture([&] { Start({}, true); });

    EXPECT_EQ(Read("a.txt"), "A");
    EXPECT_EQ(Read("b.txt"), "B");
    EXPECT_EQ(Read("good.txt"), "G");
    EXPECT_EQ(Read("bad.txt"), "<not found>");
    EXPECT_NE(out.find("bad.txt lies outside the pack, skipped"), std::string::npos) << out;
    EXPECT_TRUE(HasLine(out, "Added packfile " + (dir / "zv1/pak0.pak") + " (2 files)")) << out;
    // The pack was built with two entries; the count printed is what remains after the skipped
    // one.
    EXPECT_TRUE(HasLine(out, "Added packfile " + (dir / "zv1/pak1.pak") + " (1 files)")) << out;
    EXPECT_EQ(Read(std::string(55, 'n').c_str()), "long");

    // A name whose "%s/%s" join does not fit is simply not found.
    EXPECT_EQ(Read(std::string(600, 'x').c_str()), "<not found>");
}

TEST_F(Files, PathOptionReplacesTheSearchPath) {
    WriteFile(dir / "zv1/x.txt", "base");
    WriteFile(dir / "a.pak", Pak({{"x.txt", B("pak")}, {"only.txt", B("o")}}));
    WriteFile(dir / "mydir/x.txt", "mydir");
    // The list after -path ends at "+map", so neither that word nor "intro" becomes an entry. The
    // last item, mydir, is searched first, and zv1 is not searched at all.
    Start({"-path", dir / "a.pak", dir / "mydir", "+map", "intro"});
    EXPECT_EQ(Read("x.txt"), "mydir");
    EXPECT_EQ(Read("only.txt"), "o");
    std::vector<std::string> expect = {"Current search path:", dir / "mydir", dir / "a.pak (2 files)"};
    EXPECT_EQ(Lines(Path()), expect);
}

TEST_F(Files, ProghackSkipsTheFirstEntryForProgsOnly) {
    WriteFile(dir / "zv1/progs.dat", "base");
    WriteFile(dir / "mod/progs.dat", "mod");
    WriteFile(dir / "mod/other.dat", "mod other");
    Start({"-game", "mod", "-proghack"});
    // The search order is mod, then zv1. Passing over the first entry for progs.dat leaves the
    // base copy, while other.dat is still found in mod.
    EXPECT_EQ(Read("progs.dat"), "base");
    EXPECT_EQ(Read("other.dat"), "mod other");
}

TEST_F(Files, CacheFolderGetsACopyOnce) {
    TempDir cache;
    WriteFile(dir / "zv1/maps/x.bsp", "map");
    Start({"-cachedir", cache.path});
    EXPECT_EQ(Read("maps/x.bsp"), "map");
    // The copy lies under the full path of its source, and dir.path brings its own leading slash
    // to the join.
    std::string copy = cache.path + dir.path + "/zv1/maps/x.bsp";
    EXPECT_EQ(ReadFile(copy), "map");
    // Different text in the copy shows which of the two files the second read uses.
    WriteFile(copy, "cached");
    EXPECT_EQ(Read("maps/x.bsp"), "cached") << "the copy is made only when missing, and read from there";
}

TEST_F(Files, LoadKinds) {
    WriteFile(dir / "zv1/five.txt", "12345");
    Start();
    int mark = Hunk_LowMark();
    unsigned char *h = COM_LoadHunkFile("five.txt");
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ((char *)h, "12345") << "terminated by one zero byte";
    EXPECT_GT(Hunk_LowMark(), mark);

    // Five characters and the terminator need six bytes: exact is one short, room just fits.
    char exact[5], room[6];
    unsigned char *s = COM_LoadStackFile("five.txt", exact, sizeof exact);
    EXPECT_NE((void *)s, (void *)exact) << "the terminator needs one more byte: temporary block";
    EXPECT_STREQ((char *)s, "12345");
    s = COM_LoadStackFile("five.txt", room, sizeof room);
    EXPECT_EQ((void *)s, (void *)room);
    EXPECT_STREQ(room, "12345");
    EXPECT_EQ(COM_LoadTempFile("none.txt"), nullptr);
    EXPECT_EQ(FatalText([] { COM_LoadFile("five.txt", 3); }), "COM_LoadFile: bad usehunk");
    // COM_FindFile wants exactly one of the two outputs, so passing both and passing neither are
    // separate fatal errors.
    EXPECT_EQ(FatalText([] {
                  int h;
                  FILE *f;
                  COM_FindFile("five.txt", &h, &f);
              }),
              "COM_FindFile: both handle and file set");
    EXPECT_EQ(FatalText([] { COM_FindFile("five.txt", nullptr, nullptr); }), "COM_FindFile: neither handle or file set");
}

TEST_F(Files, WriteFileStaysInTheGameFolder) {
    Start();
    std::string out = Capture([] { COM_WriteFile("saves/deep/s0.sav", "data", 4); });
    EXPECT_EQ(ReadFile(dir / "zv1/saves/deep/s0.sav"), "data");
    EXPECT_EQ(out, "COM_WriteFile: " + (dir / "zv1/saves/deep/s0.sav") + "\n");

    const char *bad[] = {"../escape.txt", "/tmp/escape.txt", "a\\b.txt", "c:x.txt", ""};
    for (const char *name : bad) {
        out = Capture([&] { COM_WriteFile(name, "x", 1); });
        EXPECT_NE(out.find("COM_WriteFile: refused"), std::string::npos) << name << ": " << out;
    }
    // From zv1, "../escape.txt" would have landed in this directory.
    EXPECT_FALSE(FileExists(dir / "escape.txt"));
    // The long name breaks no rule on names, so it gets a message of its own instead of "refused".
    out = Capture([] { COM_WriteFile(std::string(600, 'y').c_str(), "x", 1); });
    EXPECT_NE(out.find("name too long"), std::string::npos);

    // Only the part before the last slash is created as folders; "r.txt" is taken as a file name.
    COM_CreatePath((dir / "p/q/r.txt").c_str());
    EXPECT_TRUE(FileExists(dir / "p/q"));
    EXPECT_FALSE(FileExists(dir / "p/q/r.txt"));
}
