// The standard maps of the generated game folder, the bad fixtures and the
// stress description used for timing.
#include "mkmap/mm_internal.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace mkmap {

namespace {

// Turns map descriptions, kept here as text, into compiled maps on disk. write_standard_maps
// compiles and checks the fixed descriptions one by one and writes each result, with its light and
// texture files where there are any. write_bad_fixtures compiles small maps and mostly spoils one
// field in a copy, so that a reader can be tried on one fault at a time. stress_description builds
// text alone and writes nothing. Directories are made before the files that go into them, and the
// first failure ends a run with its reason in error.
const char* kStart = R"(# One lit room with a player start.
version 29
worldspawn {
  "message" "mkmap start room"
  room -256 -256 0 256 256 192 16 wall1 floor floor1 ceiling ceil1
}
info_player_start { origin 0 0 24 "angle" "0" }
light { origin 0 0 160 "light" "300" }
light { origin -160 -160 96 "light" "200" }
)";

// Neighbouring rooms stand 16 units apart and each cut spans exactly that gap, as from x 112 to
// 128 between the corridor and room B. The door box repeats the coordinates of that cut, and the
// water box those of the cut between rooms B and C, so a wall, its cut and its filler must move
// together. The ramp ends at x -272 and height 32, where the low ledge begins. Room D stays closed
// only as long as no cut touches it.
const char* kRooms = R"(# Rooms joined by a corridor and a door, with a liquid window, a sky
# ceiling, steps of 18 and 19 units, a ramp, ledges and a closed room.
version 29
lit
texture +0button size 32 32 pattern stripes colour 120 20 20 colour 250 80 80
texture +1button size 32 32 pattern stripes colour 20 120 20 colour 80 250 80
texture +2button size 32 32 pattern stripes colour 20 20 120 colour 80 80 250
texture +abutton size 32 32 pattern solid colour 90 90 90
texture light1 size 32 32 pattern grid colour 200 200 160 colour 255 255 220 fullbright
worldspawn {
  "message" "mkmap rooms"
  "light" "8"
  # room A (start), the corridor, room B (sky), room C (lava), room D (closed)
  room -512 -192 0 -128 192 256 16 wall1 floor floor1 ceiling ceil1
  room -112 -64 0 112 64 128 16 wall2 floor floor2 ceiling ceil1
  room 128 -256 0 640 256 256 16 wall3 floor floor1 sky sky1
  room 128 272 0 640 528 192 16 wall2 floor floor2 ceiling ceil1
  room -512 -464 0 -128 -208 192 16 wall1 floor floor2 ceiling ceil1
  cut -128 -48 0 -112 48 112
  cut 112 -48 0 128 48 112
  cut 300 256 64 460 272 160
  box 300 256 64 460 272 160 *water1 contents water
  # steps of 18 and 19 units, a ramp up to a ledge at 32,
  # and a high ledge at 64
  box -496 -176 0 -432 -112 18 step1
  box -496 112 0 -432 176 19 step1
  box -400 -32 0 -272 32 32 ramp1 slope +x
  box -272 -32 0 -208 32 32 ledge1
  box -400 -192 0 -272 -128 64 ledge1
  box -336 -16 240 -304 16 256 light1
  # lava pool with a rim in room C
  box 400 300 0 600 316 48 rim1
  box 400 484 0 600 500 48 rim1
  box 400 316 0 416 484 48 rim1
  box 584 316 0 600 484 48 rim1
  box 416 316 0 584 484 32 *lava1 contents lava
}
info_player_start { origin -384 96 24 "angle" "0" }
func_door {
  "angle" "-1"
  "speed" "100"
  "wait" "3"
  "lip" "8"
  box 112 -48 0 128 48 112 door1
}
func_button {
  "angle" "180"
  "target" "none"
  box 624 -16 48 640 16 80 +0button
}
light { origin -320 0 200 "light" "300" }
light { origin -160 -120 96 "light" "180" "_color" "1 0.8 0.6" }
light { origin 0 0 100 "light" "200" }
light { origin 384 0 200 "light" "320" }
light { origin 200 -200 64 "light" "200" "style" "1" "_color" "1 0.2 0.2" }
light { origin 560 200 64 "light" "200" "style" "5" "_color" "0.2 1 0.2" }
light { origin 384 -100 32 "light" "150" "style" "10" "_color" "0.2 0.2 1" }
light { origin 384 400 160 "light" "280" "_color" "1 0.6 0.3" }
light { origin -320 -336 128 "light" "300" "style" "2" "_color" "1 0 0" }
info_null { origin -320 -336 64 }
)";

// The tunnel is what two boxes leave free: the upper one starts at height 40 over y 128 to 256,
// the lower one fills y 128 to 192 beneath it, so y 192 to 256 stays open. The last light, at y
// 224 and height 20, stands inside it.
const char* kHlRoom = R"(# A version 30 room: WAD3 textures, RGB light, a crouch tunnel.
version 30
wad mkmap_hl.wad
texture {fence1 size 64 64 pattern holes colour 90 70 40 colour 180 150 90
texture hlinmap1 size 64 64 pattern checker colour 40 40 90 colour 120 120 220 inmap
worldspawn {
  "message" "mkmap half-life room"
  room -320 -256 0 320 256 224 16 hlwall1 floor hlfloor1 ceiling hlceil1
  # a crouch tunnel: 40 units high, 64 wide, along the north wall
  box -192 128 40 192 256 224 hlwall2
  box -192 128 0 192 192 40 hlwall2
  box -96 -128 0 -80 -32 96 {fence1
  box 160 -200 0 224 -136 64 hlinmap1
}
info_player_start { origin 0 -64 36 "angle" "90" }
light { origin 0 0 180 "light" "320" "_color" "255 220 180" }
light { origin -200 -150 80 "light" "200" "_color" "80 120 255" }
light { origin 0 224 20 "light" "120" "_color" "60 255 60" }
)";

// Replaces an existing file. Success needs a full write and a clean close, since buffered bytes
// may reach the disk only at the close. A failed write can leave a partial file behind.
bool write_file(const std::string& path, const std::vector<uint8_t>& data, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path;
        return false;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose stands first in the condition so that the file is closed even after a short write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) error = "cannot write " + path;
    return ok;
}

// Makes each parent in turn: "a/b" gives "a", then "a/b". Starting at 1 skips the empty name
// before a leading slash. Results of mkdir are ignored because the directory often exists already;
// a real failure shows when write_file cannot open its file.
void make_dirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

// Succeeds only if the text compiles and check_bsp finds nothing. Just the first problem is
// reported, with the map's name in front.
bool compile_named(const std::string& text, const std::string& name, CompileOutput& out, std::string& error) {
    if (!compile_text(text, out, error)) {
        error = name + ": " + error;
        return false;
    }
    auto problems = check_bsp(out.bsp);
    if (!problems.empty()) {
        error = name + ": " + problems[0];
        return false;
    }
    return true;
}

}  // namespace

// Each name becomes the file stem under maps/ and the prefix of error messages.
std::vector<NamedText> standard_maps() {
    return {{"start", kStart}, {"rooms", kRooms}, {"hlroom", kHlRoom}};
}

std::string stress_description(int boxes) {
    // A grid of closed cells with doorways, pillars and lights.
    std::string s = "version 29\nworldspawn {\n";
    // Each cell counts as six boxes, and the grid is the smallest square that reaches the
    // requested number: 100 boxes need 5 by 5 cells, as 4 by 4 gives only 96. Six or fewer give
    // one cell.
    int cells = 1;
    while (cells * cells * 6 < boxes) ++cells;
    const int size = 192;
    char buf[256];
    int made = 0;
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            // Cells repeat every 208 units, which leaves 16 between them for the wall; the second
            // spans 208 to 400.
            int x0 = i * (size + 16), y0 = j * (size + 16);
            std::snprintf(buf, sizeof buf, "  room %d %d 0 %d %d 128 16 wall%d floor floor%d\n", x0, y0, x0 + size,
                          y0 + size, (i + j) % 3 + 1, (i * j) % 2 + 1);
            s += buf;
            made += 6;
        }
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            int x0 = i * (size + 16), y0 = j * (size + 16);
            if (i + 1 < cells) {
                // The doorway is 48 wide and moves by 0, 16 or 32 with the row, so it ends at most
                // 144 into the 192-unit side and never meets a corner.
                std::snprintf(buf, sizeof buf, "  cut %d %d 0 %d %d 96\n", x0 + size, y0 + 64 + (j % 3) * 16,
                              x0 + size + 16, y0 + 112 + (j % 3) * 16);
                s += buf;
            }
            // Odd columns get this doorway only in every third row. The grid stays connected all
            // the same: the cuts above join all cells of a row, and column 0, being even, joins
            // all the rows.
            if (j + 1 < cells && (i % 2 == 0 || j % 3 == 0)) {
                std::snprintf(buf, sizeof buf, "  cut %d %d 0 %d %d 96\n", x0 + 48 + (i % 4) * 16, y0 + size,
                              x0 + 96 + (i % 4) * 16, y0 + size + 16);
                s += buf;
            }
        }
    for (int j = 0; j < cells && made < boxes; ++j)
        for (int i = 0; i < cells && made < boxes; ++i) {
            int x0 = i * (size + 16), y0 = j * (size + 16);
            std::snprintf(buf, sizeof buf, "  box %d %d 0 %d %d %d pillar1\n", x0 + 128, y0 + 128, x0 + 144, y0 + 144,
                          32 + (i * 7 + j * 5) % 96);
            s += buf;
            ++made;
        }
    // The brace closes worldspawn, so all room and cut lines must come before it. The start is the
    // middle of the first cell.
    s += "}\ninfo_player_start { origin 96 96 24 }\n";
    // Every second cell in both directions is lit, so a 5 by 5 grid gets 9 lights.
    for (int j = 0; j < cells; j += 2)
        for (int i = 0; i < cells; i += 2) {
            std::snprintf(buf, sizeof buf, "light { origin %d %d 100 \"light\" \"200\" }\n", i * (size + 16) + 64,
                          j * (size + 16) + 64);
            s += buf;
        }
    return s;
}

// Maps written before a failure stay on disk.
bool write_standard_maps(const std::string& gamedir, std::string& error) {
    make_dirs(gamedir + "/maps");
    for (const auto& m : standard_maps()) {
        CompileOutput out;
        if (!compile_named(m.text, m.name, out, error)) return false;
        if (!write_file(gamedir + "/maps/" + m.name + ".bsp", out.bsp, error)) return false;
        if (!out.lit.empty() && !write_file(gamedir + "/maps/" + m.name + ".lit", out.lit, error)) return false;
        if (!out.wad.empty()) {
            // The text is parsed once more to learn the name of the texture file, which is not
            // taken from the compile output here.
            MapDesc d;
            parse_description(m.text, d, error);
            make_dirs(gamedir + "/textures");
            if (!write_file(gamedir + "/textures/" + d.wad, out.wad, error)) return false;
        }
    }
    return true;
}

bool write_bad_fixtures(const std::string& dir, std::string& error) {
    make_dirs(dir);
    CompileOutput base;
    if (!compile_named(kStart, "start", base, error)) return false;
    // The header is a 4-byte version followed by an offset and a length for each lump, 4 bytes
    // each. Field 0 is the offset and field 1 the length, so the length of lump 3 lies at 4 + 24 +
    // 4 = 32.
    auto lump_at = [](int lump, int field) -> size_t { return 4 + 8 * lump + 4 * field; };
    auto save = [&](const std::string& name, const std::vector<uint8_t>& d) {
        return write_file(dir + "/" + name, d, error);
    };
    {  // version 28
        std::vector<uint8_t> d = base.bsp;
        set_u32(d, 0, 28);
        if (!save("version28.bsp", d)) return false;
    }
    {  // the faces lump runs past the end of the file
        std::vector<uint8_t> d = base.bsp;
        uint32_t ofs = get_u32(&d[lump_at(LUMP_FACES, 0)]);
        // Wherever the lump starts, it now ends 80 bytes beyond the file.
        set_u32(d, lump_at(LUMP_FACES, 1), (uint32_t)(d.size() - ofs + 20 * 4));
        if (!save("lump_past_end.bsp", d)) return false;
    }
    {  // a vertex lump whose length is no multiple of its 12-byte record
        std::vector<uint8_t> d = base.bsp;
        uint32_t len = get_u32(&d[lump_at(LUMP_VERTEXES, 1)]);
        // A whole number of records less 5 bytes always leaves a remainder of 7: 96 becomes 91.
        // The lump still lies within the file, so only the record size is wrong.
        set_u32(d, lump_at(LUMP_VERTEXES, 1), len - 5);
        if (!save("odd_lump.bsp", d)) return false;
    }
    {  // out-of-range indices, one kind per file
        BspFile f = base.file;
        // The count itself is the first index out of range, which also catches a test written with
        // > instead of >=. f is reloaded from base before each change so that the faults do not
        // add up.
        f.marksurfaces[0] = (uint16_t)f.faces.size();
        if (!save("bad_marksurface.bsp", write_bsp(f))) return false;
        f = base.file;
        // The texture lump begins with its number of textures, which is one past the last valid
        // index.
        f.texinfo[0].miptex = get_i32(f.textures.data());
        if (!save("bad_miptex.bsp", write_bsp(f))) return false;
        f = base.file;
        f.nodes[0].plane = (int32_t)f.planes.size();
        if (!save("bad_plane.bsp", write_bsp(f))) return false;
        f = base.file;
        f.faces[0].firstedge = (int32_t)f.surfedges.size();
        if (!save("bad_surfedge.bsp", write_bsp(f))) return false;
        f = base.file;
        // A child of zero or more names a node and a negative one a leaf, so this must stay
        // positive to count as a bad node.
        f.nodes[0].children[0] = (int16_t)f.nodes.size();
        if (!save("bad_child.bsp", write_bsp(f))) return false;
    }
    {  // a texture that is not a multiple of 16 wide
        BspFile f = base.file;
        uint32_t ofs = get_u32(&f.textures[4]);
        // The first table entry gives the record's offset within the lump, and the width follows
        // its 16-byte name. 24 is a multiple of 8 but not of 16.
        set_u32(f.textures, ofs + 16, 24);
        if (!save("bad_texture_size.bsp", write_bsp(f))) return false;
    }
    {  // animation frames 0 and 2 without 1
        // Nothing is patched here: the gap is in the description, and the map still has to pass
        // compile_named to be written.
        const char* text = "version 29\ntexture +0anim\ntexture +2anim\nworldspawn {\n"
                           "  room -64 -64 0 64 64 64 8 wall1 floor +0anim\n}\n"
                           "info_player_start { origin 0 0 24 }\n";
        CompileOutput out;
        if (!compile_named(text, "anim", out, error)) return false;
        if (!save("missing_frame.bsp", out.bsp)) return false;
    }
    {  // coloured light files: version 1 (good), version 2, bad magic
        const char* text = "version 29\nlit\nworldspawn {\n  room -128 -128 0 128 128 128 16 wall1\n}\n"
                           "info_player_start { origin 0 0 24 }\n"
                           "light { origin 0 0 100 \"light\" \"300\" \"_color\" \"1 0.3 0.3\" }\n";
        CompileOutput out;
        if (!compile_named(text, "lit", out, error)) return false;
        // The magic takes bytes 0 to 3 and the version starts at byte 4. Each light file gets a
        // map of the same stem, and the three maps are identical, so only the light file can make
        // a difference.
        std::vector<uint8_t> v2 = out.lit, magic = out.lit;
        set_u32(v2, 4, 2);
        magic[0] = 'X';
        if (!save("lit_ok.bsp", out.bsp) || !save("lit_ok.lit", out.lit) || !save("lit_v2.bsp", out.bsp) ||
            !save("lit_v2.lit", v2) || !save("lit_magic.bsp", out.bsp) || !save("lit_magic.lit", magic))
            return false;
    }
    return true;
}

}  // namespace mkmap
