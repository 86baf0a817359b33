/*
 * Assembles WAD archives and the picture and texture lumps stored in them, as byte vectors in
 * memory. Both public archive builders go through build_wad and differ only in which magic they
 * write and which one they swap in for the bad_magic fault. The lump makers stand apart from it: a
 * caller puts their result into the data of a WadLump and then passes the list on. Input that
 * breaks a size or name rule throws std::runtime_error instead of giving a partial result.
 */
#include "tools/lib/wad.h"

#include <cstring>
#include <stdexcept>

namespace content {

namespace {

Bytes build_wad(const char* magic, const char* other_magic, const std::vector<WadLump>& lumps,
                Fault fault) {
    Bytes b;
    put_text(b, fault == Fault::bad_magic ? other_magic : magic);
    put_i32(b, fault == Fault::count_too_big ? 20000 : int32_t(lumps.size()));
    put_i32(b, 0);  // table offset, set below
    std::vector<uint32_t> pos;
    // The header takes 12 bytes, so the first lump starts there. Padding to 4 keeps the next lump
    // and the table aligned: a 5-byte lump ends at 17 and the next starts at 20. The padding is
    // not counted in the size stored in the table.
    for (const WadLump& l : lumps) {
        pos.push_back(uint32_t(b.size()));
        put_bytes(b, l.data);
        while (b.size() % 4) b.push_back(0);
    }
    const size_t table = b.size();
    set_u32(b, 8, uint32_t(table));
    for (size_t i = 0; i < lumps.size(); i++) {
        const WadLump& l = lumps[i];
        if (l.name.empty() || l.name.size() > 16) throw std::runtime_error("bad lump name: " + l.name);
        put_u32(b, pos[i]);
        put_u32(b, uint32_t(l.data.size()));
        put_u32(b, uint32_t(l.data.size()));
        put_u8(b, l.type);
        put_u8(b, 0);
        put_u16(b, 0);
        put_bytes(b, l.name.data(), l.name.size());
        // A 16-character name fills the field with no terminating zero.
        b.insert(b.end(), 16 - l.name.size(), 0);
    }
    // The table's first four bytes are the first record's position, so only that field changes.
    if (fault == Fault::past_end && !lumps.empty()) set_u32(b, table, uint32_t(b.size() + 4096));
    // The extra 5 makes the cut fall inside a record: with two lumps the table is 64 bytes and 37
    // are kept.
    if (fault == Fault::truncated) b.resize(table + (b.size() - table) / 2 + 5);
    return b;
}

}  // namespace

Bytes build_wad2(const std::vector<WadLump>& lumps, Fault fault) {
    return build_wad("WAD2", "WAD3", lumps, fault);
}

Bytes build_wad3(const std::vector<WadLump>& lumps, Fault fault) {
    return build_wad("WAD3", "WAD2", lumps, fault);
}

Bytes make_pic(int width, int height, const Bytes& pixels) {
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height))
        throw std::runtime_error("picture pixels do not match its size");
    Bytes b;
    put_i32(b, width);
    put_i32(b, height);
    put_bytes(b, pixels);
    return b;
}

Bytes make_miptex(const std::string& name, int width, int height, const Bytes& level0,
                  const Palette* own_palette, bool with_pixels) {
    if (width <= 0 || height <= 0 || width % 16 || height % 16)
        throw std::runtime_error("miptex sides must be multiples of 16: " + name);
    if (with_pixels && level0.size() != size_t(width) * size_t(height))
        throw std::runtime_error("miptex pixels do not match its size: " + name);
    Bytes b;
    put_name(b, name, 16);
    put_u32(b, uint32_t(width));
    put_u32(b, uint32_t(height));
    uint32_t ofs = 40;
    for (int m = 0; m < 4; m++) {
        // The header is 40 bytes (16 + 4 + 4 + 4 * 4). For 64 x 64 the offsets are 40, 4136, 5160
        // and 5416.
        put_u32(b, with_pixels ? ofs : 0);
        ofs += uint32_t((width >> m) * (height >> m));
    }
    // Without pixels the palette is left out too, even when one is passed.
    if (!with_pixels) return b;
    // Sides divisible by 16 stay whole after the largest shift, 3. Texel (1, 0) of level 2 copies
    // texel (4, 0) of level 0.
    for (int m = 0; m < 4; m++) {
        const int w = width >> m, h = height >> m;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) b.push_back(level0[size_t(y << m) * width + (x << m)]);
    }
    if (own_palette) {
        put_u16(b, 256);
        put_bytes(b, own_palette->data(), own_palette->size());
        put_u16(b, 0);
    }
    return b;
}

}  // namespace content
