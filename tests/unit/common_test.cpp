// The engine's own string, number, path, tokenizer and command-line helpers.
#include "core/common.h"
#include "support/core_fatal.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The whole number reader takes an optional minus, then decimal digits, hex after 0x, or a
// character after an apostrophe. Neither a plus sign nor a leading blank is accepted, so "+3" and
// " 5" give 0. Reading stops at the first other character, and 4294967295 wraps to -1 in 32 bits.
TEST(Common, AtoiForms) {
    struct { const char *text; int value; } cases[] = {
        {"0x1F", 31}, {"0X1f", 31}, {"-12abc", -12}, {" 5", 0}, {"'A", 65}, {"+3", 0}, {"", 0},
        {"-0x10", -16}, {"-'A", -65}, {"2147483647", 2147483647}, {"4294967295", -1}, {"12.7", 12},
        {"'\xe9", -23},  // the character's signed value
    };
    for (auto c : cases) EXPECT_EQ(Com_atoi(c.text), c.value) << c.text;
}

// Unlike Com_atoi, this reader skips leading blanks, control bytes and bytes from 128 up, but not
// 0x7f. A second point restarts the count of decimals: "1.2.5" collects 125 with one decimal and
// gives 12.5. Exponents are not read, so "1e5" stops at the e.
TEST(Common, AtofForms) {
    struct { const char *text; float value; } cases[] = {
        {"  -1.25", -1.25f}, {"1.2.5", 12.5f}, {"0x10", 16.0f}, {"'A", 65.0f}, {"\x01\xa0 3.5", 3.5f}, {"\x7f" "3", 0.0f},
        {"1e5", 1.0f}, {".5", 0.5f}, {"-", 0.0f}, {"+2", 0.0f}, {"10.", 10.0f},
    };
    for (auto c : cases) EXPECT_FLOAT_EQ(Com_atof(c.text), c.value) << c.text;
}

// The result only tells equal from different: "a" against "b" and "b" against "a" both give -1, so
// these functions cannot be used for sorting. The counted forms look at n characters at most,
// which makes "abc" and "abd" equal for n = 2. '[' and '{' lie 32 apart just like a letter's two
// cases, yet must stay different.
TEST(Common, ComparisonsGiveZeroOrMinusOne) {
    struct { const char *a, *b; int n, cmp, ncmp, casecmp, ncasecmp; } cases[] = {
        {"a", "b", 1, -1, -1, -1, -1},     {"b", "a", 1, -1, -1, -1, -1},     {"abc", "abc", 3, 0, 0, 0, 0},
        {"abc", "abd", 2, -1, 0, -1, 0},   {"ABC", "abc", 3, -1, -1, 0, 0},   {"ab", "abc", 5, -1, -1, -1, -1},
        {"a[", "A{", 2, -1, -1, -1, -1},  // only a..z fold
        {"", "", 0, 0, 0, 0, 0},
    };
    for (auto c : cases) {
        EXPECT_EQ(Com_strcmp(c.a, c.b), c.cmp) << c.a << " " << c.b;
        EXPECT_EQ(Com_strncmp(c.a, c.b, c.n), c.ncmp) << c.a << " " << c.b;
        EXPECT_EQ(Com_strcasecmp(c.a, c.b), c.casecmp) << c.a << " " << c.b;
        EXPECT_EQ(Com_strncasecmp(c.a, c.b, c.n), c.ncasecmp) << c.a << " " << c.b;
    }
}

TEST(Common, StrncpyNeverWritesMoreThanCount) {
    char field[10];
    memset(field, '#', sizeof field);
    Com_strncpy(field, "longername", 8);
    EXPECT_EQ(std::string(field, 10), "longerna##");  // no terminator when the count is reached
    memset(field, '#', sizeof field);
    Com_strncpy(field, "abc", 8);
    // A shorter source gets a single terminator and the rest of the field keeps its old bytes,
    // where the standard strncpy would fill it with zeros. The length of 5 is needed for the
    // comparison to see past the zero.
    EXPECT_EQ(std::string(field, 5), std::string("abc\0#", 5));
    char s[16] = "ab";
    Com_strcat(s, "cd");
    EXPECT_STREQ(s, "abcd");
    EXPECT_EQ(Com_strrchr(s, 'c'), s + 2);
    EXPECT_EQ(Com_strrchr(s, 'z'), nullptr);
}

TEST(Common, ByteOrder) {
    COM_InitArgv(0, nullptr);
    EXPECT_EQ(ShortSwap(0x1234), 0x3412);
    // The casts keep both sides as signed 16-bit values, so a set top bit compares correctly.
    EXPECT_EQ(ShortSwap((short)0x80ff), (short)0xff80);
    EXPECT_EQ(LongSwap(0x12345678), 0x78563412);
    // On a little-endian machine the Little functions return their input unchanged and the Big
    // ones swap it.
    EXPECT_EQ(LittleLong(0x12345678), 0x12345678);
    EXPECT_EQ(BigLong(0x12345678), 0x78563412);
    EXPECT_EQ(LittleShort(7), 7);
    EXPECT_FLOAT_EQ(FloatSwap(FloatSwap(1.5f)), 1.5f);
    EXPECT_FLOAT_EQ(LittleFloat(2.25f), 2.25f);
}

TEST(Common, PathHelpers) {
    // The base name lies between the last slash and the last dot, so "a.b/c.d.e" gives "c.d".
    // Without an extension, or with nothing in front of the dot, the result is "?model?".
    struct { const char *in, *base; } bases[] = {
        {"progs/player.mdl", "player"}, {"maps/base1", "?model?"}, {"a/.b", "?model?"},
        {"player.mdl", "player"},       {".b", "?model?"},         {"", "?model?"},
        {"a.b/c.d.e", "c.d"},           {"/x.y", "x"},
    };
    for (auto c : bases) {
        char out[64];
        COM_FileBase(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.base) << c.in;
    }
    // The extension starts after the first dot, not the last, and is cut to 7 characters:
    // "longextension" becomes "longext".
    struct { const char *in, *ext; } exts[] = {
        {"textures/wall.tga", "tga"}, {"a.longextension", "longext"}, {"none", ""}, {"a.b.c", "b.c"}};
    for (auto c : exts) EXPECT_STREQ(COM_FileExtension(c.in), c.ext) << c.in;

    // The cut is made at the first dot of the whole path, even one in a folder name, so "a.b/c"
    // leaves "a".
    struct { const char *in, *out; } strips[] = {{"maps/e1m1.bsp", "maps/e1m1"}, {"a.b/c", "a"}, {"plain", "plain"}};
    for (auto c : strips) {
        char out[64];
        COM_StripExtension(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
    // Here only the last path part decides: the dot in "dir.d" does not count as an extension, nor
    // does one that opens the name, as in ".x".
    struct { const char *in, *ext, *out; } defaults[] = {
        {"maps/e1m1", ".bsp", "maps/e1m1.bsp"}, {"maps/e1m1.bsp", ".bsp", "maps/e1m1.bsp"},
        {"dir.d/file", ".cfg", "dir.d/file.cfg"}, {".x", ".cfg", ".x.cfg"}};
    for (auto c : defaults) {
        char path[64];
        strcpy(path, c.in);
        COM_DefaultExtension(path, c.ext, sizeof path);
        EXPECT_STREQ(path, c.out) << c.in;
    }
    EXPECT_STREQ(COM_SkipPath("a/b/c.txt"), "c.txt");
    EXPECT_STREQ(COM_SkipPath("c.txt"), "c.txt");
}

TEST(Common, PathHelpersStayInsideTheirDestination) {
    char guard[24];
    memset(guard, '#', sizeof guard);
    // A size of 8 leaves 7 characters and the terminator in bytes 0 to 7, so the '#' at index 8
    // must survive.
    COM_FileBase("progs/averyveryverylongname.mdl", guard, 8);
    EXPECT_STREQ(guard, "averyve");
    EXPECT_EQ(guard[8], '#');
    memset(guard, '#', sizeof guard);
    COM_StripExtension("abcdefghijkl.txt", guard, 6);
    EXPECT_STREQ(guard, "abcde");
    EXPECT_EQ(guard[6], '#');
    memset(guard, '#', sizeof guard);
    strcpy(guard, "name");
    // "name" and the terminator take 5 of the 8 bytes, which leaves room for 3 characters of the
    // extension.
    COM_DefaultExtension(guard, ".longext", 8);
    EXPECT_STREQ(guard, "name.lo");
    EXPECT_EQ(guard[8], '#');
    char tiny[4] = "abc";
    COM_DefaultExtension(tiny, ".x", sizeof tiny);  // full already
    EXPECT_STREQ(tiny, "abc");
}

// Collects tokens until COM_Parse returns null. Each one is copied out at once, as the next call
// overwrites the shared com_token. The end is told by the pointer and not by an empty token, so a
// quoted empty string still counts as one.
std::vector<std::string> Tokens(const char *text) {
    std::vector<std::string> out;
    for (const char *p = COM_Parse(text); p; p = COM_Parse(p)) out.push_back(com_token);
    EXPECT_STREQ(com_token, "");
    return out;
}

TEST(Common, Tokenizer) {
    using V = std::vector<std::string>;
    struct { const char *text; V tokens; } cases[] = {
        {"bind \"k\" \"say hi\"", {"bind", "k", "say hi"}},
        {"a(b", {"a", "(", "b"}},
        {"// only a comment", {}},
        {"x:y", {"x", ":", "y"}},
        {"a // c\nb", {"a", "b"}},
        {"{'}", {"{", "'", "}"}},
        {"say\"x;y\"z", {"say\"x;y\"z"}},  // quotes and ';' inside a word belong to it
        {"\"open", {"open"}},
        {"\"\"", {""}},
        {"a\xc0" "b", {"a", "b"}},  // bytes >= 128 separate
        {"  \t\n", {}},
        {"/x", {"/x"}},
    };
    for (auto &c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
    EXPECT_EQ(COM_Parse(nullptr), nullptr);
}

TEST(Common, TokensAreCutTo1023Characters) {
    std::string word(3000, 'w');
    std::string text = word + " next";
    const char *p = COM_Parse(text.c_str());
    EXPECT_EQ(strlen(com_token), 1023u);
    // Only the stored text is cut; the returned position is behind all 3000 characters, so the
    // remainder does not come back as a second token.
    EXPECT_EQ(p, text.c_str() + 3000);  // the rest of the token was consumed
    COM_Parse(p);
    EXPECT_STREQ(com_token, "next");
    std::string quoted = "\"" + word + "\"";
    // For a quoted token the returned position is behind the closing quote.
    EXPECT_EQ(COM_Parse(quoted.c_str()), quoted.c_str() + quoted.size());
    EXPECT_EQ(strlen(com_token), 1023u);
}

TEST(Common, CommandLine) {
    SetCommandLine({"-game", "mymod"});
    // Every entry is followed by a blank, and the empty entry 0 accounts for the one in front.
    EXPECT_STREQ(com_cmdline, " -game mymod ");
    EXPECT_EQ(com_argc, 3);
    // The result is the position of the word, and 0 means it was not found.
    EXPECT_EQ(COM_CheckParm("-game"), 1);
    EXPECT_EQ(COM_CheckParm("-GAME"), 0);  // case matters
    EXPECT_EQ(COM_CheckParm("mymod"), 2);
    EXPECT_STREQ(com_argv[com_argc], " ");  // the extra entry behind the last
    EXPECT_EQ(com_standard, 1);

    SetCommandLine({"-mpack2", "-safe", "-mpack1"});
    // Entry 0 and the three words make 4, and -safe appends seven more behind them. The first
    // addition is therefore entry 4, and -nosound, the third, is entry 6.
    EXPECT_EQ(com_argc, 4 + 7);
    const char *safe[] = {"-stdvid", "-nolan", "-nosound", "-nocdaudio", "-nojoy", "-nomouse", "-dibonly"};
    for (int i = 0; i < 7; i++) EXPECT_STREQ(com_argv[4 + i], safe[i]);
    EXPECT_EQ(COM_CheckParm("-nosound"), 6);
    EXPECT_EQ(com_mpack1, 1);
    EXPECT_EQ(com_mpack2, 1);
    EXPECT_EQ(com_standard, 0);
    // The command line is global state, so the test leaves an empty one behind.
    SetCommandLine({});
}

TEST(Common, CommandLineLimits) {
    // 60 words: 49 kept beside the empty entry 0; -safe among them still adds its seven.
    std::vector<std::string> words;
    for (int i = 0; i < 60; i++) words.push_back(i == 10 ? "-safe" : "w" + std::to_string(i));
    SetCommandLine(words);
    EXPECT_EQ(com_argc, 50 + 7);
    // Word i lands in entry i + 1, so w48 fills entry 49, the last one kept, and w49 is dropped.
    EXPECT_STREQ(com_argv[49], "w48");
    EXPECT_STREQ(com_argv[50], "-stdvid");
    EXPECT_EQ(COM_CheckParm("w49"), 0);

    // The joined text stops at 1023 characters however long the arguments are.
    std::vector<std::string> longs(40, std::string(100, 'x'));
    SetCommandLine(longs);
    EXPECT_EQ(strlen(com_cmdline), 1023u);
    std::vector<std::string> exact = {std::string(1021, 'y')};  // " " + 1021 + " " = 1023
    SetCommandLine(exact);
    EXPECT_EQ(strlen(com_cmdline), 1023u);
    EXPECT_EQ(com_cmdline[1022], ' ');
    SetCommandLine({std::string(1022, 'z')});  // no room left for the closing blank
    EXPECT_EQ(strlen(com_cmdline), 1023u);
    EXPECT_EQ(com_cmdline[1022], 'z');
    SetCommandLine({});
}

TEST(Common, VarArgsRingOfEight) {
    char *first = COM_VarArgs("%d", 1);
    std::vector<char *> results = {first};
    for (int i = 2; i <= 8; i++) results.push_back(COM_VarArgs("%d", i));
    EXPECT_STREQ(first, "1");  // still valid after 7 further calls
    // Each of the eight results has its own buffer, so one call can safely use several of them at
    // a time, but a ninth call overwrites the oldest.
    for (int i = 1; i < 8; i++) EXPECT_NE(results[i], first);
    EXPECT_EQ(COM_VarArgs("x"), first);  // the ninth reuses the first
    std::string big(5000, 'v');
    EXPECT_EQ(strlen(COM_VarArgs("%s", big.c_str())), 1023u);
}

// The list is a ring closed by its head. Inserting before the head appends and inserting after it
// prepends: a, then b behind it, then c in front gives c, a, b.
TEST(Common, Links) {
    link_t head, a, b, c;
    ClearLink(&head);
    InsertLinkBefore(&a, &head);
    InsertLinkBefore(&b, &head);
    InsertLinkAfter(&c, &head);
    std::vector<link_t *> order;
    for (link_t *l = head.next; l != &head; l = l->next) order.push_back(l);
    EXPECT_EQ(order, (std::vector<link_t *>{&c, &a, &b}));
    RemoveLink(&a);
    EXPECT_EQ(c.next, &b);
    EXPECT_EQ(b.prev, &c);
    RemoveLink(&c);
    RemoveLink(&b);
    // With the last link gone the head points at itself in both directions, which is how an empty
    // list looks.
    EXPECT_EQ(head.next, &head);
    EXPECT_EQ(head.prev, &head);
}

}  // namespace
