/*
 * Compiles box descriptions into a temporary game folder, runs the probe binary there through the
 * shell and decodes the PNG it writes. AddMap, SolidTexel and RunProbe build their paths from the
 * dir of a Game, so that object has to stay alive while they work. AddMap puts a map in place
 * before RunProbe renders it, and SolidTexel reads the compiled map back to tell a texture's main
 * colour. Failures come back as values: an error string, false, or an empty Image whose ok() is
 * false.
 */
#include "support/render_support.h"
#include "support/core_run.h"

#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "mkmap/mkmap.h"
#include "support/video_support.h"

namespace render_test {

// Sums each channel over the half-open rectangle, then divides by the pixel count. An empty
// rectangle, such as x0 == x1, leaves n at 0 and gives black instead of a division by zero. The
// rectangle must lie inside the image, as at() checks no bounds.
void Image::mean(int x0, int y0, int x1, int y1, double out[3]) const {
    out[0] = out[1] = out[2] = 0;
    long n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++, n++)
            for (int c = 0; c < 3; c++) out[c] += at(x, y)[c];
    for (int c = 0; c < 3; c++) out[c] = n ? out[c] / n : 0;
}

namespace {

Image ReadPngStream(FILE *f) {
    Image img;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a decoding error by jumping back to this point, where setjmp then returns
    // non-zero and the caller gets an empty Image.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Image();
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_set_strip_alpha(png);
    // Brings info up to date with the alpha stripping, so that a row of an RGBA picture is read as
    // w * 3 bytes and not w * 4.
    png_read_update_info(png, info);
    int w = (int)png_get_image_width(png, info), h = (int)png_get_image_height(png, info);
    std::vector<unsigned char> rgb((size_t)w * h * 3);
    std::vector<png_bytep> rows(h);
    for (int y = 0; y < h; y++) rows[y] = &rgb[(size_t)y * w * 3];
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    img.width = w;
    img.height = h;
    img.rgb = std::move(rgb);
    return img;
}

}  // namespace

Image ReadPng(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return Image();
    Image img = ReadPngStream(f);
    fclose(f);
    return img;
}

// When the copy fails dir is empty, and the destructor's RemoveTree then does nothing, since it
// acts only on paths with its own prefix.
Game::Game() : dir(video_test::MakeGameCopy()) {}
Game::~Game() { video_test::RemoveTree(dir); }

std::string Game::AddMap(const std::string &name, const std::string &description) {
    mkmap::CompileOutput out;
    std::string error;
    if (!mkmap::compile_text(description, out, error)) return error.empty() ? "compile failed" : error;
    std::string base = dir + "/zv1/maps/" + name;
    std::ofstream(base + ".bsp", std::ios::binary).write((const char *)out.bsp.data(), (std::streamsize)out.bsp.size());
    if (!out.lit.empty())
        std::ofstream(base + ".lit", std::ios::binary).write((const char *)out.lit.data(), (std::streamsize)out.lit.size());
    return "";
}

namespace {

std::vector<uint8_t> Slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A word that does not lie fully inside the buffer reads as 0.
uint32_t Le32(const std::vector<uint8_t> &b, size_t at) {
    return at + 4 <= b.size() ? (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 |
                                    (uint32_t)b[at + 3] << 24
                              : 0;
}

}  // namespace

// The map is a path below zv1 with its extension, such as maps/room.bsp. The colour is written
// only when the result is true.
bool SolidTexel(const Game &game, const std::string &map, unsigned char rgb[3]) {
    std::vector<uint8_t> bsp = Slurp(game.dir + "/zv1/" + map);
    std::vector<uint8_t> pal = Slurp(game.dir + "/zv1/gfx/palette.lmp");
    // The header is a 4-byte version and 15 lump entries of 8 bytes, 4 + 15 * 8 = 124; the palette
    // is 256 colours of 3 bytes, 768.
    if (bsp.size() < 124 || pal.size() < 768) return false;
    // Lump 2 holds the textures, so its entry starts at 4 + 8 * 2 = 20. The word behind the
    // texture count is the first texture's offset, counted from the start of the lump.
    size_t lump = Le32(bsp, 4 + 8 * 2);
    size_t miptex = lump + Le32(bsp, lump + 4);
    uint32_t w = Le32(bsp, miptex + 16), h = Le32(bsp, miptex + 20);
    size_t pixels = miptex + Le32(bsp, miptex + 24);
    if (pixels + (size_t)w * h > bsp.size()) return false;
    int counts[256] = {};
    for (size_t i = 0; i < (size_t)w * h; i++) counts[bsp[pixels + i]]++;
    int best = 0;
    // The strict comparison makes the lowest index win a tie.
    for (int i = 1; i < 256; i++)
        if (counts[i] > counts[best]) best = i;
    for (int c = 0; c < 3; c++) rgb[c] = pal[best * 3 + c];
    return true;
}

Probe RunProbe(const Game &game, const std::string &map, const float origin[3], const float angles[3],
               const std::vector<std::string> &options, const std::vector<std::string> &switches) {
    Probe p;
    std::string bin = MIRADORE_BIN;
    bin = bin.substr(0, bin.rfind('/')) + "/probes/probe_render";
    std::string png = game.dir + "/probe.png";
    // Without this, a probe that ends before writing its picture would hand back the one from the
    // previous run in this folder.
    std::remove(png.c_str());
    std::ostringstream cmd;
    // Single quotes let spaces through, but a quoted string must not contain a single quote
    // itself; the map name goes in unquoted.
    cmd << "cd '" << game.dir << "' && MIRADORE_NONINTERACTIVE=1 '" << bin << "' -basedir '" << game.dir
        << "' -window -width 320 -height 240";
    for (const std::string &s : switches) cmd << " '" << s << "'";
    cmd << " -- " << map;
    for (int i = 0; i < 3; i++) cmd << " " << origin[i];
    for (int i = 0; i < 3; i++) cmd << " " << angles[i];
    cmd << " '" << png << "'";
    for (const std::string &o : options) cmd << " '" << o << "'";
    const ShellResult run = RunShell(cmd.str());
    p.out = run.output;
    p.exit_code = run.status;
    p.image = ReadPng(png);
    // The number starts 6 characters on, behind the word and its space. Without the word, wpoly
    // stays -1, which differs from a reported 0.
    size_t at = p.out.find("wpoly ");
    if (at != std::string::npos) p.wpoly = atoi(p.out.c_str() + at + 6);
    at = p.out.find("fps ");
    if (at != std::string::npos) p.fps = atof(p.out.c_str() + at + 4);
    return p;
}

}  // namespace render_test
