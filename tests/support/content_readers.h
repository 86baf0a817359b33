// Test-side readers of the generated content, written from the format rules
// (independent of the writers in tools/lib).
#pragma once
#include <cstdint>
#include <string>

#include "tools/lib/bytes.h"

namespace content_check {

// A RIFF WAVE file as the engine's parser reads it.
struct WaveInfo {
    std::string error;  // empty when the file parses; else the parser's complaint
    int rate = 0, width = 0, channels = 0, format = 0;
    int loopstart = -1;
    int samples = 0;
    size_t dataofs = 0;
    uint32_t data_bytes = 0;
};
WaveInfo parse_wave(const content::Bytes& b);

// Runs a shell command and returns its standard output; empty when it fails.
std::string run_output(const std::string& cmd);
bool have_program(const char* name);

}  // namespace content_check
