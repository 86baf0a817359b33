// Stand-ins for the shared palette and WAD writer (see mm_standin.h).
#include "mkmap/mm_standin.h"

#include "mkmap/mm_internal.h"

#include <cmath>

namespace mkmap {

// Builds a 256-colour palette and packs lumps into a WAD3 file in memory. The palette is filled on
// the first call and kept in a static buffer, so callers share one pointer and must not free it;
// the WAD writer does not use it.
const uint8_t* standin_palette() {
    static uint8_t pal[768];
    static bool made = false;
    if (!made) {
        // Fourteen ramps of sixteen shades, then the fullbright colours.
        static const int base[14][3] = {{255, 255, 255}, {160, 110, 60}, {130, 160, 230}, {90, 170, 70},
                                        {220, 60, 50},   {240, 140, 40}, {230, 200, 60},  {230, 170, 140},
                                        {150, 90, 200},  {230, 110, 180}, {200, 180, 140}, {80, 190, 170},
                                        {250, 240, 120}, {60, 80, 220}};
        // Shade i is (i + 1) / 16 of the base: 160 starts at 10 and ends at 160.
        for (int r = 0; r < 14; ++r)
            for (int i = 0; i < 16; ++i)
                for (int k = 0; k < 3; ++k) pal[3 * (r * 16 + i) + k] = (uint8_t)(base[r][k] * (i + 1) / 16);
        for (int i = 224; i < 255; ++i) {
            double f = (i - 224) / 30.0;
            pal[3 * i] = 255;
            pal[3 * i + 1] = (uint8_t)(120 + 135 * f);
            pal[3 * i + 2] = (uint8_t)(40 + 100 * f);
        }
        pal[765] = 159, pal[766] = 91, pal[767] = 83;
        made = true;
    }
    return pal;
}

std::vector<uint8_t> standin_wad3(const std::vector<StandinLump>& lumps) {
    std::vector<uint8_t> b = {'W', 'A', 'D', '3'};
    put_i32(b, (int32_t)lumps.size());
    // The directory offset is known only after the lumps, so set_u32 fills it in at byte 8.
    put_i32(b, 0);
    std::vector<uint32_t> pos;
    for (const auto& l : lumps) {
        while (b.size() % 4) b.push_back(0);
        pos.push_back((uint32_t)b.size());
        b.insert(b.end(), l.data.begin(), l.data.end());
    }
    while (b.size() % 4) b.push_back(0);
    set_u32(b, 8, (uint32_t)b.size());
    for (size_t i = 0; i < lumps.size(); ++i) {
        put_u32(b, pos[i]);
        put_u32(b, (uint32_t)lumps[i].data.size());
        // Stored and unpacked size are equal, as the compression byte below is 0.
        put_u32(b, (uint32_t)lumps[i].data.size());
        b.push_back(lumps[i].type);
        b.push_back(0);
        b.push_back(0);
        b.push_back(0);
        // Short names are padded with zeros; one of 16 characters or more has no terminator.
        for (int k = 0; k < 16; ++k) b.push_back(k < (int)lumps[i].name.size() ? (uint8_t)lumps[i].name[k] : 0);
    }
    return b;
}

}  // namespace mkmap
