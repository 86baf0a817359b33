// Pack files: "PACK", directory offset, directory length; the file data; then the
// directory of 64-byte entries (name zero-padded to 56, position, length).
#pragma once
#include <string>
#include <vector>

#include "tools/lib/bytes.h"

namespace content {

struct PakEntry {
    std::string name;  // relative path with '/' separators, at most 55 characters
    Bytes data;
};

// dirlen_extra adds that many zero bytes after the directory and counts them in the
// directory length (a length that is not a multiple of 64). Faults: truncated cuts
// the file inside the directory, bad_magic writes "KCAP", count_too_big writes a
// directory of 2049 empty entries, past_end moves the last entry's data position
// behind the end of the file.
Bytes build_pak(const std::vector<PakEntry>& entries, Fault fault = Fault::none,
                int dirlen_extra = 0);

}  // namespace content
