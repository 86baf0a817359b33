// contactsheet ZV1 OUT.png: one PNG showing every picture of a generated game
// folder (the lumps of gfx.wad, the character set, and every .lmp picture, loose or
// in pak0.pak), each labelled with its name, for checking the art at a glance.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/lib/bytes.h"
#include "tools/lib/charset.h"
#include "tools/lib/image.h"
#include "tools/lib/palette.h"

using namespace content;

namespace {

// A decoded picture: px holds w * h palette indices, row by row, and name becomes its label.
struct Pic {
    std::string name;
    int w, h;
    Bytes px;
};

// Reads a picture stored as two 32-bit sizes followed by its pixels. The caller must make sure
// that ofs + len lies within b, since just len is checked here. On false, out is unchanged; the
// callers ignore the result, so a bad picture is simply left off the sheet.
bool read_pic(const std::string& name, const Bytes& b, size_t ofs, size_t len, std::vector<Pic>& out) {
    if (len < 8) return false;
    const int32_t w = get_i32(b, ofs), h = get_i32(b, ofs + 4);
    // A 64 by 64 picture needs a len of at least 4104; bytes beyond that are ignored.
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || size_t(w) * size_t(h) + 8 > len) return false;
    out.push_back({name, w, h, Bytes(b.begin() + long(ofs + 8), b.begin() + long(ofs + 8 + size_t(w) * h))});
    return true;
}

void read_wad(const std::string& path, std::vector<Pic>& out) {
    const Bytes b = read_file(path);
    if (b.size() < 12 || std::memcmp(b.data(), "WAD2", 4) != 0) throw std::runtime_error(path + " is not a WAD2 file");
    const int32_t n = get_i32(b, 4);
    const uint32_t table = get_u32(b, 8);
    for (int32_t i = 0; i < n; i++) {
        const size_t rec = table + 32 * size_t(i);
        // Later records lie further on, so a table cut short ends the loop, while a lump that runs
        // past the file is skipped on its own.
        if (rec + 32 > b.size()) break;
        const uint32_t pos = get_u32(b, rec), size = get_u32(b, rec + 4);
        // A name may fill all 16 bytes without a terminator; the 17th byte stays zero and ends it.
        char name[17] = {};
        std::memcpy(name, &b[rec + 16], 16);
        if (size_t(pos) + size > b.size()) continue;
        // Type 'B' lumps carry a size header. The character set is raw pixels, 128 * 128 = 16384
        // bytes, so its size is supplied here instead.
        if (b[rec + 12] == 'B')
            read_pic(name, b, pos, size, out);
        else if (std::strcmp(name, "conchars") == 0 && size == 16384)
            out.push_back({name, 128, 128, Bytes(b.begin() + pos, b.begin() + pos + 16384)});
    }
}

void read_pak(const std::string& path, std::vector<Pic>& out) {
    const Bytes b = read_file(path);
    if (b.size() < 12 || std::memcmp(b.data(), "PACK", 4) != 0) throw std::runtime_error(path + " is not a pack");
    const uint32_t dir = get_u32(b, 4), len = get_u32(b, 8);
    // The directory length is in bytes, 64 to an entry: 640 means ten entries. An entry that
    // crosses the end of the directory or of the file is not read.
    for (uint32_t e = dir; e + 64 <= dir + len && e + 64 <= b.size(); e += 64) {
        char name[57] = {};
        std::memcpy(name, &b[e], 56);
        const std::string n = name;
        const uint32_t pos = get_u32(b, e + 56), size = get_u32(b, e + 60);
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".lmp") == 0 && size_t(pos) + size <= b.size())
            read_pic(n + " (pak)", b, pos, size, out);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: contactsheet ZV1 OUT.png\n");
        return 2;
    }
    try {
        const std::string dir = argv[1];
        const Bytes palbytes = read_file(dir + "/gfx/palette.lmp");
        // 256 colours of 3 bytes each; the copy below relies on this check.
        if (palbytes.size() < 768) throw std::runtime_error("short palette");
        Palette pal;
        std::copy(palbytes.begin(), palbytes.begin() + 768, pal.begin());
        std::vector<Pic> pics;
        read_wad(dir + "/gfx.wad", pics);
        std::vector<std::string> loose;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
            const std::string p = e.path().string();
            // Strips the folder and the separator: with dir "out", "out/gfx/a.lmp" becomes
            // "gfx/a.lmp". The palette and colormap are left out because they are raw tables, not
            // pictures.
            const std::string rel = p.substr(dir.size() + 1);
            if (e.is_regular_file() && e.path().extension() == ".lmp" && rel != "gfx/palette.lmp" &&
                rel != "gfx/colormap.lmp")
                loose.push_back(rel);
        }
        // Directory iteration has no set order; sorting keeps the sheet the same from run to run.
        std::sort(loose.begin(), loose.end());
        for (const std::string& rel : loose) {
            const Bytes b = read_file(dir + "/" + rel);
            read_pic(rel, b, 0, b.size(), pics);
        }
        if (std::filesystem::exists(dir + "/pak0.pak")) read_pak(dir + "/pak0.pak", pics);

        // Shelf layout: small pictures at twice their size, each with its name below.
        const int sheet_w = 1280, pad = 6;
        struct Place { int x, y, s; };
        std::vector<Place> places;
        int x = pad, y = pad, shelf = 0;
        for (const Pic& p : pics) {
            const int s = (p.w <= 64 && p.h <= 64) ? 2 : 1;
            const int label_w = int(std::min<size_t>(p.name.size(), 30)) * 8;
            // A cell is as wide as the wider of picture and label, so labels don't run into each
            // other. A 24 by 24 picture with a 10-letter name is doubled to 48, but its label
            // needs 80, so the cell is 80 by 60.
            const int cell_w = std::max(p.w * s, label_w), cell_h = p.h * s + 12;
            if (x + cell_w + pad > sheet_w) {
                x = pad;
                // shelf is the tallest cell of the finished row, so it must be added to y before
                // it is reset.
                y += shelf + pad;
                shelf = 0;
            }
            places.push_back({x, y, s});
            x += cell_w + pad;
            shelf = std::max(shelf, cell_h);
        }
        // The height is known once every picture is placed, so drawing is a second pass that pairs
        // pics[i] with places[i].
        const int sheet_h = y + shelf + pad;
        Bytes sheet(size_t(sheet_w) * sheet_h, colour::steel + 1);
        for (size_t i = 0; i < pics.size(); i++) {
            const Pic& p = pics[i];
            const Place& at = places[i];
            for (int py = 0; py < p.h * at.s; py++)
                for (int px = 0; px < p.w * at.s; px++) {
                    // Dividing by the scale repeats source pixels: at scale 2, columns 0 and 1
                    // both read source column 0.
                    uint8_t c = p.px[size_t(py / at.s) * p.w + px / at.s];
                    if (c == kTransparent) c = ((px / 4 + py / 4) & 1) ? 6 : 9;  // a checker shows see-through pixels
                    sheet[size_t(at.y + py) * sheet_w + at.x + px] = c;
                }
            // The cut at 30 characters must match the one in label_w, or long names would outgrow
            // their cells.
            draw_text(sheet, sheet_w, sheet_h, at.x, at.y + p.h * at.s + 2, p.name.substr(0, 30), colour::white, 1);
        }
        // The sheet holds palette indices up to here; the game's palette turns them into colours.
        write_file(argv[2], write_png(image_from_indices(sheet_w, sheet_h, sheet, pal), PngKind::rgb));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "contactsheet: %s\n", e.what());
        return 1;
    }
    return 0;
}
