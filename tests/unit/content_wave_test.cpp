// The WAVE writer against a chunk walker written from the format rules and, when
// installed, sox.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tools/lib/bytes.h"
#include "tools/lib/wave.h"
#include "tests/support/content_readers.h"

using namespace content;
using content_check::parse_wave;
using content_check::WaveInfo;

namespace {

bool have_sox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

// Asks sox for a single header property, chosen by flag, and strips the line end so that the text
// can be compared directly. The result is empty when sox cannot be started or prints nothing,
// which fails the comparison.
std::string sox_info(const std::string& path, const char* flag) {
    const std::string cmd = std::string("sox --i ") + flag + " '" + path + "' 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (f && fgets(buf, sizeof buf, f)) out += buf;
    if (f) pclose(f);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace

TEST(ContentWave, FormatsAndLoopsAsTheParserReadsThem) {
    struct Case {
        const char* name;
        int rate, bits, loop, len;
    };
    // A loop of -1 means no loop, and a len of -1 means a loop start without a stored length. The
    // last case starts at 0, so a start of zero must be told apart from having no loop.
    const Case cases[] = {{"8bit_11k", 11025, 8, -1, -1},        {"16bit_11k", 11025, 16, -1, -1},
                          {"8bit_22k", 22050, 8, -1, -1},        {"16bit_22k", 22050, 16, -1, -1},
                          {"cue_only", 11025, 8, 300, -1},       {"cue_and_mark", 22050, 16, 100, 900},
                          {"mark_to_the_end", 11025, 16, 0, 1001}};
    const std::vector<int16_t> samples = make_tone(11025, 0.0908, 500, 700);  // 1001 samples: odd byte count at 8 bits
    ASSERT_EQ(samples.size(), 1001u);
    const std::string dir = std::filesystem::temp_directory_path().string() + "/content_wave_" + std::to_string(getpid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveFormat s;
        s.rate = c.rate;
        s.bits = c.bits;
        s.loop_start = c.loop;
        s.loop_length = c.len;
        const Bytes f = write_wave(samples, s);
        // The length field does not count the 8 bytes of the RIFF tag and the field itself.
        EXPECT_EQ(get_u32(f, 4), f.size() - 8) << "the RIFF length covers the file";
        const WaveInfo p = parse_wave(f);
        ASSERT_EQ(p.error, "");
        EXPECT_EQ(p.rate, c.rate);
        EXPECT_EQ(p.width, c.bits / 8);
        EXPECT_EQ(p.channels, 1);
        EXPECT_EQ(p.loopstart, c.loop);
        // With a loop length the parser reports the loop's end as the sample count: 100 + 900 =
        // 1000, one short of the 1001 samples stored. Without a length it reports them all.
        EXPECT_EQ(p.samples, c.len >= 0 ? c.loop + c.len : 1001);
        ASSERT_LE(p.dataofs + p.data_bytes, f.size());
        // The samples: 16-bit values little-endian, 8-bit ones as the top byte + 128.
        for (size_t i = 0; i < samples.size(); i += 97) {
            if (c.bits == 16)
                ASSERT_EQ(int16_t(get_u16(f, p.dataofs + 2 * i)), samples[i]);
            else
                ASSERT_EQ(f[p.dataofs + i], uint8_t((samples[i] >> 8) + 128));
        }
        if (have_sox()) {
            const std::string path = dir + "/" + c.name + ".wav";
            write_file(path, f);
            EXPECT_EQ(sox_info(path, "-r"), std::to_string(c.rate));
            EXPECT_EQ(sox_info(path, "-b"), std::to_string(c.bits));
            // sox counts the stored samples, so the answer is 1001 in the looped cases too.
            EXPECT_EQ(sox_info(path, "-s"), "1001");
            EXPECT_EQ(sox_info(path, "-c"), "1");
        }
    }
    // Removing a directory that does not exist is not an error, so this also holds when sox is
    // absent and no file was written.
    std::filesystem::remove_all(dir);
}

TEST(ContentWave, BadFilesGiveTheParserItsFailures) {
    const std::vector<int16_t> samples = make_tone(11025, 0.05, 440, 440);
    // Builds a format that differs from the default in just the fields the given function changes,
    // so that each table row can be a single expression.
    auto format = [](auto change) {
        WaveFormat s;
        change(s);
        return s;
    };
    struct Case {
        const char* name;
        WaveFormat format;
        Fault fault;
        const char* error;
    };
    const Case cases[] = {
        {"not riff", WaveFormat{}, Fault::bad_magic, "Missing RIFF/WAVE chunks"},
        {"no fmt", format([](WaveFormat& s) { s.with_fmt = false; }), Fault::none, "Missing fmt chunk"},
        {"not pcm", format([](WaveFormat& s) { s.format_tag = 3; }), Fault::none, "Microsoft PCM format only"},
        {"no data", format([](WaveFormat& s) { s.with_data = false; }), Fault::none, "Missing data chunk"},
        {"loop past data", format([](WaveFormat& s) { s.loop_start = 10; s.loop_length = 100000; }), Fault::none, "bad loop length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The error texts are compared exactly, so rewording one in the parser means changing this
        // table as well.
        EXPECT_EQ(parse_wave(write_wave(samples, c.format, c.fault)).error, c.error);
    }
    // Files that parse but that a careful loader must check.
    const WaveInfo stereo = parse_wave(write_wave(samples, format([](WaveFormat& s) { s.channels = 2; })));
    EXPECT_EQ(stereo.channels, 2);
    // The length in the data chunk is raised by 5000 while the samples stay the same, so the sum
    // below points beyond the file.
    const Bytes past = write_wave(samples, format([](WaveFormat& s) { s.data_len_extra = 5000; }));
    const WaveInfo pp = parse_wave(past);
    EXPECT_GT(pp.dataofs + pp.data_bytes, past.size()) << "the data chunk claims bytes past the end";
    const Bytes cut = write_wave(samples, WaveFormat{}, Fault::truncated);
    const WaveInfo pc = parse_wave(cut);
    // The parser accepts a cut file: it reports what the chunk header claims, and comparing
    // dataofs + data_bytes with the file size is left to its caller.
    EXPECT_EQ(pc.error, "");
    EXPECT_GT(pc.dataofs + pc.data_bytes, cut.size());
    EXPECT_THROW(write_wave(samples, format([](WaveFormat& s) { s.bits = 12; })), std::runtime_error);
}
