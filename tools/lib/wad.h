// WAD2 (interface pictures) and WAD3 (textures with their own palettes) files,
// miptex texture lumps and plain picture lumps.
#pragma once
#include <string>
#include <vector>

#include "tools/lib/bytes.h"
#include "tools/lib/palette.h"

namespace content {

constexpr uint8_t kLumpPalette = '@';
constexpr uint8_t kLumpPic = 'B';        // width, height, pixels
constexpr uint8_t kLumpRaw = 'D';        // raw pixels with no header (the character set)
constexpr uint8_t kLumpMiptex3 = 'C';    // texture in a WAD3 file
constexpr uint8_t kLumpMiptex2 = 'D';    // texture in a WAD2 file

struct WadLump {
    std::string name;  // at most 16 characters
    uint8_t type = kLumpPic;
    Bytes data;
};

// Header (magic, lump count, table offset), the lump data in order, then the table of
// 32-byte records (file position, size on disk, size, type, compression 0, two pad
// bytes, name zero-padded to 16). Faults: truncated cuts the file inside the table,
// bad_magic stores the other version's id, count_too_big stores 20000 lumps,
// past_end moves the first lump's position behind the end of the file.
Bytes build_wad2(const std::vector<WadLump>& lumps, Fault fault = Fault::none);
Bytes build_wad3(const std::vector<WadLump>& lumps, Fault fault = Fault::none);

// A picture: width int32, height int32, width x height palette indices.
Bytes make_pic(int width, int height, const Bytes& pixels);

// A miptex: name[16], width, height, four offsets from the miptex start, then the
// four levels (each halving both sides, point-sampled from level 0). With
// own_palette it ends with the 16-bit colour count 256, 256 RGB triples and two pad
// bytes (the WAD3 form). Without pixels (with_pixels false) the offsets are 0 and no
// levels follow: a texture whose pixels live in a WAD3 file. Sides must be
// multiples of 16.
Bytes make_miptex(const std::string& name, int width, int height, const Bytes& level0,
                  const Palette* own_palette, bool with_pixels = true);

}  // namespace content
