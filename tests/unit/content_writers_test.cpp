// The content writers checked against the byte layouts that the engine reads.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "tools/lib/bytes.h"
#include "tools/lib/pak.h"
#include "tools/lib/palette.h"
#include "tools/lib/wad.h"

using namespace content;

namespace {

// Reads a name field of n bytes that is padded with zeros. A name that fills the field has no
// zero; find then returns npos and substr keeps all n characters, as happens with
// sixteen_chars_ab.
std::string fixed_name(const Bytes& b, size_t ofs, size_t n) {
    std::string s(reinterpret_cast<const char*>(&b[ofs]), n);
    return s.substr(0, s.find('\0'));
}

// Brightness in tenths, weighted 3, 6 and 1, so white is 2550. Leaving out the division keeps
// close colours apart in the comparisons.
int luma(const Palette& p, int i) { return p[3 * i] * 3 + p[3 * i + 1] * 6 + p[3 * i + 2]; }

// Each step right adds 1 and each step down adds 3, so a shifted row or a wrong stride changes the
// bytes and shows up in the comparison.
Bytes pattern(int w, int h) {
    Bytes px(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) px[size_t(y) * w + x] = uint8_t((x + 3 * y) & 0xFF);
    return px;
}

}  // namespace

TEST(ContentPalette, RampsFullbrightsAndTransparentIndex) {
    const Palette& p = game_palette();
    ASSERT_EQ(p.size(), 768u);
    EXPECT_EQ(p[0] + p[1] + p[2], 0) << "index 0 is black (the character set background)";
    EXPECT_EQ(p[3 * 255], 159);
    EXPECT_EQ(p[3 * 255 + 1], 91);
    EXPECT_EQ(p[3 * 255 + 2], 83);
    std::set<uint32_t> seen;
    // The three channels are packed into one number, so two indices with the same colour would
    // collapse into one set entry and the count would fall below 256.
    for (int i = 0; i < 256; i++) seen.insert(uint32_t(p[3 * i] << 16 | p[3 * i + 1] << 8 | p[3 * i + 2]));
    EXPECT_EQ(seen.size(), 256u) << "every index has its own colour";
    for (int row = 0; row < 14; row++) {
        const int a = luma(p, row * 16), z = luma(p, row * 16 + 15);
        // The ramps change direction at row 8, so code that shades by moving along a row has to
        // step the other way from there on.
        if (row < 8)
            EXPECT_LT(a, z) << "row " << row << " runs dark to light";
        else
            EXPECT_GT(a, z) << "row " << row << " runs light to dark";
    }
    // Index 255 is left out because it is the transparent colour checked above, not a fullbright.
    for (int i = kFirstFullbright; i < 255; i++) EXPECT_GT(luma(p, i), 600) << "fullbright " << i;
}

TEST(ContentPalette, ColormapShadesAreNearestColours) {
    const Palette& p = game_palette();
    const Bytes map = make_colormap(p);
    ASSERT_EQ(map.size(), 64u * 256u);
    for (int i = 0; i < 256; i++) {
        // A row holds 256 entries, one for each colour, so the map is addressed as row * 256 +
        // colour. Row 32 is the neutral level; lower rows are brighter and higher ones darker.
        EXPECT_EQ(map[32 * 256 + i], i) << "row 32 leaves colour " << i << " unchanged";
        for (int row = 0; row < 64; row++) {
            const int out = map[size_t(row) * 256 + i];
            if (i >= kFirstFullbright)
                ASSERT_EQ(out, i) << "fullbright " << i << " in row " << row;
            else
                ASSERT_LT(out, kFirstFullbright) << "shades never become fullbright";
        }
    }
    // Darker rows are darker: compare the summed brightness of three rows.
    long bright = 0, normal = 0, dark = 0;
    // Fullbrights are left out of the sums: they are the same in all rows and would hide the
    // difference between them.
    for (int i = 0; i < kFirstFullbright; i++) {
        bright += luma(p, map[0 * 256 + i]);
        normal += luma(p, map[32 * 256 + i]);
        dark += luma(p, map[63 * 256 + i]);
    }
    EXPECT_GT(bright, normal);
    EXPECT_GT(normal, dark * 8);
    // A shade is the nearest colour: white at half brightness is a mid grey.
    const int half_white = map[48 * 256 + 15];
    // Row 48 is half of the way from the neutral row 32 to where row 64 would be, hence half
    // brightness. The result must also stay in the first ramp, indices 0 to 15.
    EXPECT_EQ(half_white, nearest_colour(p, 120, 120, 120));
    EXPECT_LT(half_white, 16);
}

TEST(ContentWad, Wad3LumpTableAndMiptexLayout) {
    // A reversed grey ramp that differs from the game palette, so the comparison further down
    // proves that the palette passed in is the one stored.
    Palette own{};
    for (int i = 0; i < 256; i++) own[3 * i] = own[3 * i + 1] = own[3 * i + 2] = uint8_t(255 - i);
    struct Case {
        const char* name;
        int w, h;
    };
    // The third name fills all 16 bytes of the lump table's field. The name inside the picture is
    // cut to 15 characters, because make_miptex gets a shorter name than the table does.
    const Case cases[] = {{"brick", 64, 32}, {"{fence", 16, 16}, {"sixteen_chars_ab", 32, 48}};
    std::vector<WadLump> lumps;
    for (const Case& c : cases)
        lumps.push_back({c.name, kLumpMiptex3, make_miptex(std::string(c.name).substr(0, 15), c.w, c.h, pattern(c.w, c.h), &own)});
    const Bytes wad = build_wad3(lumps);
    ASSERT_EQ(std::memcmp(wad.data(), "WAD3", 4), 0);
    ASSERT_EQ(get_i32(wad, 4), 3);
    const size_t table = get_u32(wad, 8);
    // The table of 32-byte records comes last, so it must end exactly at the end of the file.
    ASSERT_EQ(table + 3 * 32, wad.size());
    for (size_t k = 0; k < 3; k++) {
        SCOPED_TRACE(cases[k].name);
        const size_t rec = table + 32 * k;
        const size_t pos = get_u32(wad, rec), disk = get_u32(wad, rec + 4);
        // The stored size and the unpacked size are equal because the lumps are not compressed;
        // the zero at offset 13 says the same.
        EXPECT_EQ(get_u32(wad, rec + 8), disk);
        EXPECT_EQ(wad[rec + 12], 'C');
        EXPECT_EQ(wad[rec + 13], 0);
        EXPECT_EQ(fixed_name(wad, rec + 16, 16), cases[k].name);
        ASSERT_LE(pos + disk, table);
        const int w = cases[k].w, h = cases[k].h;
        EXPECT_EQ(get_u32(wad, pos + 16), uint32_t(w));
        EXPECT_EQ(get_u32(wad, pos + 20), uint32_t(h));
        // The first level follows a 40-byte header: a 16-byte name, two 4-byte sizes and four
        // 4-byte offsets. For the 64 by 32 picture the offsets are 40, 2088, 2600 and 2728, each
        // level having a quarter of the pixels of the one before.
        uint32_t expect = 40;
        for (int m = 0; m < 4; m++) {
            EXPECT_EQ(get_u32(wad, pos + 24 + 4 * m), expect) << "mip " << m;
            expect += uint32_t((w >> m) * (h >> m));
        }
        // The engine finds the palette at level 0 + w*h*85/64 + 2.
        const size_t level0 = pos + 40;
        // The factor 85/64 is 1 + 1/4 + 1/16 + 1/64, the pixels of all four levels. For 64 by 32
        // that is 2048 * 85 / 64 = 2720, and the 2 skips the colour count stored before the
        // palette.
        const size_t palofs = level0 + (size_t(w) * h * 85 >> 6) + 2;
        EXPECT_EQ(get_u16(wad, palofs - 2), 256);
        ASSERT_LE(palofs + 768, pos + disk);
        EXPECT_EQ(std::memcmp(&wad[palofs], own.data(), 768), 0);
        // Level 0 holds the pixels; level 2 samples every fourth pixel.
        const Bytes px = pattern(w, h);
        EXPECT_EQ(std::memcmp(&wad[level0], px.data(), px.size()), 0);
        const size_t level2 = pos + get_u32(wad, pos + 32);
        // Pixels are picked, not averaged: the second pixel of level 2 is column 4 of the source,
        // and the start of its second row is source row 4.
        EXPECT_EQ(wad[level2 + 1], px[4]);
        EXPECT_EQ(wad[level2 + size_t(w / 4)], px[size_t(4) * w]);
    }
}

TEST(ContentWad, MiptexWithoutPixelsAndBadSizes) {
    // With the last argument false, only the header is written. Offsets of zero tell a reader that
    // the pixels are not in this lump.
    const Bytes m = make_miptex("outside", 64, 64, {}, nullptr, false);
    ASSERT_EQ(m.size(), 40u);
    for (int i = 0; i < 4; i++) EXPECT_EQ(get_u32(m, 24 + 4 * i), 0u);
    // The pixel count is right here, so it is the width of 24 that is refused; 48 passed as a
    // height above, being a multiple of 16.
    EXPECT_THROW(make_miptex("odd", 24, 16, Bytes(24 * 16), nullptr), std::runtime_error);
    EXPECT_THROW(make_miptex("short", 16, 16, Bytes(10), nullptr), std::runtime_error);
    EXPECT_THROW(make_miptex("a_name_of_sixteen", 16, 16, Bytes(256), nullptr), std::runtime_error);
}

TEST(ContentWad, Wad2PicturesAndFaults) {
    const std::vector<WadLump> lumps = {{"DISC", kLumpPic, make_pic(2, 3, Bytes{1, 2, 3, 4, 5, 6})},
                                        {"conchars", kLumpRaw, Bytes(16384, 7)}};
    const Bytes good = build_wad2(lumps);
    ASSERT_EQ(std::memcmp(good.data(), "WAD2", 4), 0);
    const size_t table = get_u32(good, 8);
    EXPECT_EQ(fixed_name(good, table + 16, 16), "DISC") << "names are stored as given";
    EXPECT_EQ(good[table + 12], 'B');
    const size_t pic = get_u32(good, table);
    EXPECT_EQ(get_i32(good, pic), 2);
    EXPECT_EQ(get_i32(good, pic + 4), 3);
    // A picture is two 4-byte sizes followed by its pixels, so this is the last of the six and
    // shows that none were dropped.
    EXPECT_EQ(good[pic + 8 + 5], 6);
    EXPECT_EQ(get_u32(good, table + 32 + 4), 16384u);
    // Both lumps must start on a multiple of four, so that their 32-bit fields can be read in
    // place.
    EXPECT_EQ(get_u32(good, table) % 4, 0u);
    EXPECT_EQ(get_u32(good, table + 32) % 4, 0u);

    struct Case {
        Fault fault;
        const char* what;
    };
    for (const Case& c : {Case{Fault::truncated, "truncated"}, Case{Fault::bad_magic, "bad magic"},
                          Case{Fault::count_too_big, "count"}, Case{Fault::past_end, "past end"}}) {
        SCOPED_TRACE(c.what);
        const Bytes bad = build_wad2(lumps, c.fault);
        switch (c.fault) {
            case Fault::truncated:
                // The two records need 64 bytes after table. A cut between these bounds leaves the
                // header and lumps whole but the table incomplete, so the failure shows up while
                // the table is read.
                EXPECT_LT(bad.size(), table + 64);
                EXPECT_GT(bad.size(), table);
                break;
            // The wrong magic is the other format's valid one, so a reader must compare all four
            // characters, not just the first three.
            case Fault::bad_magic: EXPECT_EQ(std::memcmp(bad.data(), "WAD3", 4), 0); break;
            case Fault::count_too_big: EXPECT_EQ(get_i32(bad, 4), 20000); break;
            case Fault::past_end: EXPECT_GT(get_u32(bad, table), bad.size()); break;
            default: break;
        }
    }
    EXPECT_EQ(std::memcmp(build_wad3(lumps, Fault::bad_magic).data(), "WAD2", 4), 0);
}

TEST(ContentPak, DirectoryAndFaults) {
    const std::vector<PakEntry> entries = {{"gfx/palette.lmp", Bytes(768, 1)},
                                           {"maps/a.bsp", Bytes{9, 8, 7}},
                                           {"empty.txt", {}}};
    const Bytes pak = build_pak(entries);
    ASSERT_EQ(std::memcmp(pak.data(), "PACK", 4), 0);
    const size_t dir = get_u32(pak, 4), len = get_u32(pak, 8);
    // An entry is 64 bytes: a 56-byte name, the position and the length. The empty file still gets
    // an entry, with length 0.
    ASSERT_EQ(len, 3u * 64);
    ASSERT_EQ(dir + len, pak.size());
    for (size_t i = 0; i < 3; i++) {
        const size_t e = dir + 64 * i;
        EXPECT_EQ(fixed_name(pak, e, 56), entries[i].name);
        const size_t pos = get_u32(pak, e + 56), n = get_u32(pak, e + 60);
        ASSERT_EQ(n, entries[i].data.size());
        // File data lies wholly before the directory, and the directory ends the file.
        ASSERT_LE(pos + n, dir);
        EXPECT_TRUE(std::equal(entries[i].data.begin(), entries[i].data.end(), pak.begin() + long(pos)));
    }
    // A directory length of 130 bytes: two entries and a remainder.
    const Bytes slack = build_pak({entries[0], entries[1]}, Fault::none, 2);
    EXPECT_EQ(get_u32(slack, 8), 130u);
    EXPECT_EQ(get_u32(slack, 4) + 130, slack.size());

    EXPECT_EQ(std::memcmp(build_pak(entries, Fault::bad_magic).data(), "KCAP", 4), 0);
    const Bytes many = build_pak(entries, Fault::count_too_big);
    // Only the length in the header is inflated, to at least 2049 * 64 = 131136 bytes; dividing by
    // 64 gives the number of entries that a reader would count.
    EXPECT_EQ(get_u32(many, 8) / 64, 2049u);
    EXPECT_EQ(fixed_name(many, get_u32(many, 4), 56), "gfx/palette.lmp");
    const Bytes past = build_pak(entries, Fault::past_end);
    // The third entry is the one changed, so a reader that checks only the first entries would not
    // notice.
    EXPECT_GT(get_u32(past, get_u32(past, 4) + 2 * 64 + 56), past.size());
    const Bytes cut = build_pak(entries, Fault::truncated);
    // The cut falls inside the directory, so all file data is still there and only the list of
    // entries is incomplete.
    EXPECT_LT(cut.size(), dir + len);
    EXPECT_GT(cut.size(), dir);
    EXPECT_EQ(get_u32(cut, 8), len) << "the header still promises the whole directory";
    // Names of 56 characters do not fit the entry.
    EXPECT_THROW(build_pak({{std::string(56, 'a'), {}}}), std::runtime_error);
}
