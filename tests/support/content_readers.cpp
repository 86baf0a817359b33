/*
 * Checks RIFF WAVE bytes by walking their chunks, and asks the shell about outside programs. The
 * parser leans on a small walker that remembers the chunk it found last, so each field is read
 * relative to that position and the order of the searches matters. The first problem found ends up
 * as text in the result, not as an exception.
 */
#include "tests/support/content_readers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace content_check {

using content::Bytes;
using content::get_i32;
using content::get_u16;
using content::get_u32;

namespace {

// Chunks: id, length, data padded to even. "cue " and "data" are searched from the
// first sub-chunk; "LIST" onward from the chunk after "cue ".
struct Walker {
    const Bytes& b;
    size_t first, next = 0, last = 0;
    // On success last is the chunk's header, so its body starts at last + 8, and next is the chunk
    // after it. A failed search leaves both as they were.
    bool find(const char* id, bool from_start) {
        size_t pos = from_start ? first : next;
        while (pos + 8 <= b.size()) {
            const int32_t len = get_i32(b, pos + 4);
            if (len < 0) return false;
            const size_t here = pos;
            // Odd lengths are rounded up: a length of 5 moves pos by 8 + 6 = 14.
            pos = pos + 8 + ((size_t(len) + 1) & ~size_t(1));
            if (std::memcmp(&b[here], id, 4) == 0) {
                last = here;
                next = pos;
                return true;
            }
        }
        return false;
    }
};

}  // namespace

WaveInfo parse_wave(const Bytes& b) {
    WaveInfo p;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(&b[8], "WAVE", 4) != 0) {
        p.error = "Missing RIFF/WAVE chunks";
        return p;
    }
    Walker w{b, 12};
    if (!w.find("fmt ", true)) {
        p.error = "Missing fmt chunk";
        return p;
    }
    p.format = get_u16(b, w.last + 8);
    p.channels = get_u16(b, w.last + 10);
    p.rate = int(get_u32(b, w.last + 12));
    p.width = get_u16(b, w.last + 22) / 8;
    if (p.format != 1) {
        p.error = "Microsoft PCM format only";
        return p;
    }
    int loop_len = -1;
    if (w.find("cue ", true)) {
        p.loopstart = get_i32(b, w.last + 32);
        // The search resumes after "cue ", so a LIST placed before it is not considered. Only a
        // "mark" entry supplies a loop length; otherwise loop_len stays -1 and the data size
        // decides the sample count.
        if (w.find("LIST", false) && std::memcmp(&b[w.last + 28], "mark", 4) == 0) loop_len = get_i32(b, w.last + 24);
    }
    if (!w.find("data", true)) {
        p.error = "Missing data chunk";
        return p;
    }
    p.data_bytes = get_u32(b, w.last + 4);
    p.dataofs = w.last + 8;
    const int in_data = int(p.data_bytes / uint32_t(p.width));
    if (loop_len >= 0) {
        // The loop's end replaces the data size as the length: start 1000 and length 500 give 1500
        // samples, and data holding fewer is an error.
        p.samples = p.loopstart + loop_len;
        if (in_data < p.samples) p.error = "bad loop length";
    } else {
        p.samples = in_data;
    }
    return p;
}

std::string run_output(const std::string& cmd) {
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return "";
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

bool have_program(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace content_check
