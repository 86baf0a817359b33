// The generated game folder and fixtures: every file the engine loads by name is
// there in the layout the engine reads, and independent programs accept them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/content_readers.h"
#include "tools/lib/bytes.h"

using namespace content;
using content_check::have_program;
using content_check::parse_wave;
using content_check::run_output;

namespace fs = std::filesystem;

namespace {

// Checks the generated game folder and the fixture folders by reading the files themselves: names,
// headers, sizes and a few pixel or sample properties. Picture lookups go through find_game_file,
// which searches the index of pak0.pak before the loose files, so a test sees the copy that wins;
// other tests open a loose path directly. Where sox, file and ImageMagick are installed, their
// answers are compared with what the tests expect. The game folder must exist before the tests
// run, and they only read it; the repeatability test builds a second copy in a temporary folder
// and compares the two.
const std::string kGame = std::string(MIRADORE_GAME_ROOT) + "/zv1";
const std::string kFixtures = std::string(MIRADORE_GAME_ROOT) + "/fixtures";

// Cuts the field at its first zero byte. A name that fills all n bytes has no zero: find then
// gives npos and substr keeps the whole field. There is no range check here, so the caller must
// make sure that ofs + n lies inside b.
std::string fixed_name(const Bytes& b, size_t ofs, size_t n) {
    std::string s(reinterpret_cast<const char*>(&b[ofs]), n);
    return s.substr(0, s.find('\0'));
}

// The pack's entries by name: (position, length).
std::map<std::string, std::pair<uint32_t, uint32_t>> pak_entries(const Bytes& pak) {
    std::map<std::string, std::pair<uint32_t, uint32_t>> out;
    // The header takes 12 bytes: the magic, the directory's offset and its length in bytes. A
    // short or foreign file gives an empty map, and every lookup then falls through to the loose
    // files.
    if (pak.size() < 12 || std::memcmp(pak.data(), "PACK", 4) != 0) return out;
    const uint32_t dir = get_u32(pak, 4), len = get_u32(pak, 8);
    // Each record is 64 bytes: 56 for the name, then position and length. The loop takes whole
    // records only, inside both the directory and the file; a length of 130 would give the records
    // at dir and dir + 64 and ignore the last 2 bytes. If a name comes twice, the later record
    // replaces the earlier one.
    for (uint32_t e = dir; e + 64 <= dir + len && e + 64 <= pak.size(); e += 64)
        out[fixed_name(pak, e, 56)] = {get_u32(pak, e + 56), get_u32(pak, e + 60)};
    return out;
}

// A file of the game folder as the engine finds it: pak0.pak first, then loose.
bool find_game_file(const std::string& name, Bytes& out) {
    // Both statics are built on the first call and kept for the whole process, so the pack is read
    // once. Their order matters, because entries is made from pak.
    static const Bytes pak = read_file(kGame + "/pak0.pak");
    static const auto entries = pak_entries(pak);
    const auto it = entries.find(name);
    if (it != entries.end()) {
        out.assign(pak.begin() + it->second.first, pak.begin() + it->second.first + it->second.second);
        return true;
    }
    // On failure out keeps its old contents, so callers must test the result before they look at
    // the bytes.
    if (!fs::exists(kGame + "/" + name)) return false;
    out = read_file(kGame + "/" + name);
    return true;
}

// Searches dir and all folders below it. Extensions are compared with their dot and in exact case,
// so ".png" does not match "A.PNG". The order of the result is whatever the directory iterator
// gives.
std::vector<std::string> files_with(const std::string& dir, const std::set<std::string>& exts) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && exts.count(e.path().extension().string())) out.push_back(e.path().string());
    return out;
}

}  // namespace

TEST(ContentGame, PicturesTheEngineLoadsByName) {
    std::vector<std::string> names = {
        "gfx/conback.lmp",  "gfx/kplaque.lmp",  "gfx/ttl_main.lmp", "gfx/mainmenu.lmp", "gfx/ttl_sgl.lmp",
        "gfx/sp_menu.lmp",  "gfx/p_load.lmp",   "gfx/p_save.lmp",   "gfx/p_multi.lmp",  "gfx/mp_menu.lmp",
        "gfx/bigbox.lmp",   "gfx/menuplyr.lmp", "gfx/netmen3.lmp",  "gfx/netmen4.lmp",  "gfx/dim_ipx.lmp",
        "gfx/dim_tcp.lmp",  "gfx/p_option.lmp", "gfx/ttl_cstm.lmp", "gfx/pause.lmp",    "gfx/ranking.lmp",
        "gfx/complete.lmp", "gfx/inter.lmp",    "gfx/finale.lmp",   "gfx/box_tl.lmp",   "gfx/box_ml.lmp",
        "gfx/box_bl.lmp",   "gfx/box_tm.lmp",   "gfx/box_mm.lmp",   "gfx/box_mm2.lmp",  "gfx/box_bm.lmp",
        "gfx/box_tr.lmp",   "gfx/box_mr.lmp",   "gfx/box_br.lmp"};
    // The two numbered families start differently: menudot runs from 1 to 6, help from 0 to 5.
    for (int i = 1; i <= 6; i++) names.push_back("gfx/menudot" + std::to_string(i) + ".lmp");
    for (int i = 0; i <= 5; i++) names.push_back("gfx/help" + std::to_string(i) + ".lmp");
    for (const char* m : {"mech3", "spider3", "fallen3", "harv3", "zepe3", "herc3", "mamu3", "heav3"})
        names.push_back(std::string("gfx/mech/") + m + ".lmp");
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        Bytes b;
        ASSERT_TRUE(find_game_file(n, b));
        // The width and height take the first 8 bytes, so this must hold before they are read. It
        // is an ASSERT because a failure has to stop the test before get_i32 reads past the end.
        ASSERT_GE(b.size(), 8u);
        const int32_t w = get_i32(b, 0), h = get_i32(b, 4);
        ASSERT_GT(w, 0);
        ASSERT_GT(h, 0);
        // One byte per pixel follows the header with nothing after it: a 320 x 200 picture must be
        // exactly 64008 bytes.
        EXPECT_EQ(b.size(), size_t(w) * size_t(h) + 8);
    }
    // Sizes that the layouts depend on.
    Bytes b;
    // find_game_file would also be content with a copy in the pack, so the loose file needs a
    // check of its own.
    ASSERT_TRUE(fs::exists(kGame + "/gfx/conback.lmp")) << "the console background is a loose file";
    ASSERT_TRUE(find_game_file("gfx/conback.lmp", b));
    EXPECT_EQ(get_i32(b, 0), 320);
    EXPECT_EQ(get_i32(b, 4), 200);
    // The left and right columns of the box are 8 pixels wide and the middle pieces 16, all 8
    // high.
    for (const char* piece : {"tl", "ml", "bl", "tr", "mr", "br"}) {
        ASSERT_TRUE(find_game_file(std::string("gfx/box_") + piece + ".lmp", b));
        EXPECT_EQ(get_i32(b, 0), 8) << piece;
        EXPECT_EQ(get_i32(b, 4), 8) << piece;
    }
    for (const char* piece : {"tm", "mm", "mm2", "bm"}) {
        ASSERT_TRUE(find_game_file(std::string("gfx/box_") + piece + ".lmp", b));
        EXPECT_EQ(get_i32(b, 0), 16) << piece;
        EXPECT_EQ(get_i32(b, 4), 8) << piece;
    }
    // The player picture carries both colour-translation ranges and see-through pixels.
    ASSERT_TRUE(find_game_file("gfx/menuplyr.lmp", b));
    // Each comparison adds 0 or 1, so these are pixel counts. The loop starts at 8 to leave the
    // width and height bytes out. The ranges are 16 to 31 and 96 to 111, and index 255 is the
    // see-through one.
    int shirt = 0, pants = 0, clear = 0;
    for (size_t i = 8; i < b.size(); i++) {
        shirt += b[i] >= 16 && b[i] < 32;
        pants += b[i] >= 96 && b[i] < 112;
        clear += b[i] == 255;
    }
    EXPECT_GT(shirt, 100);
    EXPECT_GT(pants, 100);
    EXPECT_GT(clear, 100);
}

TEST(ContentGame, InterfaceWadHoldsEveryNamedLump) {
    const Bytes wad = read_file(kGame + "/gfx.wad");
    ASSERT_EQ(std::memcmp(wad.data(), "WAD2", 4), 0);
    const int32_t n = get_i32(wad, 4);
    const uint32_t table = get_u32(wad, 8);
    // The table of 32-byte records must end exactly where the file ends. A wrong count, a wrong
    // table offset or stray bytes after the table all break this equality, and the loop below
    // relies on it to stay inside the file.
    ASSERT_EQ(size_t(table) + 32 * size_t(n), wad.size());
    std::map<std::string, size_t> lumps;
    for (int32_t i = 0; i < n; i++) {
        // Within a record the position is at 0, the size at 4, the type byte at 12 and the 16-byte
        // name at 16.
        const size_t rec = table + 32 * size_t(i);
        const std::string name = fixed_name(wad, rec + 16, 16);
        const uint32_t pos = get_u32(wad, rec), size = get_u32(wad, rec + 4);
        SCOPED_TRACE(name);
        EXPECT_EQ(lumps.count(name), 0u) << "names are unique";
        // Lump data must lie wholly before the table. The sum is made in size_t so that a huge
        // position and size cannot wrap round in 32 bits and pass.
        ASSERT_LE(size_t(pos) + size, table);
        // Only type 'B' lumps start with a width and height, so the size rule is applied to them
        // alone.
        if (wad[rec + 12] == 'B') {
            const int32_t w = get_i32(wad, pos), h = get_i32(wad, pos + 4);
            EXPECT_EQ(size_t(w) * size_t(h) + 8, size);
        }
        // The map keeps the offset of the record, not of the lump's data; later checks read the
        // position, size and type through it.
        lumps[name] = rec;
    }
    std::vector<std::string> names = {"conchars", "disc", "backtile", "ram", "net", "turtle", "num_minus",
                                      "anum_minus", "num_colon", "num_slash", "sb_slugs", "sb_darts",
                                      "sb_missile", "sb_charges", "sb_armor1", "sb_armor2", "sb_armor3",
                                      "sb_key1", "sb_key2", "sb_invis", "sb_invuln", "sb_suit", "sb_boost",
                                      "face_invis", "face_invul2", "face_inv2", "face_boost", "sbar", "ibar",
                                      "scorebar", "sb_dsuit", "sb_rshld", "r_invbar1", "r_invbar2", "r_magma",
                                      "r_supermagma", "r_bomb", "r_clustmsl", "r_pulse", "r_shield1", "r_float1",
                                      "r_teambord", "r_ammomagma", "r_ammoclust", "r_ammopulse"};
    for (int i = 0; i < 10; i++) {
        names.push_back("num_" + std::to_string(i));
        names.push_back("anum_" + std::to_string(i));
    }
    for (int i = 1; i <= 5; i++) {
        names.push_back("face" + std::to_string(i));
        names.push_back("face_p" + std::to_string(i));
    }
    for (int i = 1; i <= 4; i++) names.push_back("sb_relic" + std::to_string(i));
    // Each weapon needs seven pictures: inv_, inv2_ and the frames inva1_ to inva5_. The twelve
    // names here therefore add 84 lumps to the list.
    for (const char* w : {"scatter", "sscatter", "dartgun", "sdartgun", "blaunch", "mlaunch", "voltgun", "laser", "maul",
                          "bomb_prox", "prox_bomb", "prox"}) {
        names.push_back(std::string("inv_") + w);
        names.push_back(std::string("inv2_") + w);
        for (int f = 1; f <= 5; f++) names.push_back("inva" + std::to_string(f) + "_" + w);
    }
    for (const std::string& name : names) EXPECT_EQ(lumps.count(name), 1u) << name;
    // The character set: 128 x 128 raw pixels, not a picture lump.
    const size_t rec = lumps["conchars"];
    // 128 * 128 = 16384 leaves no room for an 8-byte picture header, which is why the type must
    // differ from 'B' as well.
    EXPECT_EQ(get_u32(wad, rec + 4), 16384u);
    EXPECT_NE(wad[rec + 12], 'B');
    // The bars span the 320-pixel layout.
    for (const char* bar : {"sbar", "ibar", "scorebar"}) {
        const uint32_t pos = get_u32(wad, lumps[bar]);
        EXPECT_EQ(get_i32(wad, pos), 320) << bar;
        EXPECT_EQ(get_i32(wad, pos + 4), 24) << bar;
    }
}

TEST(ContentGame, StartupFilesPackAndScripts) {
    const Bytes pal = read_file(kGame + "/gfx/palette.lmp");
    EXPECT_EQ(pal.size(), 768u);
    EXPECT_EQ(read_file(kGame + "/gfx/colormap.lmp").size(), 64u * 256u);
    const Bytes rc = read_file(kGame + "/korvo.rc");
    const std::string script(rc.begin(), rc.end());
    EXPECT_NE(script.find("exec default.cfg\n"), std::string::npos);
    // The text "stuffcmds\n" is 10 characters long, so its last occurrence has to begin 10 before
    // the end; anything after it, even a blank line, fails.
    EXPECT_EQ(script.rfind("stuffcmds\n"), script.size() - 10) << "stuffcmds comes last";
    EXPECT_TRUE(fs::exists(kGame + "/default.cfg"));
    // One name in both places: the engine must read the pack's copy.
    Bytes b;
    // The two copies hold different words, so the contents tell which one was read. The loose copy
    // must exist too, or the name would prove nothing about the order.
    ASSERT_TRUE(find_game_file("pack_check.txt", b));
    EXPECT_EQ(std::string(b.begin(), b.end()), "pack\n");
    EXPECT_EQ(read_file(kGame + "/pack_check.txt"), Bytes({'l', 'o', 'o', 's', 'e', '\n'}));
    // The texture WAD for version-30 maps.
    const Bytes wad3 = read_file(kGame + "/textures/miradore.wad");
    EXPECT_EQ(std::memcmp(wad3.data(), "WAD3", 4), 0);
}

TEST(ContentGame, EverySoundParsesAndSoxReadsIt) {
    const std::vector<std::string> names = {
        "misc/menu1.wav",      "misc/menu2.wav",       "misc/menu3.wav",        "misc/talk.wav",
        "misc/splash1.wav",    "ambience/water1.wav",  "ambience/wind2.wav",    "ambience/storm1.wav",
        "weapons/arc_hit.wav", "weapons/arc_start.wav", "weapons/blast3.wav",   "weapons/clink1.wav",
        "weapons/deflect1.wav", "weapons/deflect2.wav", "weapons/deflect3.wav", "wisp/hit.wav",
        "dsquire/hit.wav",     "stalker/sland2.wav",   "warlord/out1.wav",      "autofoot.wav",
        "autofot2.wav"};
    // Collects the distinct pairs of rate and width. A new file in one of the four formats changes
    // nothing, but one in a fifth format makes the count below fail.
    std::set<std::pair<int, int>> formats;
    const bool sox = have_program("sox");
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        const std::string path = kGame + "/sound/" + n;
        ASSERT_TRUE(fs::exists(path));
        const content_check::WaveInfo w = parse_wave(read_file(path));
        // The other fields are examined only once the parser reports no error, so this has to stop
        // the test.
        ASSERT_EQ(w.error, "");
        EXPECT_EQ(w.channels, 1);
        EXPECT_GT(w.samples, 100);
        formats.insert({w.rate, w.width});
        // rfind with position 0 is a test for a prefix. "ambience/w" takes in water1 and wind2 but
        // leaves out storm1, which need not loop.
        if (n.rfind("ambience/w", 0) == 0) {
            EXPECT_GE(w.loopstart, 0) << "ambient sounds loop";
        }
        if (sox) {
            EXPECT_EQ(run_output("sox --i -r '" + path + "' 2>&1"), std::to_string(w.rate));
        }
    }
    EXPECT_EQ(formats.size(), 4u) << "8 and 16 bits at 11025 and 22050 Hz";
}

TEST(ContentGame, FileAndImageMagickRecogniseEveryImageAndSound) {
    if (!have_program("file") || !have_program("identify")) GTEST_SKIP() << "file or ImageMagick is not installed";
    const std::map<std::string, std::string> kinds = {{".png", "PNG image"}, {".jpg", "JPEG image"},
                                                      {".pcx", "PCX"},       {".tga", "Targa image"},
                                                      {".wav", "WAVE audio"}};
    std::set<std::string> seen;
    // These extensions must stay in step with the keys of kinds, because kinds.at throws for one
    // that is not there.
    for (const std::string& path : files_with(kGame, {".png", ".jpg", ".pcx", ".tga", ".wav"})) {
        SCOPED_TRACE(path);
        const std::string ext = fs::path(path).extension().string();
        EXPECT_NE(run_output("file -b '" + path + "'").find(kinds.at(ext)), std::string::npos);
        if (ext != ".wav") {
            EXPECT_NE(run_output("identify -format '%wx%h' '" + path + "' 2>&1").find('x'), std::string::npos);
        }
        seen.insert(ext);
    }
    // Every kind must have turned up at least once; without this an empty folder would pass, as
    // the loop would have nothing to check.
    EXPECT_EQ(seen.size(), 5u);
    // The contact sheet is a PNG that holds every picture.
    const std::string sheet = std::string(MIRADORE_GAME_ROOT) + "/contact_sheet.png";
    EXPECT_NE(run_output("file -b '" + sheet + "'").find("PNG image"), std::string::npos);
    EXPECT_EQ(run_output("identify -format '%w' '" + sheet + "'"), "1280");
}

TEST(ContentGame, FixtureFolders) {
    const std::vector<std::string> files = {
        "pak_bad_magic/zv1/pak0.pak",   "pak_too_many/zv1/pak0.pak",   "pak_truncated/zv1/pak0.pak",
        "pak_past_end/zv1/pak0.pak",    "pak_dirlen130/zv1/pak0.pak",  "wad_bad_magic/zv1/gfx.wad",
        "wad_truncated/zv1/gfx.wad",    "wad_past_end/zv1/gfx.wad",    "wad_count/zv1/gfx.wad",
        "wad_empty/zv1/gfx.wad",        "no_palette/zv1/gfx.wad",      "no_colormap/zv1/gfx/palette.lmp",
        "no_conback/zv1/gfx/colormap.lmp", "no_wad/zv1/korvo.rc",      "wad3/zv1/textures/good.wad",
        "wad3/zv1/textures/second.wad", "wad3/zv1/textures/zero_lumps.wad", "wad3/zv1/textures/many_lumps.wad",
        "wad3/zv1/textures/wad2_magic.wad", "wad3/zv1/textures/truncated.wad", "wad3/zv1/textures/past_end.wad",
        "lmp/zv1/gfx/truncated.lmp",    "lmp/zv1/gfx/oversized.lmp",   "images/zv1/tga_type10_32.tga",
        "images/zv1/pcx_320x200.pcx",   "images/zv1/png_palette_trns.png", "images/zv1/jpeg_grey.jpg",
        "sounds/zv1/sound/stereo.wav",  "sounds/zv1/sound/bad_loop.wav", "sounds/zv1/sound/cue_no_mark.wav",
        "external_pics/zv1/gfx/wad/conchars.tga", "external_pics/zv1/gfx/wad/backtile.tga",
        "external_pics/zv1/gfx/conback.png", "imagesearch/zv1/textures/classic_one.tga",
        "imagesearch/zv1/textures/#water.tga"};
    for (const std::string& f : files) EXPECT_TRUE(fs::exists(kFixtures + "/" + f)) << f;
    // These fixtures are defined by what they lack, so a stray copy of the file would defeat their
    // purpose.
    EXPECT_FALSE(fs::exists(kFixtures + "/no_palette/zv1/gfx/palette.lmp"));
    EXPECT_FALSE(fs::exists(kFixtures + "/no_wad/zv1/gfx.wad"));
    // Offset 8 of the pack header is the directory length. 130 is two 64-byte records plus 2
    // bytes, so it is not a whole number of records.
    EXPECT_EQ(get_u32(read_file(kFixtures + "/pak_dirlen130/zv1/pak0.pak"), 8), 130u);
    // What each sound fixture holds, as the parser sees it.
    struct Sound {
        const char* file;
        // The exact text the parser gives, or "" for a file it accepts.
        const char* error;
        // The channel count is compared for rejected files too: 0 where the parser found no format
        // to read, 1 where it failed later. A loopstart of -1 means no loop.
        int channels, loopstart;
    };
    const Sound sounds[] = {{"good8_11k.wav", "", 1, -1},        {"good16_22k.wav", "", 1, -1},
                            {"stereo.wav", "", 2, -1},           {"not_pcm.wav", "Microsoft PCM format only", 1, -1},
                            {"no_fmt.wav", "Missing fmt chunk", 0, -1}, {"no_data.wav", "Missing data chunk", 1, -1},
                            {"not_riff.wav", "Missing RIFF/WAVE chunks", 0, -1},
                            {"cue_no_mark.wav", "", 1, 100},     {"cue_mark.wav", "", 1, 100},
                            {"bad_loop.wav", "bad loop length", 1, 100}, {"odd_length.wav", "", 1, 50},
                            {"truncated.wav", "", 1, -1},        {"data_past_end.wav", "", 1, -1}};
    for (const Sound& w : sounds) {
        SCOPED_TRACE(w.file);
        const Bytes b = read_file(kFixtures + "/sounds/zv1/sound/" + w.file);
        const content_check::WaveInfo info = parse_wave(b);
        EXPECT_EQ(info.error, w.error);
        EXPECT_EQ(info.channels, w.channels);
        if (info.error.empty()) {
            EXPECT_EQ(info.loopstart, w.loopstart);
            // The parser accepts a data chunk that claims more bytes than the file has. Just the
            // two files named below may do so; in the other accepted ones the data must end inside
            // the file.
            const bool overrun = info.dataofs + info.data_bytes > b.size();
            EXPECT_EQ(overrun, std::string(w.file) == "truncated.wav" || std::string(w.file) == "data_past_end.wav");
        }
    }
}

TEST(ContentGame, MkgameIsRepeatable) {
    const std::string tool = std::string(MIRADORE_TOOLS_DIR) + "/mkgame";
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const std::string dir = fs::temp_directory_path().string() + "/content_mkgame_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("'" + tool + "' '" + dir + "'").c_str()), 0);
    size_t compared = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir + "/zv1")) {
        if (!e.is_regular_file()) continue;
        // Drops dir and the 5 characters of "/zv1/": with dir "/tmp/d", "/tmp/d/zv1/korvo.rc" is
        // cut at 11 and leaves "korvo.rc".
        const std::string rel = e.path().string().substr(dir.size() + 5);
        ASSERT_TRUE(fs::exists(kGame + "/" + rel)) << rel;
        EXPECT_EQ(read_file(e.path().string()), read_file(kGame + "/" + rel)) << rel << " is the same every time";
        compared++;
    }
    // Guards against a run that writes next to nothing, which would otherwise pass with no
    // differences found.
    EXPECT_GT(compared, 30u);
    fs::remove_all(dir);
    EXPECT_NE(std::system(("'" + tool + "' >/dev/null 2>&1").c_str()), 0) << "no folder given";
}
