// The box description format: parsing and its help text.
#include "mkmap/mkmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace mkmap {

// Linear search over the pairs. A missing key yields an empty string, the same answer as a key
// stored with an empty value, so callers that must tell the two apart use has().
std::string EntityDesc::get(const std::string& key) const {
    for (const auto& kv : keys)
        if (kv.first == key) return kv.second;
    return "";
}

bool EntityDesc::has(const std::string& key) const {
    for (const auto& kv : keys)
        if (kv.first == key) return true;
    return false;
}

// Overwrites the value in place when the key exists, so a repeated key keeps its first position
// and takes its last value. A new key goes to the end, which keeps the pairs in the order they
// were written.
void EntityDesc::set(const std::string& key, const std::string& value) {
    for (auto& kv : keys)
        if (kv.first == key) {
            kv.second = value;
            return;
        }
    keys.emplace_back(key, value);
}

// The text repeats limits that the parser below enforces, such as the coordinate range in
// read_coords and the multiples of 16 in texture_line, so a change to one needs the same change in
// the other. The raw literal ends at the first closing parenthesis followed directly by a double
// quote, so that pair must not appear in the text.
std::string description_help() {
    return R"(mkmap - compiles a box description into a brush map (version 29 or 30)

usage:
  mkmap [options] INPUT.txt OUTPUT.bsp   compile one description
  mkmap --check FILE.bsp [FILE.lit]      run the structural checker on a map
  mkmap --standard GAMEDIR               write the standard maps into GAMEDIR/maps
  mkmap --fixtures DIR                   write the bad-input fixtures into DIR
  mkmap --help                           this text
options:
  --vis full|all|none   override the description's visibility mode
  --quiet               print no statistics
A WAD3 named by the description is written beside OUTPUT.bsp, a coloured light
file as OUTPUT.lit.

THE DESCRIPTION FORMAT
A text file of lines. '#' or '//' starts a comment that runs to the end of the
line. Words are separated by blanks; a word with blanks is written in double
quotes. The braces '{' and '}' of an entity stand apart, with blanks around.
Numbers are plain decimals. Coordinates are map units (x east, y north, z up)
and must lie within -32000..32000.

Global lines (before or between entities):
  version 29|30         map version (default 29)
  wad NAME.wad          version 30: the texture pixels go into a WAD3 file of
                        this name (written beside the map, loaded by the engine
                        as textures/NAME.wad); the map keeps only the names,
                        except for textures marked 'inmap'. Also sets the
                        world's "wad" key.
  vis full|all|none     full: leaf-to-leaf visibility from portal flow (the
                        default); all: every leaf sees every leaf (rows are
                        written); none: no visibility data at all
  lit                   version 29: also write NAME.lit (coloured light,
                        "KLIT" version 1) beside the map
  texture NAME [size W H] [pattern P] [colour R G B]... [fullbright] [inmap]
                        declare a generated texture (every declared texture is
                        stored in the map, used or not; undeclared names used by
                        faces get a pattern chosen from the name). W and H are
                        multiples of 16 (default 64 x 64; names beginning with
                        "sky" default to 256 x 128). Patterns: solid, checker,
                        brick, stripes, grid, noise, sky, holes ('{' textures:
                        index 255, transparent, in a grid of holes). Colours are
                        0..255 each; 'fullbright' puts fullbright palette
                        indices (224..254) into a version 29 texture.
  Texture names follow the map rules: "sky..." makes sky, a leading '*' a
  liquid surface, "+0name".."+9name" and "+aname".."+jname" animation frames
  (declare every frame), a leading '{' a texture with transparent pixels.

Entities:
  CLASSNAME {
    "key" "value"       a key/value pair of the entity text (in order)
    origin X Y Z        the same as "origin" "X Y Z"
                        (pairs and origins may share a line; a box, room or
                        cut takes the rest of its line; a short entity may
                        stand on one line)
    box X0 Y0 Z0 X1 Y1 Z1 TEX [contents C] [face DIR TEX]... [scale S]
        [slope DIR]     a box from its minimum to its maximum corner. C is
                        solid (default), water, slime, lava or sky. DIR is one
                        of -x +x -y +y -z +z and gives that face its own
                        texture. S is world units per texel (default 1).
                        'slope DIR' (DIR one of +x -x +y -y) makes a solid
                        ramp: its top is one plane rising from Z0 at the far
                        side to Z1 at the DIR side (the +z face texture
                        covers the slope); ramps must not overlap each
                        other, and a cut must not touch a ramp
    room X0 Y0 Z0 X1 Y1 Z1 T TEX [floor TEX] [ceiling TEX] [sky TEX]
                        six walls of thickness T around the open interior
                        X0..X1; 'sky' makes the ceiling a sky volume
    cut X0 Y0 Z0 X1 Y1 Z1
                        remove this volume from the boxes written so far in
                        this entity (doorways, windows)
  }
Where boxes overlap, the denser contents win (solid, then sky, lava, slime,
water); a visible face takes the texture of a box whose face lies there.
The first entity must be "worldspawn"; its boxes are the world. The boxes of any
other entity make a submodel ("*1", "*2", ... in entity order) and the entity
gets its "model" key. Entities whose class name begins with "light" are point
lights: "light" intensity (default 300), "_color" R G B (0..1 or 0..255),
"style" 0..63, "wait" fall-off per unit (default 1). The world's "light" key
gives every lit face a minimum light. Space that no entity origin can reach is
filled as solid; a description that leaks is compiled without that fill.

example:
  version 29
  worldspawn {
    "message" "one room"
    room -128 -128 0 128 128 128 16 wall1 floor floor1
  }
  info_player_start { origin 0 0 24 }
  light { origin 0 0 96  "light" "250" }
)";
}

namespace {

// The quoted flag outlives the quote marks themselves: entity_line needs it to tell a key from a
// keyword, and run() needs it to tell a brace in a value from one that opens or closes an entity.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits one line into words and appends them to out. It returns false just for a quote that is
// not closed on the same line; a blank or comment line succeeds and adds nothing.
bool tokenize_line(const std::string& line, std::vector<Token>& out, std::string& err) {
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // Tested only where a new word would begin, so a '#' or '//' in the middle of a word or
        // inside quotes is ordinary text: wall#1 is one word, while wall #1 is the word wall and a
        // comment.
        if (c == '#' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) break;
        if (c == '"') {
            // The word runs to the next quote mark, with no escape sequences, so a value cannot
            // contain a double quote. Two marks side by side give an empty quoted word, which is
            // still a token.
            size_t j = line.find('"', i + 1);
            if (j == std::string::npos) {
                err = "unterminated quoted word";
                return false;
            }
            out.push_back({line.substr(i + 1, j - i - 1), true});
            i = j + 1;
            continue;
        }
        // A brace stands alone; a word may begin with '{' (alpha textures).
        if ((c == '{' || c == '}') &&
            (i + 1 == line.size() || line[i + 1] == ' ' || line[i + 1] == '\t' || line[i + 1] == '\r')) {
            out.push_back({std::string(1, c), false});
            ++i;
            continue;
        }
        // The character at i is neither blank nor a quote here, so the word has at least one
        // character and the outer loop moves on. A quote also ends the word, so abc"d e" gives abc
        // and then the quoted word d e.
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r' && line[j] != '"') ++j;
        out.push_back({line.substr(i, j - i), false});
        i = j;
    }
    return true;
}

// Accepts the string when strtod consumes it to the end, so 12x is refused.
bool to_number(const std::string& s, double& v) {
    // Without this test an empty string would pass as zero: strtod would consume nothing and leave
    // end on the terminating zero.
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end && *end == 0;
}

// Goes through double, so 64 and 64.0 both give 64 while 64.5 is refused because it does not
// survive the round trip through int. v is left alone on failure.
bool to_int(const std::string& s, int& v) {
    double d;
    if (!to_number(s, d) || d != (double)(int)d) return false;
    v = (int)d;
    return true;
}

// Zero is the answer for an unknown name, and box_line tests for it.
int contents_by_name(const std::string& s) {
    if (s == "solid") return CONTENTS_SOLID;
    if (s == "water") return CONTENTS_WATER;
    if (s == "slime") return CONTENTS_SLIME;
    if (s == "lava") return CONTENTS_LAVA;
    if (s == "sky") return CONTENTS_SKY;
    return 0;
}

// The index is twice the axis plus one for the positive side, so +y gives 2 * 1 + 1 = 3. box_line
// uses it directly as the index into the box's face textures, so the order of the names must not
// change. An unknown name gives -1.
int dir_by_name(const std::string& s) {
    static const char* names[6] = {"-x", "+x", "-y", "+y", "-z", "+z"};
    for (int i = 0; i < 6; ++i)
        if (s == names[i]) return i;
    return -1;
}

}  // namespace

// Computes the plane of a ramp's sloping top as a unit normal that points up and out, and its
// distance along that normal. Returns false, with n and dist untouched, when the box is not a
// ramp. Slope codes are 0 for +x, 1 for -x, 2 for +y and 3 for -y. The box needs a positive
// extent, or len would be zero; read_coords sees to that for parsed boxes.
bool box_slope(const BoxDesc& b, double n[3], double& dist) {
    if (b.slope < 0 || b.slope > 3) return false;
    const int k = b.slope < 2 ? 0 : 1;             // the axis the ramp rises along
    const bool up = (b.slope & 1) == 0;            // rises towards +k
    const double h = b.maxs[2] - b.mins[2], w = b.maxs[k] - b.mins[k];
    const double len = std::sqrt(h * h + w * w);
    n[0] = n[1] = 0;
    // The normal leans away from the side the ramp rises to. For a +x ramp from 0 to 64 in x and 0
    // to 48 in z, len is 80, the normal is (-0.6, 0, 0.8) and dist is 0; the high edge at x 64, z
    // 48 gives -38.4 + 38.4 = 0, so it lies on the same plane.
    n[k] = (up ? -h : h) / len;
    n[2] = w / len;
    // Slot 0 holds the coordinate on axis k, whichever axis that is, so the sum below pairs it
    // with n[k] and not with n[0]. The remaining horizontal axis has a zero normal component and
    // drops out.
    const double low[3] = {up ? b.mins[k] : b.maxs[k], 0, b.mins[2]};  // a point on the low edge
    dist = (n[k] * low[0] + n[2] * low[2]);
    return true;
}

// Largest value of -n.p over the points p of the box hmin..hmax, found by picking the better end
// on each axis. Moving a plane outwards by this amount gives the plane on which the box's origin
// lies when the box just rests on the first one. With n (-0.6, 0, 0.8), x and y from -16 to 16 and
// z from -24 to 32, the sum is 9.6 + 0 + 19.2 = 28.8.
double hull_support(const double n[3], const double hmin[3], const double hmax[3]) {
    double s = 0;
    for (int k = 0; k < 3; ++k) s += n[k] > 0 ? -n[k] * hmin[k] : -n[k] * hmax[k];
    return s;
}

namespace {

// a minus b as up to six boxes (b clipped to a first).
std::vector<BoxDesc> subtract(const BoxDesc& a, const double bmin[3], const double bmax[3]) {
    std::vector<BoxDesc> out;
    // Boxes that merely share a face count as apart, and a comes back whole as the single piece.
    for (int k = 0; k < 3; ++k)
        if (bmax[k] <= a.mins[k] || bmin[k] >= a.maxs[k]) {
            out.push_back(a);
            return out;
        }
    // The space still to be divided. Each step slices off what lies outside b on one side and
    // shrinks rest to match, so the pieces do not overlap. A wall 0 0 0 to 16 256 128 minus a
    // doorway 0 96 0 to 16 160 96 gives y 0..96, then y 160..256, then the lintel y 96..160, z
    // 96..128. Pieces are copies and keep the textures, contents and line of a.
    BoxDesc rest = a;
    for (int k = 0; k < 3; ++k) {
        if (bmin[k] > rest.mins[k]) {
            BoxDesc piece = rest;
            piece.maxs[k] = bmin[k];
            out.push_back(piece);
            rest.mins[k] = bmin[k];
        }
        if (bmax[k] < rest.maxs[k]) {
            BoxDesc piece = rest;
            piece.mins[k] = bmax[k];
            out.push_back(piece);
            rest.maxs[k] = bmax[k];
        }
    }
    // The result is empty when b covers a completely, a case cut_line has to handle.
    return out;  // `rest` is the removed part
}

// Writes straight into the caller's description and error string, so after a failure the
// description holds whatever was read up to that point.
struct Parser {
    MapDesc& d;
    std::string& err;
    int line = 0;
    // The entity whose braces are open, or null between entities. It points into d.entities, which
    // may move its elements when it grows; that is sound because an entity is added only while
    // this is null.
    EntityDesc* ent = nullptr;

    // Returns false so that a caller can report and leave in one statement. The line number is the
    // one run() has reached; for checks made after the loop that is the last line of the text.
    bool fail(const std::string& msg) {
        err = "line " + std::to_string(line) + ": " + msg;
        return false;
    }

    // Reads six numbers starting at word at, the minimum corner first. The callers pass 1 to skip
    // their keyword.
    bool read_coords(const std::vector<Token>& t, size_t at, double* mins, double* maxs) {
        if (t.size() < at + 6) return fail("expected six coordinates");
        double v[6];
        for (int i = 0; i < 6; ++i)
            if (!to_number(t[at + i].text, v[i])) return fail("bad number '" + t[at + i].text + "'");
        for (int k = 0; k < 3; ++k) {
            mins[k] = v[k];
            maxs[k] = v[k + 3];
            // Written as a negated less-than so that a NaN, which strtod accepts as a word, is
            // refused too. Equal values are refused, so a parsed box has volume.
            if (!(mins[k] < maxs[k])) return fail("a box needs its minimum below its maximum on every axis");
            // One test per corner is enough: the minimum is already known to lie below the
            // maximum, so both are in range.
            if (mins[k] < -32000 || maxs[k] > 32000) return fail("coordinate out of range");
        }
        return true;
    }

    // Handles a line outside the braces. Repeated version, wad or vis lines simply overwrite the
    // earlier value. Whether the settings agree with each other is checked at the end of run(),
    // since they may come in any order and even after the entities.
    bool global_line(const std::vector<Token>& t) {
        const std::string& w = t[0].text;
        if (w == "version") {
            int v;
            if (t.size() != 2 || !to_int(t[1].text, v) || (v != 29 && v != 30))
                return fail("version must be 29 or 30");
            d.version = v;
            return true;
        }
        if (w == "wad") {
            if (t.size() != 2 || t[1].text.empty()) return fail("wad needs one file name");
            d.wad = t[1].text;
            return true;
        }
        if (w == "vis") {
            if (t.size() != 2) return fail("vis needs full, all or none");
            if (t[1].text == "full") d.vis = VisMode::Full;
            else if (t[1].text == "all") d.vis = VisMode::All;
            else if (t[1].text == "none") d.vis = VisMode::None;
            else return fail("vis needs full, all or none");
            return true;
        }
        if (w == "lit") {
            d.lit = true;
            return true;
        }
        if (w == "texture") return texture_line(t);
        return fail("unknown line '" + w + "'");
    }

    bool texture_line(const std::vector<Token>& t) {
        if (t.size() < 2) return fail("texture needs a name");
        TextureDesc td;
        td.name = t[1].text;
        if (td.name.empty() || td.name.size() > 15) return fail("texture names have 1 to 15 characters");
        // Set before the options are read, so an explicit size still replaces it.
        if (td.name.compare(0, 3, "sky") == 0) td.width = 256, td.height = 128;
        // Each branch also checks that its arguments are present, so an option cut short by the
        // end of the line falls through to the refusal at the bottom instead of reading past the
        // last word.
        for (size_t i = 2; i < t.size();) {
            const std::string& w = t[i].text;
            if (w == "size" && i + 2 < t.size()) {
                if (!to_int(t[i + 1].text, td.width) || !to_int(t[i + 2].text, td.height) || td.width <= 0 ||
                    td.height <= 0 || td.width % 16 || td.height % 16 || td.width > 1024 || td.height > 1024)
                    return fail("texture sizes are multiples of 16 up to 1024");
                i += 3;
            } else if (w == "pattern" && i + 1 < t.size()) {
                // Kept as written; the name is not compared with the known patterns here.
                td.pattern = t[i + 1].text;
                i += 2;
            } else if ((w == "colour" || w == "color") && i + 3 < t.size()) {
                std::array<uint8_t, 3> c;
                for (int k = 0; k < 3; ++k) {
                    int v;
                    if (!to_int(t[i + 1 + k].text, v) || v < 0 || v > 255) return fail("colours are 0..255");
                    c[k] = (uint8_t)v;
                }
                // Colours accumulate in the order given, so repeating the option adds one and does
                // not replace the last.
                td.colours.push_back(c);
                i += 4;
            } else if (w == "fullbright") {
                td.fullbright = true;
                ++i;
            } else if (w == "inmap") {
                td.inmap = true;
                ++i;
            } else {
                return fail("unknown texture option '" + w + "'");
            }
        }
        // The duplicate test is an exact comparison, so names that differ in case count as
        // different textures.
        for (const auto& o : d.textures)
            if (o.name == td.name) return fail("texture " + td.name + " declared twice");
        d.textures.push_back(td);
        return true;
    }

    bool check_tex(const std::string& name) {
        if (name.empty() || name.size() > 15) return fail("texture names have 1 to 15 characters");
        return true;
    }

    // The words are the keyword, six coordinates, the texture at 7 and options from 8 on. The box
    // joins the entity only after the whole line has been accepted.
    bool box_line(const std::vector<Token>& t) {
        BoxDesc b;
        b.line = line;
        if (!read_coords(t, 1, b.mins, b.maxs)) return false;
        if (t.size() < 8) return fail("box needs a texture");
        if (!check_tex(t[7].text)) return false;
        // The main texture goes on all six faces first, and face options then replace single ones,
        // so a later face option for the same side wins.
        for (auto& s : b.tex) s = t[7].text;
        for (size_t i = 8; i < t.size();) {
            const std::string& w = t[i].text;
            if (w == "contents" && i + 1 < t.size()) {
                b.contents = contents_by_name(t[i + 1].text);
                if (!b.contents) return fail("unknown contents '" + t[i + 1].text + "'");
                i += 2;
            } else if (w == "face" && i + 2 < t.size()) {
                int dir = dir_by_name(t[i + 1].text);
                if (dir < 0) return fail("face directions are -x +x -y +y -z +z");
                if (!check_tex(t[i + 2].text)) return false;
                b.tex[dir] = t[i + 2].text;
                i += 3;
            } else if (w == "scale" && i + 1 < t.size()) {
                if (!to_number(t[i + 1].text, b.scale) || b.scale < 0.125 || b.scale > 16)
                    return fail("scale must be 0.125..16");
                i += 2;
            } else if (w == "slope" && i + 1 < t.size()) {
                int dir = dir_by_name(t[i + 1].text);
                if (dir < 0 || dir > 3) return fail("slope directions are +x -x +y -y");
                // Direction indices put the negative side first and slope codes the positive side,
                // so the two swap within each axis: +y has index 3 and becomes code 2, which
                // box_slope reads as axis 1, rising. The z directions were refused above, which
                // keeps the index within the table.
                static const int kSlope[4] = {1, 0, 3, 2};  // -x, +x, -y, +y -> slope code
                b.slope = kSlope[dir];
                i += 2;
            } else {
                return fail("unknown box option '" + w + "'");
            }
        }
        // Checked after the loop because contents and slope may be given in either order.
        if (b.slope >= 0 && b.contents != CONTENTS_SOLID) return fail("a ramp must be solid");
        if (b.slope >= 0 && !(b.mins[2] < b.maxs[2])) return fail("a ramp needs a height");
        ent->boxes.push_back(b);
        return true;
    }

    // Turns the open interior into six boxes outside it, so the coordinates given are those of the
    // space inside and the walls add their thickness beyond them.
    bool room_line(const std::vector<Token>& t) {
        double mn[3], mx[3], th;
        if (!read_coords(t, 1, mn, mx)) return false;
        if (t.size() < 9) return fail("room needs a thickness and a texture");
        if (!to_number(t[7].text, th) || th <= 0) return fail("bad wall thickness");
        std::string wall = t[8].text, floor = wall, ceil = wall, sky;
        if (!check_tex(wall)) return false;
        // Options come in pairs of a keyword and a texture, hence the step of two and the test for
        // a keyword left without its texture.
        for (size_t i = 9; i < t.size(); i += 2) {
            if (i + 1 >= t.size()) return fail("room option without a texture");
            const std::string& w = t[i].text;
            if (!check_tex(t[i + 1].text)) return false;
            if (w == "floor") floor = t[i + 1].text;
            else if (w == "ceiling") ceil = t[i + 1].text;
            else if (w == "sky") sky = t[i + 1].text;
            else return fail("unknown room option '" + w + "'");
        }
        auto add_box = [&](double x0, double y0, double z0, double x1, double y1, double z1,
                          const std::string& tex, int contents) {
            BoxDesc b;
            b.line = line;
            b.mins[0] = x0, b.mins[1] = y0, b.mins[2] = z0;
            b.maxs[0] = x1, b.maxs[1] = y1, b.maxs[2] = z1;
            for (auto& s : b.tex) s = tex;
            b.contents = contents;
            ent->boxes.push_back(b);
        };
        // The two x walls take the full outer size including the corners, the y walls fit between
        // them, and floor and ceiling cover just the interior, so the six boxes meet without
        // overlapping. For an interior -128 -128 0 to 128 128 128 with thickness 16, this first
        // wall is x -144..-128, y -144..144, z -16..144, and the floor is x -128..128, y
        // -128..128, z -16..0.
        add_box(mn[0] - th, mn[1] - th, mn[2] - th, mn[0], mx[1] + th, mx[2] + th, wall, CONTENTS_SOLID);
        add_box(mx[0], mn[1] - th, mn[2] - th, mx[0] + th, mx[1] + th, mx[2] + th, wall, CONTENTS_SOLID);
        add_box(mn[0], mn[1] - th, mn[2] - th, mx[0], mn[1], mx[2] + th, wall, CONTENTS_SOLID);
        add_box(mn[0], mx[1], mn[2] - th, mx[0], mx[1] + th, mx[2] + th, wall, CONTENTS_SOLID);
        add_box(mn[0], mn[1], mn[2] - th, mx[0], mx[1], mn[2], floor, CONTENTS_SOLID);
        if (sky.empty())
            add_box(mn[0], mn[1], mx[2], mx[0], mx[1], mx[2] + th, ceil, CONTENTS_SOLID);
        else
            add_box(mn[0], mn[1], mx[2], mx[0], mx[1], mx[2] + th, sky, CONTENTS_SKY);
        // Open volumes are recorded for the world alone, which is the first entity; cut_line does
        // the same with the volume it removes.
        if (ent == &d.entities[0]) {
            AirDesc a;
            for (int k = 0; k < 3; ++k) a.mins[k] = mn[k], a.maxs[k] = mx[k];
            d.air.push_back(a);
        }
        return true;
    }

    // Works on the boxes already in the open entity, so a box written after the cut is not
    // affected, and the order of lines matters.
    bool cut_line(const std::vector<Token>& t) {
        double mn[3], mx[3];
        if (!read_coords(t, 1, mn, mx)) return false;
        if (t.size() != 7) return fail("cut takes six coordinates");
        // The same overlap test as in subtract(), so a box that passes here really loses some
        // volume.
        auto touches = [&](const BoxDesc& b) {
            for (int k = 0; k < 3; ++k)
                if (mx[k] <= b.mins[k] || mn[k] >= b.maxs[k]) return false;
            return true;
        };
        // A cut box keeps its first piece in its place; the others go last.
        std::vector<BoxDesc>& boxes = ent->boxes;
        // The count is fixed before the loop because pieces are appended during it. They already
        // lie outside the cut and need no second visit.
        const size_t n = boxes.size();
        for (size_t i = 0; i < n; ++i) {
            if (!touches(boxes[i])) continue;
            // The test uses the ramp's bounding box, so a cut through the empty half above the
            // slope is refused as well. subtract() copies the slope code into its pieces, and each
            // piece would then become a smaller ramp of its own.
            if (boxes[i].slope >= 0) return fail("a cut must not touch a ramp");
            std::vector<BoxDesc> pieces = subtract(boxes[i], mn, mx);
            if (pieces.empty()) {
                // Zero width in x marks the box for removal; erasing it here would shift the boxes
                // still to be visited. No other box matches the mark, because parsed boxes and
                // room walls have a positive width.
                boxes[i].maxs[0] = boxes[i].mins[0];  // removed whole: dropped below
                continue;
            }
            boxes[i] = pieces[0];
            for (size_t k = 1; k < pieces.size(); ++k) boxes.push_back(pieces[k]);
        }
        boxes.erase(std::remove_if(boxes.begin(), boxes.end(),
                                   [](const BoxDesc& b) { return !(b.mins[0] < b.maxs[0]); }),
                    boxes.end());
        if (ent == &d.entities[0]) {
            AirDesc a;
            for (int k = 0; k < 3; ++k) a.mins[k] = mn[k], a.maxs[k] = mx[k];
            d.air.push_back(a);
        }
        return true;
    }

    // Key/value pairs and origins may share a line; a box, room or cut takes
    // the rest of its line.
    bool entity_line(const std::vector<Token>& all) {
        size_t i = 0;
        while (i < all.size()) {
            const std::string& w = all[i].text;
            // Quoting alone makes a word a key, so "origin" in quotes is an ordinary pair and the
            // bare word is the keyword with three numbers.
            if (all[i].quoted) {
                if (i + 1 >= all.size() || !all[i + 1].quoted) return fail("a key needs one quoted value");
                if (w.empty()) return fail("empty key");
                if (w == "classname") return fail("the class name is the word before '{'");
                if (w == "model") return fail("the model key is set by the compiler");
                ent->set(w, all[i + 1].text);
                i += 2;
                continue;
            }
            if (w == "origin") {
                double v[3];
                if (i + 3 >= all.size()) return fail("origin needs three numbers");
                for (int k = 0; k < 3; ++k)
                    if (!to_number(all[i + 1 + k].text, v[k])) return fail("bad number '" + all[i + 1 + k].text + "'");
                // The numbers are parsed only as a check; the key keeps the spelling of the
                // description, so 1.50 stays 1.50.
                ent->set("origin", all[i + 1].text + " " + all[i + 2].text + " " + all[i + 3].text);
                i += 4;
                continue;
            }
            // The rest of the line is copied so that the keyword lands at index 0, where the fixed
            // word positions of box_line, room_line and cut_line expect it.
            std::vector<Token> t(all.begin() + i, all.end());
            if (w == "box") return box_line(t);
            if (w == "room") return room_line(t);
            if (w == "cut") return cut_line(t);
            return fail("unknown entity line '" + w + "'");
        }
        return true;
    }

    // Reads the text line by line, cuts each line at its braces and hands the words between them
    // to global_line or entity_line, depending on whether an entity is open. It stops at the first
    // error.
    bool run(const std::string& text) {
        std::istringstream in(text);
        std::string raw;
        while (std::getline(in, raw)) {
            ++line;
            std::vector<Token> t;
            std::string terr;
            if (!tokenize_line(raw, t, terr)) return fail(terr);
            // '{' and '}' may share a line with other words: handle them in turn.
            size_t start = 0;
            // Each round takes the words up to the next unquoted brace. The line light { origin 0
            // 0 96 } gives light, which opens the entity, and then origin 0 0 96, which is stored
            // before the closing brace ends it.
            while (start < t.size()) {
                size_t end = start;
                while (end < t.size() && !(!t[end].quoted && (t[end].text == "{" || t[end].text == "}"))) ++end;
                std::vector<Token> part(t.begin() + start, t.begin() + end);
                if (end < t.size() && t[end].text == "{") {
                    if (ent) return fail("'{' inside an entity");
                    // The words are gathered per line, so the class name has to stand on the same
                    // line as its brace.
                    if (part.size() != 1 || part[0].quoted) return fail("'{' must follow one class name");
                    d.entities.emplace_back();
                    ent = &d.entities.back();
                    ent->line = line;
                    // The class name becomes the first pair of the entity, and entity_line refuses
                    // a second one.
                    ent->keys.emplace_back("classname", part[0].text);
                    if (d.entities.size() == 1 && part[0].text != "worldspawn")
                        return fail("the first entity must be worldspawn");
                    if (d.entities.size() > 1 && part[0].text == "worldspawn")
                        return fail("only one worldspawn");
                    start = end + 1;
                    continue;
                }
                if (!part.empty()) {
                    if (ent) {
                        if (!entity_line(part)) return false;
                    } else if (!global_line(part)) {
                        return false;
                    }
                }
                if (end < t.size()) {  // '}'
                    if (!ent) return fail("'}' without an entity");
                    ent = nullptr;
                }
                // Steps over the brace. With no brace left, end equals the word count, so this
                // passes it and ends the loop.
                start = end + 1;
            }
        }
        if (ent) return fail("entity not closed at the end of the file");
        // Has to come before the next check, which reads the first entity. The world may also have
        // lost its boxes to cuts, so they are counted here at the end and not while reading.
        if (d.entities.empty()) return fail("no worldspawn entity");
        if (d.entities[0].boxes.empty()) return fail("the world has no boxes");
        if (d.version == 29 && !d.wad.empty()) return fail("wad files are for version 30 maps");
        if (d.version == 30 && d.lit) return fail("lit files are for version 29 maps");
        return true;
    }
};

}  // namespace

// Clears the result first, so nothing from an earlier call remains. On success the error string is
// left as it was; on failure the description is incomplete.
bool parse_description(const std::string& text, MapDesc& out, std::string& error) {
    out = MapDesc();
    Parser p{out, error};
    if (!p.run(text)) return false;
    // The first entity exists here because run() refuses a text without one. A "wad" key written
    // in worldspawn itself takes precedence over the global line.
    if (!out.wad.empty() && !out.entities[0].has("wad")) out.entities[0].set("wad", out.wad);
    return true;
}

}  // namespace mkmap
