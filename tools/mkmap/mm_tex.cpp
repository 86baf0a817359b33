// Generated textures: patterns, miptex records of both versions and the
// WAD3 file of a version 30 map.
#include "mkmap/mm_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "tools/lib/palette.h"
#include "tools/lib/wad.h"

namespace mkmap {

// Paints textures by rule and packs them for a map or a WAD3 file. make_texture first gives every
// pixel a mix value between two colours, or -1 for transparent, and then turns these into palette
// indexes: into a palette of its own for version 30, into the game palette otherwise. Pattern and
// colours come from the declaration or, failing that, from the name. All noise is hashed from the
// name and position, so the same input gives the same pixels on every run. The miptex functions
// wrap an image as a record, which texture_lump or a WAD3 file then collects.
const uint8_t* game_palette() { return content::game_palette().data(); }

namespace {

// FNV-1a in 32 bits, relying on unsigned wrap-around. Reading the characters as unsigned keeps the
// result the same whether or not char is signed.
uint32_t hash_name(const std::string& s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// A hash of seed and position with no stored state. The low 16 bits are scaled to 0..1, both ends
// included.
double noise(uint32_t seed, int x, int y) {
    uint32_t h = seed ^ ((uint32_t)x * 374761393u) ^ ((uint32_t)y * 668265263u);
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xffff) / 65535.0;
}

// Smooth noise of a given cell size, tiling over the texture size.
double smooth(uint32_t seed, int x, int y, int cell, int w, int h) {
    // The number of grid points before the noise repeats. Width 64 with cell 16 gives 4, so point
    // 4 reads point 0 again and the right edge blends into the left. A cell larger than the
    // texture still needs one point, or the modulo below would divide by zero.
    int cx = w / cell, cy = h / cell;
    if (cx < 1) cx = 1;
    if (cy < 1) cy = 1;
    double fx = (double)x / cell, fy = (double)y / cell;
    int x0 = (int)fx, y0 = (int)fy;
    double ax = fx - x0, ay = fy - y0;
    auto at = [&](int i, int j) { return noise(seed, ((i % cx) + cx) % cx, ((j % cy) + cy) % cy); };
    // Blends the four surrounding grid points along x, then y, so the result stays within 0..1.
    double a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * ax;
    double b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * ax;
    return a + (b - a) * ay;
}

// The first match wins, so the prefixes go before the words: "{wall" gets holes, not brick. Case
// is ignored.
std::string default_pattern(const std::string& name) {
    std::string n = name;
    for (auto& c : n) c = (char)std::tolower((unsigned char)c);
    if (n.compare(0, 3, "sky") == 0) return "sky";
    if (!n.empty() && (n[0] == '*' || n[0] == '!')) return "noise";
    if (!n.empty() && n[0] == '{') return "holes";
    if (n.find("floor") != std::string::npos) return "checker";
    if (n.find("wall") != std::string::npos || n.find("brick") != std::string::npos) return "brick";
    if (n.find("door") != std::string::npos) return "stripes";
    return "grid";
}

void default_colours(const std::string& name, std::array<uint8_t, 3>& c1, std::array<uint8_t, 3>& c2) {
    std::string n = name;
    for (auto& c : n) c = (char)std::tolower((unsigned char)c);
    // Lava and slime are looked for before the liquid prefix, or "*lava1" would come out in the
    // blue of water.
    if (n.find("lava") != std::string::npos) {
        c1 = {120, 20, 0};
        c2 = {255, 170, 40};
    } else if (n.find("slime") != std::string::npos) {
        c1 = {20, 70, 10};
        c2 = {120, 220, 60};
    } else if (!n.empty() && (n[0] == '*' || n[0] == '!')) {
        c1 = {10, 30, 90};
        c2 = {80, 140, 220};
    } else if (n.compare(0, 3, "sky") == 0) {
        c1 = {30, 50, 140};
        c2 = {200, 210, 240};
    } else {
        uint32_t h = hash_name(n);
        // The first colour lies in 40 to 103 and the second in 140 to 240 per channel, so the
        // second is the brighter one for any hash.
        c1 = {(uint8_t)(40 + (h & 63)), (uint8_t)(40 + ((h >> 6) & 63)), (uint8_t)(40 + ((h >> 12) & 63))};
        c2 = {(uint8_t)(140 + ((h >> 18) & 100)), (uint8_t)(140 + ((h >> 8) & 100)), (uint8_t)(140 + ((h >> 2) & 100))};
    }
}

// Mix value 0..1 of a pixel, or -1 for a transparent pixel.
double pattern_mix(const std::string& pat, uint32_t seed, int x, int y, int w, int h) {
    // At most 0.12, and the bases below are chosen low enough that no pattern here passes 1:
    // "noise" peaks at 0.1 + 0.75 + 0.12 = 0.97.
    double n = noise(seed, x, y) * 0.12;
    if (pat == "solid") return 0.45 + n;
    if (pat == "checker") {
        int s = std::max(8, w / 4);
        return (((x / s) + (y / s)) & 1) ? 0.75 + n : 0.2 + n;
    }
    if (pat == "brick") {
        int bh = std::max(8, h / 4), bw = std::max(16, w / 2);
        int row = y / bh;
        // Odd rows are shifted by half a brick. At 64 by 64 a brick is 32 by 16, so the shift is
        // 16.
        int xs = (x + (row & 1) * bw / 2) % bw;
        if (y % bh == 0 || xs == 0) return 0.95;
        return 0.15 + 0.3 * smooth(seed, x, y, 8, w, h) + n;
    }
    if (pat == "stripes") return ((x / 8) & 1) ? 0.8 + n : 0.3 + n;
    if (pat == "noise") return 0.1 + 0.75 * smooth(seed, x, y, 16, w, h) + n;
    if (pat == "holes") {
        // An 8 by 8 hole, pixels 4 to 11, in the middle of each 16 by 16 tile.
        if ((x % 16) >= 4 && (x % 16) < 12 && (y % 16) >= 4 && (y % 16) < 12) return -1;
        return 0.35 + n;
    }
    // grid
    if (x % 16 == 0 || y % 16 == 0) return 0.95;
    // Unknown pattern names end up here as well.
    return 0.25 + n;
}

}  // namespace

// decl may be null, in which case size, pattern and colours all follow from the name.
TexImage make_texture(const TextureDesc* decl, const std::string& name, int version) {
    TexImage t;
    t.name = name;
    bool sky = name.size() >= 3 && std::tolower((unsigned char)name[0]) == 's' &&
               std::tolower((unsigned char)name[1]) == 'k' && std::tolower((unsigned char)name[2]) == 'y';
    t.width = decl ? decl->width : (sky ? 256 : 64);
    t.height = decl ? decl->height : (sky ? 128 : 64);
    std::string pat = decl && !decl->pattern.empty() ? decl->pattern : default_pattern(name);
    std::array<uint8_t, 3> c1, c2;
    default_colours(name, c1, c2);
    if (decl && !decl->colours.empty()) {
        c1 = decl->colours[0];
        // A single declared colour is paired with a lighter one, doubled plus 30 and capped: 90
        // gives 210, 120 gives 255.
        c2 = decl->colours.size() > 1 ? decl->colours[1]
                                      : std::array<uint8_t, 3>{(uint8_t)std::min(255, c1[0] * 2 + 30),
                                                               (uint8_t)std::min(255, c1[1] * 2 + 30),
                                                               (uint8_t)std::min(255, c1[2] * 2 + 30)};
    }
    // Taken from the name as written, while the default colours ignore case: "Wall1" and "wall1"
    // share colours but not noise.
    uint32_t seed = hash_name(name);
    const int w = t.width, h = t.height;
    t.pixels.assign((size_t)w * h, 0);
    std::vector<double> mix((size_t)w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double m;
            if (pat == "sky") {
                // The left half is the front layer and the right half the back. Passing w / 2
                // makes the clouds wrap at the edge of their own half. A cloud can reach 0.6 +
                // 0.45 = 1.05, which is why both conversions below cap the value.
                if (x < w / 2) {  // front layer: clouds over transparent index 0
                    double c = smooth(seed, x, y, 16, w / 2, h);
                    m = c > 0.55 ? 0.6 + (c - 0.55) : -1;
                } else {
                    m = 0.1 + 0.5 * (double)y / h + 0.1 * smooth(seed + 1, x, y, 32, w, h);
                }
            } else {
                m = pattern_mix(pat, seed, x, y, w, h);
            }
            mix[(size_t)y * w + x] = m;
        }
    if (version == 30) {
        t.palette.assign(768, 0);
        // Entries 0 to 254 run evenly from the first colour to the second. Entry 255 is kept for
        // the transparent pixels of "{" textures, so the pixel index is capped at 254.
        for (int i = 0; i < 255; ++i) {
            double f = i / 254.0;
            for (int k = 0; k < 3; ++k) t.palette[3 * i + k] = (uint8_t)std::lround(c1[k] + (c2[k] - c1[k]) * f);
        }
        t.palette[765] = 0, t.palette[766] = 0, t.palette[767] = 255;
        bool alpha = !name.empty() && name[0] == '{';
        for (size_t i = 0; i < mix.size(); ++i) {
            double m = mix[i];
            if (m < 0) t.pixels[i] = alpha ? 255 : 0;
            else t.pixels[i] = (uint8_t)std::min(254L, std::max(0L, std::lround(m * 254)));
        }
        return t;
    }
    const content::Palette& pal = content::game_palette();
    std::map<int, uint8_t> cache;
    for (size_t i = 0; i < mix.size(); ++i) {
        double m = mix[i];
        if (m < 0) {
            t.pixels[i] = sky ? 0 : 255;
            continue;
        }
        // Rounding to 64 steps limits the palette searches to 64 per texture, however large it is.
        int key = (int)std::lround(std::min(1.0, m) * 63);
        auto it = cache.find(key);
        if (it == cache.end()) {
            double f = key / 63.0;
            int r = (int)(c1[0] + (c2[0] - c1[0]) * f), g = (int)(c1[1] + (c2[1] - c1[1]) * f),
                b = (int)(c1[2] + (c2[2] - c1[2]) * f);
            // Index 0 stays free for the transparent part of the sky.
            int index = content::nearest_colour(pal, r, g, b);
            it = cache.emplace(key, (uint8_t)(index == 0 ? 1 : index)).first;
        }
        t.pixels[i] = it->second;
    }
    // Runs after the colour mapping so that the bright spots overwrite it: a 4 by 4 square in each
    // 16 by 16 tile. The modulo keeps the indexes within 224 to 254, clear of 255.
    if (decl && decl->fullbright)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x % 16) >= 6 && (x % 16) < 10 && (y % 16) >= 6 && (y % 16) < 10)
                    t.pixels[(size_t)y * w + x] = (uint8_t)(224 + ((x / 16 + y / 16) % 31));
    return t;
}

std::vector<uint8_t> miptex_v29(const TexImage& t) {
    return content::make_miptex(t.name, t.width, t.height, t.pixels, nullptr);
}

// t must come from make_texture with version 30, as other versions leave its palette empty.
std::vector<uint8_t> miptex_v30(const TexImage& t, bool with_pixels) {
    content::Palette pal;
    std::copy(t.palette.begin(), t.palette.end(), pal.begin());
    return content::make_miptex(t.name, t.width, t.height, t.pixels, &pal, with_pixels);
}

// A count, a table of offsets from the start of the lump, then the records, each aligned to 4
// bytes. The table is reserved with zeros and filled in as records are placed; with two records
// the first lies at 4 + 8 = 12.
std::vector<uint8_t> texture_lump(const std::vector<std::vector<uint8_t>>& miptex) {
    std::vector<uint8_t> b;
    put_i32(b, (int32_t)miptex.size());
    size_t table = b.size();
    for (size_t i = 0; i < miptex.size(); ++i) put_i32(b, 0);
    for (size_t i = 0; i < miptex.size(); ++i) {
        while (b.size() % 4) b.push_back(0);
        set_u32(b, table + 4 * i, (uint32_t)b.size());
        b.insert(b.end(), miptex[i].begin(), miptex[i].end());
    }
    return b;
}

// Pixels are always included here, and the lumps keep the order of the textures.
std::vector<uint8_t> wad3_file(const std::vector<TexImage>& textures) {
    std::vector<content::WadLump> lumps;
    for (const auto& t : textures) {
        content::WadLump l;
        l.name = t.name;
        l.type = content::kLumpMiptex3;
        l.data = miptex_v30(t, true);
        lumps.push_back(l);
    }
    return content::build_wad3(lumps);
}

}  // namespace mkmap
