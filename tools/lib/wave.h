// RIFF WAVE sound files and the generated tones and noises of the game.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/lib/bytes.h"

namespace content {

struct WaveFormat {
    int rate = 11025;
    int bits = 8;        // 8 (unsigned samples) or 16 (signed little-endian)
    int channels = 1;    // samples are repeated into every channel
    int loop_start = -1; // >= 0 adds a "cue " chunk with this sample offset
    int loop_length = -1;  // >= 0 (with a loop start) adds a LIST/adtl chunk with a "ltxt" "mark" label
    int format_tag = 1;  // 1 is PCM
    bool with_fmt = true;
    bool with_data = true;
    int data_len_extra = 0;  // added to the data chunk's stated length (past the end when > 0)
};

// Chunks in the order "fmt ", "data", "cue ", "LIST", each padded to even length.
// The samples are 16-bit values; 8-bit files keep their top byte (+128).
// Faults: bad_magic writes "RIFX"/"WAVE", truncated cuts the data chunk short.
Bytes write_wave(const std::vector<int16_t>& samples, const WaveFormat& format, Fault fault = Fault::none);

// Generated sounds: a tone sweeping from f0 to f1 Hz with a decaying envelope, and
// a burst of noise (low-passed by `smooth`, 0..0.99) that dies away. `seed` makes
// each noise its own.
std::vector<int16_t> make_tone(int rate, double seconds, double f0, double f1, double volume = 0.6);
std::vector<int16_t> make_noise(int rate, double seconds, double smooth, uint32_t seed,
                                double volume = 0.6);
// A steady sound for looping: no fade, so its end joins its start without a click.
std::vector<int16_t> make_hum(int rate, double seconds, double f, uint32_t seed);

}  // namespace content
