/*
 * Writes sampled sound as RIFF WAVE bytes and synthesises the samples themselves. The generators
 * return signed 16-bit mono values, which write_wave narrows and repeats per channel as the format
 * asks. Lengths in the file are not known in advance, so begin_chunk leaves a zero that end_chunk
 * fills in, and the RIFF size is set last. The noise in the generators comes from a seeded integer
 * sequence, so the same arguments repeat the same sound.
 */
#include "tools/lib/wave.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace content {

namespace {

// Hands back in len_at where the length field lies; the same variable has to be passed to
// end_chunk once the body is written.
void begin_chunk(Bytes& b, const char* id, size_t& len_at) {
    put_text(b, id);
    len_at = b.size();
    put_u32(b, 0);
}

// The stored length leaves out the id, the length field itself and the pad byte: a 5-byte body
// stores 5 and then gains one zero. Only the stated length includes extra; the padding follows the
// bytes really written.
void end_chunk(Bytes& b, size_t len_at, uint32_t extra = 0) {
    set_u32(b, len_at, uint32_t(b.size() - len_at - 4) + extra);
    if ((b.size() - len_at - 4) & 1) b.push_back(0);
}

// Clamping comes before rounding so that the conversion to int16_t never sees a value out of its
// range.
int16_t clamp16(double v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return int16_t(std::lround(v));
}

}  // namespace

Bytes write_wave(const std::vector<int16_t>& samples, const WaveFormat& s, Fault fault) {
    if (s.bits != 8 && s.bits != 16) throw std::runtime_error("WAVE samples are 8 or 16 bits");
    if (s.channels < 1) throw std::runtime_error("WAVE needs a channel");
    const int width = s.bits / 8;
    Bytes b;
    put_text(b, fault == Fault::bad_magic ? "RIFX" : "RIFF");
    put_u32(b, 0);
    put_text(b, "WAVE");
    size_t len_at = 0;
    if (s.with_fmt) {
        begin_chunk(b, "fmt ", len_at);
        put_u16(b, uint16_t(s.format_tag));
        put_u16(b, uint16_t(s.channels));
        put_u32(b, uint32_t(s.rate));
        put_u32(b, uint32_t(s.rate * width * s.channels));
        put_u16(b, uint16_t(width * s.channels));
        put_u16(b, uint16_t(s.bits));
        end_chunk(b, len_at);
    }
    if (s.with_data) {
        begin_chunk(b, "data", len_at);
        for (int16_t v : samples)
            for (int c = 0; c < s.channels; c++) {
                // The 8-bit form is unsigned with silence at 128: -32768 becomes 0, 0 becomes 128
                // and 32767 becomes 255.
                if (width == 1)
                    put_u8(b, uint8_t((v >> 8) + 128));
                else
                    put_u16(b, uint16_t(v));
            }
        if (fault == Fault::truncated) {
            // The header keeps the full length; the file ends half way through.
            set_u32(b, len_at, uint32_t(b.size() - len_at - 4));
            b.resize(len_at + 4 + (b.size() - len_at - 4) / 2);
            // Unlike the data length, the RIFF size is made to match the shortened file. Returning
            // here also leaves out the loop chunks.
            set_u32(b, 4, uint32_t(b.size() - 8));
            return b;
        }
        end_chunk(b, len_at, uint32_t(s.data_len_extra));
    }
    if (s.loop_start >= 0) {
        begin_chunk(b, "cue ", len_at);
        put_u32(b, 1);                      // one cue point
        put_u32(b, 1);                      // its id
        put_u32(b, uint32_t(s.loop_start)); // play-order position
        put_text(b, "data");
        put_u32(b, 0);                      // chunk start
        put_u32(b, 0);                      // block start
        put_u32(b, uint32_t(s.loop_start)); // sample offset (chunk offset 32)
        end_chunk(b, len_at);
        if (s.loop_length >= 0) {
            begin_chunk(b, "LIST", len_at);
            put_text(b, "adtl");
            // The label chunk is nested in LIST, so it needs a length position of its own. It must
            // be closed first, because the LIST length covers it.
            size_t ltxt_at = 0;
            begin_chunk(b, "ltxt", ltxt_at);
            put_u32(b, 1);                        // cue id
            put_u32(b, uint32_t(s.loop_length));  // sample length (chunk offset 24)
            put_text(b, "mark");                  // purpose (chunk offset 28)
            put_u16(b, 0);
            put_u16(b, 0);
            put_u16(b, 0);
            put_u16(b, 0);
            end_chunk(b, ltxt_at);
            end_chunk(b, len_at);
        }
    }
    set_u32(b, 4, uint32_t(b.size() - 8));
    return b;
}

std::vector<int16_t> make_tone(int rate, double seconds, double f0, double f1, double volume) {
    const size_t n = size_t(rate * seconds);
    std::vector<int16_t> out(n);
    double phase = 0;
    for (size_t i = 0; i < n; i++) {
        const double t = double(i) / double(n);
        const double f = f0 + (f1 - f0) * t;
        // Adding up the phase step by step keeps the wave continuous while the frequency moves;
        // computing it from the current frequency alone would bend the sweep.
        phase += 2 * M_PI * f / rate;
        // The volume rises over the first 5 ms (about 55 samples at 11025 Hz) to avoid a click,
        // then decays to exp(-3), about 5%, at the end.
        const double attack = std::min(1.0, double(i) / (rate * 0.005));
        const double env = attack * std::exp(-3.0 * t);
        out[i] = clamp16(32767 * volume * env * (0.8 * std::sin(phase) + 0.2 * std::sin(2 * phase)));
    }
    return out;
}

std::vector<int16_t> make_noise(int rate, double seconds, double smooth, uint32_t seed, double volume) {
    const size_t n = size_t(rate * seconds);
    std::vector<double> v(n);
    // The xorshift steps below can never leave a state of zero; adding 1 gives seed 0 a usable
    // start.
    uint32_t x = seed * 2654435761u + 1;
    // The tiny starting peak keeps the division below defined when the samples are all zero.
    double y = 0, peak = 1e-9;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const double white = double(x & 0xFFFF) / 32768.0 - 1.0;
        // A one-pole low-pass: 0 leaves the white noise as it is, and values near 1 let through
        // little but the low frequencies.
        y = smooth * y + (1 - smooth) * white;
        const double t = double(i) / double(n);
        v[i] = y * (1 - t) * (1 - t);
        peak = std::max(peak, std::fabs(v[i]));
    }
    std::vector<int16_t> out(n);
    // Smoothing lowers the level by an amount that depends on its strength, so the result is
    // scaled to put the loudest sample at the requested volume.
    for (size_t i = 0; i < n; i++) out[i] = clamp16(32767 * volume * v[i] / peak);
    return out;
}

std::vector<int16_t> make_hum(int rate, double seconds, double f, uint32_t seed) {
    const size_t n = size_t(rate * seconds);
    std::vector<int16_t> out(n);
    // Whole periods only, so the loop is seamless.
    const double periods = std::max(1.0, std::round(f * double(n) / rate));
    // Setting the low bit keeps the state from being zero. It also means that seeds 2 and 3 give
    // the same noise.
    uint32_t x = seed | 1;
    double y = 0;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        y = 0.97 * y + 0.03 * (double(x & 0xFFFF) / 32768.0 - 1.0);
        // The phase at i = n would be a whole number of turns, the same point as i = 0, and this
        // holds for the third harmonic too. One second at 60.4 Hz is played as 60 periods.
        const double ph = 2 * M_PI * periods * double(i) / double(n);
        out[i] = clamp16(32767 * (0.25 * std::sin(ph) + 0.1 * std::sin(3 * ph) + 0.8 * y));
    }
    return out;
}

}  // namespace content
