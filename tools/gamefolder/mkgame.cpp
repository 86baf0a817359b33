// mkgame ROOT: writes the generated game folder ROOT/zv1 (loose files and
// pak0.pak) and the bad-input fixture folders under ROOT/fixtures. It only adds
// and overwrites its own files: other generators write into the same folders.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/lib/bytes.h"
#include "tools/lib/charset.h"
#include "tools/lib/gamedata.h"
#include "tools/lib/image.h"
#include "tools/lib/pak.h"
#include "tools/lib/palette.h"
#include "tools/lib/wad.h"
#include "tools/lib/wave.h"

using namespace content;

namespace {

std::string g_root;

void put(const std::string& rel, const Bytes& data) { write_file(g_root + "/" + rel, data); }
void put_text(const std::string& rel, const std::string& text) { write_text_file(g_root + "/" + rel, text); }

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes checker_pixels(int w, int h, uint8_t a, uint8_t b, int cell) {
    Bytes px(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) px[size_t(y) * w + x] = ((x / cell + y / cell) & 1) ? a : b;
    return px;
}

// A texture palette of its own (warm greys), unlike the game palette.
Palette texture_palette() {
    Palette p{};
    for (int i = 0; i < 256; i++) {
        p[3 * i] = uint8_t(i);
        p[3 * i + 1] = uint8_t(i * 7 / 8);
        p[3 * i + 2] = uint8_t(i * 3 / 4);
    }
    p[3 * 255] = 0;
    p[3 * 255 + 1] = 0;
    p[3 * 255 + 2] = 255;
    return p;
}

std::vector<WadLump> texture_lumps(uint8_t shade) {
    const Palette pal = texture_palette();
    std::vector<WadLump> l;
    l.push_back({"brick", kLumpMiptex3, make_miptex("brick", 64, 64, checker_pixels(64, 64, shade, uint8_t(shade / 2), 8), &pal)});
    Bytes fence = checker_pixels(32, 32, 200, 255, 4);  // index 255 is see-through in a '{' texture
    l.push_back({"{fence", kLumpMiptex3, make_miptex("{fence", 32, 32, fence, &pal)});
    l.push_back({"floor", kLumpMiptex3, make_miptex("floor", 128, 128, checker_pixels(128, 128, 160, 96, 16), &pal)});
    return l;
}

void game_folder() {
    const Palette& pal = game_palette();
    put("zv1/gfx/palette.lmp", Bytes(pal.begin(), pal.end()));
    put("zv1/gfx/colormap.lmp", make_colormap(pal));
    put("zv1/gfx.wad", build_gfx_wad());
    std::vector<PakEntry> pak;
    for (const Picture& p : lmp_pictures()) {
        if (p.name == "gfx/conback.lmp")
            put("zv1/" + p.name, lmp_file(p));
        else
            pak.push_back({p.name, lmp_file(p)});
    }
    for (const NamedFile& f : game_sounds()) put("zv1/" + f.path, f.data);
    for (const NamedFile& f : game_images()) put("zv1/" + f.path, f.data);
    put("zv1/textures/miradore.wad", build_wad3(texture_lumps(180)));
    // One name in both the pack and the folder: the pack's copy is the one found.
    put_text("zv1/pack_check.txt", "loose\n");
    pak.push_back({"pack_check.txt", text_bytes("pack\n")});
    pak.push_back({"pack_only.txt", text_bytes("only in pak0.pak\n")});
    put("zv1/pak0.pak", build_pak(pak));
    put_text("zv1/default.cfg",
             "// default settings of the generated game\n"
             "unbindall\n"
             "bind ` \"toggleconsole\"\n"
             "bind ESCAPE \"togglemenu\"\n"
             "bind w \"+forward\"\n"
             "bind s \"+back\"\n"
             "bind a \"+moveleft\"\n"
             "bind d \"+moveright\"\n"
             "bind SPACE \"+jump\"\n"
             "bind UPARROW \"+forward\"\n"
             "bind DOWNARROW \"+back\"\n"
             "bind LEFTARROW \"+left\"\n"
             "bind RIGHTARROW \"+right\"\n"
             "bind CTRL \"+attack\"\n"
             "bind MOUSE1 \"+attack\"\n"
             "bind TAB \"+showscores\"\n"
             "bind F12 \"screenshot\"\n");
    put_text("zv1/korvo.rc",
             "// start-up script of the generated game\n"
             "exec default.cfg\n"
             "exec config.cfg\n"
             "exec autoexec.cfg\n"
             "stuffcmds\n");
}

// Every fixture is a base folder: ROOT/fixtures/NAME/zv1/...
void fixture(const std::string& name, const std::string& rel, const Bytes& data) {
    put("fixtures/" + name + "/zv1/" + rel, data);
}

// A fixture game with the given files left out or replaced, otherwise complete
// enough to reach the loader under test.
void startup_fixture(const std::string& name, bool palette, bool colormap, bool conback, const Bytes* wad) {
    const Palette& pal = game_palette();
    if (palette) fixture(name, "gfx/palette.lmp", Bytes(pal.begin(), pal.end()));
    if (colormap) fixture(name, "gfx/colormap.lmp", make_colormap(pal));
    fixture(name, "gfx.wad", wad ? *wad : build_gfx_wad());
    if (conback) fixture(name, "gfx/conback.lmp", lmp_file(lmp_pictures()[0]));
    put_text("fixtures/" + name + "/zv1/korvo.rc", "stuffcmds\n");
}

Image solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    Image img = make_image(w, h);
    for (int i = 0; i < w * h; i++) {
        img.rgba[4 * size_t(i)] = r;
        img.rgba[4 * size_t(i) + 1] = g;
        img.rgba[4 * size_t(i) + 2] = b;
        img.rgba[4 * size_t(i) + 3] = 255;
    }
    return img;
}

// External images standing in for 8-bit content, and the image search order. In
// the "imagesearch" folder the file that the search must pick is always pure green
// (0, 255, 0) and every file it must pass over is pure red.
void external_fixtures() {
    startup_fixture("external_pics", true, true, true, nullptr);
    Image tile = solid(64, 64, 0, 255, 0);
    fixture("external_pics", "gfx/wad/backtile.tga", write_tga(tile, 24, false));
    fixture("external_pics", "gfx/wad/disc.pcx", write_pcx(24, 24, Bytes(24 * 24, colour::green + 10), game_palette()));
    // The character set again, green on transparent, as a 32-bit TGA.
    const Bytes set = make_charset();
    Image chars = make_image(kCharsetSide, kCharsetSide);
    for (size_t i = 0; i < set.size(); i++)
        if (set[i]) {
            chars.rgba[4 * i + 1] = 255;
            chars.rgba[4 * i + 3] = 255;
        }
    fixture("external_pics", "gfx/wad/conchars.tga", write_tga(chars, 32, true));
    fixture("external_pics", "gfx/conback.png", write_png(solid(320, 200, 0, 160, 0), PngKind::rgb));

    const Image green = solid(8, 8, 0, 255, 0), red = solid(8, 8, 255, 0, 0);
    const Palette& pal = game_palette();
    const Bytes red_pcx = write_pcx(8, 8, Bytes(64, uint8_t(nearest_colour(pal, 255, 0, 0, 255))), pal);
    auto img = [&](const std::string& rel, const Bytes& data) { fixture("imagesearch", rel, data); };
    // gfx/one: the "classic_" prefix beats "miradore_", which beats the plain name.
    img("textures/classic_one.tga", write_tga(green, 24, false));
    img("textures/miradore_one.tga", write_tga(red, 24, false));
    img("textures/one.tga", write_tga(red, 24, false));
    img("gfx/one.tga", write_tga(red, 24, false));
    // gfx/two: "miradore_" beats the plain name.
    img("textures/miradore_two.png", write_png(green, PngKind::rgb));
    img("textures/two.tga", write_tga(red, 24, false));
    // gfx/three: the bare name in the theme folder comes before the name with its folder.
    img("textures/three.tga", write_tga(green, 24, false));
    img("gfx/three.png", write_png(red, PngKind::rgb));
    // gfx/four: the extensions are tried as tga, jpg, pcx, png.
    img("gfx/four.jpg", write_jpeg(green, 100));
    img("gfx/four.pcx", red_pcx);
    img("gfx/four.png", write_png(red, PngKind::rgb));
    // gfx/five: the plain name in the theme folder beats the bare name.
    img("textures/five.pcx", write_pcx(8, 8, Bytes(64, uint8_t(nearest_colour(pal, 0, 255, 0, 255))), pal));
    img("five.tga", write_tga(red, 24, false));
    // *water: map texture names beginning with '*' are looked for with '#'.
    img("textures/#water.tga", write_tga(green, 24, false));
}

void fixtures() {
    const std::vector<PakEntry> entries = {{"pack_check.txt", text_bytes("pack\n")},
                                           {"maps/readme.txt", text_bytes("two\n")}};
    // Pack files.
    fixture("pak_bad_magic", "pak0.pak", build_pak(entries, Fault::bad_magic));
    fixture("pak_too_many", "pak0.pak", build_pak(entries, Fault::count_too_big));
    fixture("pak_truncated", "pak0.pak", build_pak(entries, Fault::truncated));
    fixture("pak_past_end", "pak0.pak", build_pak(entries, Fault::past_end));
    fixture("pak_dirlen130", "pak0.pak", build_pak(entries, Fault::none, 2));
    // Interface WAD and the start-up files.
    const std::vector<WadLump> one = {{"disc", kLumpPic, make_pic(2, 2, Bytes{1, 2, 3, 4})}};
    const Bytes wad_magic = build_wad2(one, Fault::bad_magic);
    const Bytes wad_cut = build_wad2(one, Fault::truncated);
    const Bytes wad_past = build_wad2(one, Fault::past_end);
    const Bytes wad_count = build_wad2(one, Fault::count_too_big);
    const Bytes wad_empty = build_wad2({});
    startup_fixture("wad_bad_magic", true, true, true, &wad_magic);
    startup_fixture("wad_truncated", true, true, true, &wad_cut);
    startup_fixture("wad_past_end", true, true, true, &wad_past);
    startup_fixture("wad_count", true, true, true, &wad_count);
    startup_fixture("wad_empty", true, true, true, &wad_empty);
    startup_fixture("no_palette", false, true, true, nullptr);
    startup_fixture("no_colormap", true, false, true, nullptr);
    startup_fixture("no_conback", true, true, false, nullptr);
    put_text("fixtures/no_wad/zv1/korvo.rc", "stuffcmds\n");
    // Texture WADs, loose files as the engine reads them ("textures/NAME").
    const std::vector<WadLump> tex = texture_lumps(180);
    fixture("wad3", "textures/good.wad", build_wad3(tex));
    fixture("wad3", "textures/second.wad", build_wad3({texture_lumps(90)[0]}));  // "brick" again, darker
    fixture("wad3", "textures/zero_lumps.wad", build_wad3({}));
    fixture("wad3", "textures/many_lumps.wad", build_wad3(tex, Fault::count_too_big));
    fixture("wad3", "textures/wad2_magic.wad", build_wad3(tex, Fault::bad_magic));
    fixture("wad3", "textures/truncated.wad", build_wad3(tex, Fault::truncated));
    fixture("wad3", "textures/past_end.wad", build_wad3(tex, Fault::past_end));
    // Pictures: a picture file cut short and one whose size exceeds its data.
    Bytes pic = lmp_file(lmp_pictures()[1]);
    pic.resize(pic.size() / 2);
    fixture("lmp", "gfx/truncated.lmp", pic);
    Bytes big = make_pic(4, 4, Bytes(16, 15));
    set_u32(big, 0, 100000);
    fixture("lmp", "gfx/oversized.lmp", big);
    fixture("lmp", "gfx/tiny.lmp", Bytes{1, 0, 0});
    // Images for the image search: every reader's good and bad forms.
    const Palette& pal = game_palette();
    Image card = make_image(5, 3);  // odd sizes show row and column mix-ups
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) {
            uint8_t* p = card.at(x, y);
            p[0] = uint8_t(50 * x);
            p[1] = uint8_t(100 * y);
            p[2] = uint8_t(x == y ? 255 : 0);
            p[3] = uint8_t(x == 4 ? 0 : 255);
        }
    Image runs = make_image(5, 3);  // runs of one colour that cross row ends
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) {
            uint8_t* p = runs.at(x, y);
            const bool a = (y == 2 && x >= 3) || (y == 1 && x <= 1);  // row 2 end joins row 1 start in file order
            p[0] = a ? 255 : uint8_t(40 * x);
            p[1] = a ? 128 : uint8_t(60 * y);
            p[2] = a ? 0 : 200;
            p[3] = 255;
        }
    fixture("images", "tga_type2_24.tga", write_tga(card, 24, false, "miradore"));
    fixture("images", "tga_type2_32.tga", write_tga(card, 32, false));
    fixture("images", "tga_type10_24.tga", write_tga(runs, 24, true));
    fixture("images", "tga_type10_32.tga", write_tga(runs, 32, true, "id"));
    fixture("images", "tga_colormapped.tga", write_tga(card, 24, false, "", Fault::bad_magic));
    fixture("images", "tga_truncated.tga", write_tga(card, 24, false, "", Fault::truncated));
    Bytes pcx_px(320 * 200);
    for (size_t i = 0; i < pcx_px.size(); i++) pcx_px[i] = uint8_t((i / 320 / 25) * 16 + (i % 320) / 20);
    fixture("images", "pcx_320x200.pcx", write_pcx(320, 200, pcx_px, pal));
    Bytes cross(6 * 2, 0xC5);  // values above 0xBF must be written as runs; a run spans both rows
    fixture("images", "pcx_cross_rows.pcx", write_pcx(6, 2, cross, pal, true));
    fixture("images", "pcx_too_wide.pcx", write_pcx(320, 200, pcx_px, pal, false, Fault::count_too_big));
    fixture("images", "pcx_bad_manufacturer.pcx", write_pcx(320, 200, pcx_px, pal, false, Fault::bad_magic));
    fixture("images", "png_rgb.png", write_png(card, PngKind::rgb));
    fixture("images", "png_rgba.png", write_png(card, PngKind::rgba));
    fixture("images", "png_grey.png", write_png(card, PngKind::grey));
    fixture("images", "png_grey_alpha.png", write_png(card, PngKind::grey_alpha));
    fixture("images", "png_palette.png", write_png(card, PngKind::palette));
    fixture("images", "png_palette_trns.png", write_png(card, PngKind::palette_trns));
    fixture("images", "png_16bit.png", write_png(card, PngKind::rgb16));
    fixture("images", "png_bad_signature.png", write_png(card, PngKind::rgb, Fault::bad_magic));
    fixture("images", "png_truncated.png", write_png(card, PngKind::rgb, Fault::truncated));
    Image photo = make_image(64, 48);
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++) {
            uint8_t* p = photo.at(x, y);
            p[0] = uint8_t(4 * x);
            p[1] = uint8_t(5 * y);
            p[2] = 128;
            p[3] = 255;
        }
    fixture("images", "jpeg_rgb.jpg", write_jpeg(photo, 95));
    fixture("images", "jpeg_grey.jpg", write_jpeg(photo, 95, true));
    fixture("images", "jpeg_truncated.jpg", write_jpeg(photo, 95, false, Fault::truncated));
    // Sounds: every failure the WAVE parser reports.
    const std::vector<int16_t> tone = make_tone(11025, 0.1, 440, 440);
    auto wav = [&](const std::string& name, WaveFormat s, Fault f = Fault::none) {
        fixture("sounds", "sound/" + name, write_wave(tone, s, f));
    };
    WaveFormat s;
    wav("good8_11k.wav", s);
    s.channels = 2;
    wav("stereo.wav", s);
    s = WaveFormat{};
    s.format_tag = 3;
    wav("not_pcm.wav", s);
    s = WaveFormat{};
    s.with_fmt = false;
    wav("no_fmt.wav", s);
    s = WaveFormat{};
    s.with_data = false;
    wav("no_data.wav", s);
    wav("not_riff.wav", WaveFormat{}, Fault::bad_magic);
    wav("truncated.wav", WaveFormat{}, Fault::truncated);
    s = WaveFormat{};
    s.data_len_extra = 100000;
    wav("data_past_end.wav", s);
    s = WaveFormat{};
    s.loop_start = 100;
    wav("cue_no_mark.wav", s);
    s.loop_length = 500;
    wav("cue_mark.wav", s);
    s.loop_length = int(tone.size());  // loop start + length runs past the data
    wav("bad_loop.wav", s);
    s = WaveFormat{};
    s.rate = 22050;
    s.bits = 16;
    wav("good16_22k.wav", s);
    // 1103 8-bit samples: the data chunk has a pad byte before the cue chunk.
    s = WaveFormat{};
    s.loop_start = 50;
    fixture("sounds", "sound/odd_length.wav", write_wave(make_tone(11025, 1103.5 / 11025, 300, 300), s));
    external_fixtures();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkgame ROOT\n");
        return 2;
    }
    g_root = argv[1];
    try {
        game_folder();
        fixtures();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkgame: %s\n", e.what());
        return 1;
    }
    return 0;
}
