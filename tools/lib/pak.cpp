/*
 * Builds a pack file in memory in one pass: header, data of the entries, then the directory, whose
 * offset is patched into the header once known.
 */
#include "tools/lib/pak.h"

#include <cstdio>

namespace content {

Bytes build_pak(const std::vector<PakEntry>& given, Fault fault, int dirlen_extra) {
    std::vector<PakEntry> filler;
    const std::vector<PakEntry>* entries = &given;
    if (fault == Fault::count_too_big) {
        filler = given;
        for (size_t i = filler.size(); i < 2049; i++) {
            char name[32];
            std::snprintf(name, sizeof name, "filler/%04zu.txt", i);
            filler.push_back({name, {}});
        }
        entries = &filler;
    }
    Bytes b;
    put_text(b, fault == Fault::bad_magic ? "KCAP" : "PACK");
    put_u32(b, 0);
    put_u32(b, 0);
    std::vector<uint32_t> pos;
    for (const PakEntry& e : *entries) {
        pos.push_back(uint32_t(b.size()));
        put_bytes(b, e.data);
    }
    const size_t dir = b.size();
    for (size_t i = 0; i < entries->size(); i++) {
        put_name(b, (*entries)[i].name, 56);
        put_u32(b, pos[i]);
        put_u32(b, uint32_t((*entries)[i].data.size()));
    }
    b.insert(b.end(), size_t(dirlen_extra), 0);
    set_u32(b, 4, uint32_t(dir));
    set_u32(b, 8, uint32_t(b.size() - dir));
    // The position field starts 8 bytes before the end of the last entry, and any extra zero bytes
    // lie behind it.
    if (fault == Fault::past_end && !entries->empty()) set_u32(b, b.size() - 8 - dirlen_extra, uint32_t(b.size() + 1000));
    // The header is already patched, so it still claims the whole directory.
    if (fault == Fault::truncated) b.resize(dir + (b.size() - dir) / 2);
    return b;
}

}  // namespace content
