/*
 * Generates the game's pictures, sounds and test images from code and returns them in memory,
 * leaving it to the caller to store them. wad_pictures feeds build_gfx_wad, which encodes each
 * picture and packs all of them into one WAD; lmp_pictures returns pictures named by file path,
 * and lmp_file encodes one at a time. game_sounds walks sound_catalogue in order and synthesises a
 * wave for each entry, while game_images pairs drawn patterns with different image writers. The
 * small helpers in the unnamed namespaces compose panel, label and the shape functions.
 */
#include "tools/lib/gamedata.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/lib/charset.h"
#include "tools/lib/image.h"
#include "tools/lib/palette.h"
#include "tools/lib/wad.h"

namespace content {

namespace {

std::string upper(std::string s) {
    // Only ASCII a to z change, whatever the locale; digits and other bytes pass through.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

// A big digit or sign for the status bar numbers: the glyph at twice its size.
Picture number_pic(const std::string& name, char ch, uint8_t colour) {
    Picture p = blank_picture(name, 24, 24, kTransparent);
    // At scale 2 the 8 x 8 glyph covers 16 x 16 pixels, so from (4, 3) it ends at column 19 and
    // row 18, which leaves room for the shadow inside the 24 x 24 picture.
    draw_text(p.pixels, 24, 24, 4, 3, std::string(1, ch), colour, 1, 2);
    return p;
}

// Draws back to front: frame, head, eyes, mouth, damage dots, then the mark. hurt runs from 0 to 4
// in the calls here and sets both the mouth shape and the number of dots; pain only changes the
// mouth colour, so the caller supplies a matching tint.
Picture face(const std::string& name, int hurt, bool pain, uint8_t tint, const std::string& mark) {
    Picture p = blank_picture(name, 24, 24, colour::black + 2);
    bevel(p, 0, 0, 24, 24, 6, 1);
    disc(p, 12, 12, 10, tint);
    // Eyes and a mouth that droops as the health goes down.
    fill_rect(p, 7, 8, 3, 3, colour::black + 1);
    fill_rect(p, 14, 8, 3, 3, colour::black + 1);
    for (int x = 7; x <= 16; x++) {
        // The curve is 3 at x = 7, 0 at x = 12 and 2 at x = 16. Below hurt 3 it is subtracted,
        // putting the left end at row 15 and the middle at row 18, a smile. From hurt 3 it is
        // added, giving rows 19 and 16, a droop.
        const int curve = (x - 12) * (x - 12) / 8;
        const int y = 17 + (hurt >= 3 ? curve - 1 : -curve + 1);
        fill_rect(p, x, y, 1, 1, pain ? colour::red + 8 : colour::black + 1);
    }
    // One red dot for each point of hurt, four pixels apart; hurt 4 puts the last one at columns
    // 16 and 17.
    for (int k = 0; k < hurt; k++) fill_rect(p, 4 + 4 * k, 20, 2, 2, colour::red + 10);
    if (!mark.empty()) draw_text(p.pixels, 24, 24, 16, 15, mark, colour::white, 1);
    return p;
}

Picture icon(const std::string& name, int w, int h, int ramp_row, const std::string& text) {
    return panel(name, w, h, ramp_row, text, colour::white, 1);
}

// Appends seven pictures for one weapon: the normal icon, the selected one and five animation
// frames. The names are built from fixed prefixes plus base, so base must be unique among the
// weapons or lump names would repeat.
void add_weapon_set(std::vector<Picture>& out, const std::string& base, const std::string& text, int row) {
    out.push_back(icon("inv_" + base, 24, 16, row, text));
    Picture sel = icon("inv2_" + base, 24, 16, row, text);
    // The same colour for light and dark turns the bevel into a plain frame, drawn over the one
    // that panel made.
    bevel(sel, 0, 0, 24, 16, colour::yellow, colour::yellow);
    out.push_back(sel);
    // The low bit of i alternates the ramp row, so frames 1 to 5 use rows 15, 14, 15, 14 and 15.
    for (int i = 1; i <= 5; i++)
        out.push_back(icon("inva" + std::to_string(i) + "_" + base, 24, 16, 14 + (i & 1), text));
}

// Divides a 320-pixel panel into equal framed slots with a caption in each. slots must hold at
// least nslots strings; an empty string gives a frame without text.
Picture bar(const std::string& name, int row, const char* const* slots, int nslots) {
    Picture p = panel(name, 320, 24, row, "", colour::white, 1);
    for (int i = 0; i < nslots; i++) {
        // Multiplying before dividing keeps the rounding from adding up. With 7 slots the starts
        // are 0, 45, 91, 137, 182, 228 and 274, whereas steps of 45 would end at 270.
        const int x = i * 320 / nslots;
        bevel(p, x + 1, 1, 320 / nslots - 2, 22, uint8_t(row * 16 + 12), 1);
        // Captions that are too wide are cut by label: 7 slots leave 41 pixels, so HEALTH shows
        // its first five letters, and 10 slots leave 28 pixels, enough for three.
        label(p, x + 2, 2, 320 / nslots - 4, 20, slots[i], colour::white, 1);
    }
    return p;
}

}  // namespace

// The name of each picture becomes its lump name in build_gfx_wad, so the prefixes and number
// suffixes built here are part of the result and not just labels for the list.
std::vector<Picture> wad_pictures() {
    std::vector<Picture> out;
    // The disc: shown while files load.
    Picture d = blank_picture("disc", 24, 24, kTransparent);
    // The discs are painted from large to small: radius 9 over radius 11 leaves a steel rim, and
    // the last one punches a transparent hole through the middle. Another order would cover the
    // smaller discs.
    disc(d, 12, 12, 11, colour::steel + 12);
    disc(d, 12, 12, 9, colour::blue + 2);
    disc(d, 12, 12, 3, kTransparent);
    draw_text(d.pixels, 24, 24, 7, 1, "D", colour::white, 1);
    out.push_back(d);
    // The back tile: bricks.
    Picture t = blank_picture("backtile", 64, 64, colour::tan + 9);
    for (int y = 0; y < 64; y += 8) {
        fill_rect(t, 0, y, 64, 1, colour::tan + 13);
        // Odd courses start their upright joints 8 pixels further right. The joints are 16 apart
        // and the courses alternate every 8 rows, so both patterns divide 64 evenly and the tile
        // repeats without a seam.
        for (int x = (y / 8 % 2) * 8; x < 64; x += 16) fill_rect(t, x, y, 1, 8, colour::tan + 13);
    }
    label(t, 0, 24, 64, 16, "TILE", colour::tan + 4, 1);
    out.push_back(t);
    out.push_back(icon("ram", 32, 32, 4, "RAM"));
    out.push_back(icon("net", 32, 32, 13, "NET"));
    out.push_back(icon("turtle", 32, 32, 3, "SLOW"));
    // Status bar numbers.
    for (int i = 0; i < 10; i++) {
        out.push_back(number_pic("num_" + std::to_string(i), char('0' + i), colour::white - 1));
        out.push_back(number_pic("anum_" + std::to_string(i), char('0' + i), colour::red + 14));
    }
    // The minus sign exists in both colours like the digits, but the colon and the slash only in
    // the plain one.
    out.push_back(number_pic("num_minus", '-', colour::white - 1));
    out.push_back(number_pic("anum_minus", '-', colour::red + 14));
    out.push_back(number_pic("num_colon", ':', colour::white - 1));
    out.push_back(number_pic("num_slash", '/', colour::white - 1));
    // Weapons, ammunition, armour, items, relics.
    const struct { const char* name; const char* text; } weapons[] = {
        {"scatter", "SC"}, {"sscatter", "SSC"}, {"dartgun", "DG"}, {"sdartgun", "SDG"},
        {"blaunch", "BL"}, {"mlaunch", "ML"},   {"voltgun", "VG"},
        // first mission pack
        {"laser", "LZ"}, {"maul", "MA"}, {"bomb_prox", "BP"}, {"prox_bomb", "PB"}, {"prox", "PX"}};
    for (const auto& w : weapons) add_weapon_set(out, w.name, w.text, 10);
    const struct { const char* name; const char* text; int row; } ammo[] = {
        {"sb_slugs", "SLG", 5}, {"sb_darts", "DRT", 5}, {"sb_missile", "MSL", 4}, {"sb_charges", "CHG", 13},
        {"sb_armor1", "A1", 3}, {"sb_armor2", "A2", 6}, {"sb_armor3", "A3", 4}};
    for (const auto& a : ammo) out.push_back(icon(a.name, 24, 24, a.row, a.text));
    const struct { const char* name; const char* text; int row; } items[] = {
        {"sb_key1", "K1", 2}, {"sb_key2", "K2", 6},   {"sb_invis", "IV", 8}, {"sb_invuln", "IU", 4},
        {"sb_suit", "SU", 3}, {"sb_boost", "BO", 9},  {"sb_dsuit", "DS", 11}, {"sb_rshld", "RS", 13}};
    for (const auto& a : items) out.push_back(icon(a.name, 16, 16, a.row, a.text));
    for (int i = 1; i <= 4; i++) out.push_back(icon("sb_relic" + std::to_string(i), 8, 16, 12, std::to_string(i)));
    // Faces: face1 is the healthiest, face5 nearly dead; face_p* are in pain.
    for (int i = 1; i <= 5; i++) {
        // hurt is one less than the number in the name, so face1 has no dots and face4 is the
        // first with a drooping mouth. The pain version shares the shape and differs in tint and
        // mouth colour.
        out.push_back(face("face" + std::to_string(i), i - 1, false, colour::skin + 8, std::to_string(i)));
        out.push_back(face("face_p" + std::to_string(i), i - 1, true, colour::red + 9, std::to_string(i)));
    }
    // These four use hurt 0, so they share the smiling face without dots and are told apart by
    // tint and letter.
    out.push_back(face("face_invis", 0, false, colour::grey + 3, "I"));
    out.push_back(face("face_invul2", 0, false, colour::yellow + 2, "U"));
    out.push_back(face("face_inv2", 0, false, colour::purple + 5, "2"));
    out.push_back(face("face_boost", 0, false, colour::blue + 3, "B"));
    // The three bars.
    const char* const main_slots[] = {"ARMOR", "", "FACE", "HEALTH", "", "AMMO", ""};
    // The last argument repeats the length of the slot array and must change with it; a larger
    // number would read past the end of the array.
    out.push_back(bar("sbar", 2, main_slots, 7));
    const char* const inv_slots[] = {"W1", "W2", "W3", "W4", "W5", "W6", "W7", "KEYS", "ITEMS", "RLC"};
    out.push_back(bar("ibar", 1, inv_slots, 10));
    const char* const score_slots[] = {"SCOREBOARD"};
    out.push_back(bar("scorebar", 11, score_slots, 1));
    // Second mission pack.
    const char* const r_slots[] = {"R1", "R2", "R3", "R4", "R5", "R6", "R7", "KEYS", "ITEMS", "RLC"};
    out.push_back(bar("r_invbar1", 8, r_slots, 10));
    out.push_back(bar("r_invbar2", 9, r_slots, 10));
    const struct { const char* name; const char* text; } pack2_icons[] = {
        {"r_magma", "MG"}, {"r_supermagma", "SMG"}, {"r_bomb", "BB"}, {"r_clustmsl", "CL"}, {"r_pulse", "PL"}};
    for (const auto& r : pack2_icons) out.push_back(icon(r.name, 24, 16, 9, r.text));
    out.push_back(icon("r_shield1", 16, 16, 13, "SH"));
    out.push_back(icon("r_float1", 16, 16, 2, "FL"));
    Picture border = blank_picture("r_teambord", 24, 24, kTransparent);
    // Two nested one-pixel frames, white outside and grey inside, leave the middle transparent.
    bevel(border, 0, 0, 24, 24, colour::white, colour::white);
    bevel(border, 1, 1, 22, 22, colour::grey, colour::grey);
    out.push_back(border);
    out.push_back(icon("r_ammomagma", 24, 24, 5, "AMG"));
    out.push_back(icon("r_ammoclust", 24, 24, 4, "ACL"));
    out.push_back(icon("r_ammopulse", 24, 24, 13, "APL"));
    return out;
}

Bytes build_gfx_wad() {
    std::vector<WadLump> lumps;
    // The character set goes in as the bare pixels from make_charset, while every other picture
    // passes through make_pic and gets a different lump type.
    lumps.push_back({"conchars", kLumpRaw, make_charset()});
    for (const Picture& p : wad_pictures()) lumps.push_back({p.name, kLumpPic, make_pic(p.width, p.height, p.pixels)});
    return build_wad2(lumps);
}

// The encoded bytes do not include the name, so the caller must take the file path from p.name.
Bytes lmp_file(const Picture& p) { return make_pic(p.width, p.height, p.pixels); }

namespace {

Picture console_background() {
    Picture p = blank_picture("gfx/conback.lmp", 320, 200, 0);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) {
            const int wave = int(4 * std::sin(x / 23.0) + 4 * std::cos(y / 17.0));
            // The mask keeps the shade within four neighbouring colours, dark_blue - 4 to
            // dark_blue - 1. At (0, 0) the wave is 4, a third of it is 1, and the colour is
            // dark_blue - 3. The sum can be negative near the top, and the mask then still gives 0
            // to 3: -1 becomes 3.
            p.pixels[size_t(y) * 320 + x] = uint8_t(colour::dark_blue - 4 + ((y / 25 + wave / 3) & 3) + 0);
        }
    bevel(p, 0, 0, 320, 200, colour::blue + 2, 1);
    label(p, 0, 60, 320, 40, "MIRADORE", colour::yellow + 1, 4);
    label(p, 0, 108, 320, 16, "console", colour::white, 2);
    return p;
}

// Stacks one panel per text, each row_h tall including a transparent line above and below it.
// row_h must therefore be more than 2. With row_h 20, the third panel fills rows 41 to 58.
Picture rows_picture(const std::string& name, int w, const std::vector<std::string>& rows, int row_h, int ramp_row) {
    Picture p = blank_picture(name, w, int(rows.size()) * row_h, kTransparent);
    for (size_t i = 0; i < rows.size(); i++) {
        // The temporary panel must be exactly w wide, because its rows are copied whole into the
        // larger picture. It needs no name, as it never leaves this function.
        Picture r = panel("", w, row_h - 2, ramp_row, rows[i], colour::white, 2);
        for (int y = 0; y < r.height; y++)
            std::memcpy(&p.pixels[(i * row_h + 1 + y) * w], &r.pixels[size_t(y) * w], size_t(w));
    }
    return p;
}

Picture player() {
    // A standing figure: skin head, shirt in the shirt range (16-31), trousers in
    // the pants range (96-111), on a transparent background.
    Picture p = blank_picture("gfx/menuplyr.lmp", 48, 56, kTransparent);
    disc(p, 24, 8, 6, colour::skin + 6);
    // The shade climbs from 20 at row 15 to 30 at row 33, since 18 * 11 / 19 is 10. A steeper ramp
    // could leave the 16-31 range.
    for (int y = 15; y < 34; y++) fill_rect(p, 12, y, 24, 1, uint8_t(16 + 4 + (y - 15) * 11 / 19));
    fill_rect(p, 6, 16, 6, 14, 16 + 8);
    fill_rect(p, 36, 16, 6, 14, 16 + 8);
    for (int y = 34; y < 55; y++) {
        // The same idea for the legs: 100 at row 34 up to 110 at row 54, still inside 96-111.
        const uint8_t c = uint8_t(96 + 4 + (y - 34) * 11 / 21);
        fill_rect(p, 14, y, 8, 1, c);
        fill_rect(p, 26, y, 8, 1, c);
    }
    return p;
}

// Builds one tile of a text box frame. The first letter of which picks the top, middle or bottom
// row and the second the left, middle or right column, so it needs at least two characters. A
// letter m adds no edge in its direction.
Picture box_piece(const std::string& which, int w) {
    Picture p = blank_picture("gfx/box_" + which + ".lmp", w, 8, colour::steel + 3);
    const bool top = which[0] == 't', bottom = which[0] == 'b';
    const bool left = which[1] == 'l', right = which[1] == 'r';
    if (top) fill_rect(p, 0, 0, w, 2, colour::steel + 13);
    if (bottom) fill_rect(p, 0, 6, w, 2, colour::steel + 8);
    // The side edges come after the top and bottom ones and win in the corners.
    if (left) fill_rect(p, 0, 0, 2, 8, colour::steel + 13);
    if (right) fill_rect(p, w - 2, 0, 2, 8, colour::steel + 8);
    if (which == "mm2") fill_rect(p, 0, 3, w, 1, colour::steel + 4);
    return p;
}

Picture selector(int frame) {
    Picture p = blank_picture("gfx/menudot" + std::to_string(frame) + ".lmp", 16, 24, kTransparent);
    // Each frame turns the small dot by 60 degrees, so six frames make a full circle. Frame 1 puts
    // it at (12, 12) and frame 2 at (10, 15); as y grows downwards, it moves clockwise. At
    // distance 4 with radius 2, it stays close within the red disc of radius 6.
    const double a = (frame - 1) * M_PI / 3;
    disc(p, 8, 12, 6, colour::red + 6);
    disc(p, 8 + int(std::lround(4 * std::cos(a))), 12 + int(std::lround(4 * std::sin(a))), 2, colour::fire);
    return p;
}

}  // namespace

std::vector<Picture> lmp_pictures() {
    std::vector<Picture> out;
    out.push_back(console_background());
    Picture plaque = panel("gfx/kplaque.lmp", 32, 144, 1, "", colour::white);
    // The letters start at rows 8, 34, 60, 86 and 112, and the last cell ends at 136 of 144. The
    // loop count must match the length of the word.
    for (int i = 0; i < 5; i++) label(plaque, 0, 8 + 26 * i, 32, 24, std::string(1, "KORVO"[i]), colour::yellow, 2);
    out.push_back(plaque);
    const struct { const char* file; int w; const char* text; } titles[] = {
        {"ttl_main", 96, "MAIN"},        {"ttl_sgl", 128, "SINGLE"},   {"ttl_cstm", 160, "CUSTOMIZE"},
        {"p_load", 128, "LOAD"},         {"p_save", 128, "SAVE"},      {"p_multi", 160, "MULTI"},
        {"p_option", 144, "OPTIONS"},    {"pause", 128, "PAUSED"},     {"ranking", 160, "RANKING"},
        {"complete", 192, "COMPLETE"},   {"finale", 288, "THE END"}};
    // The width has to leave room for the text at scale 2: CUSTOMIZE needs 9 * 16 = 144 of the 158
    // pixels inside its frame. A longer title would drop to scale 1 without any error.
    for (const auto& t : titles) out.push_back(panel(std::string("gfx/") + t.file + ".lmp", t.w, 24, 6, t.text, colour::white));
    out.push_back(rows_picture("gfx/mainmenu.lmp", 240, {"SINGLE PLAYER", "MULTIPLAYER", "OPTIONS", "HELP", "QUIT"}, 20, 2));
    out.push_back(rows_picture("gfx/sp_menu.lmp", 232, {"NEW GAME", "LOAD", "SAVE"}, 20, 3));
    out.push_back(rows_picture("gfx/mp_menu.lmp", 232, {"JOIN GAME", "NEW GAME", "SETUP"}, 20, 13));
    for (int i = 1; i <= 6; i++) out.push_back(selector(i));
    for (int i = 0; i <= 5; i++) {
        // The remainder cycles the background through ramp rows 13, 12 and 11, so neighbouring
        // pages differ.
        Picture h = panel("gfx/help" + std::to_string(i) + ".lmp", 320, 200, 13 - (i % 3), "HELP " + std::to_string(i), colour::white, 4);
        label(h, 0, 150, 320, 20, "arrows turn the pages", colour::white, 1);
        out.push_back(h);
    }
    Picture big = panel("gfx/bigbox.lmp", 72, 72, 2, "", colour::white);
    // Darkens the inside and leaves the shaded panel visible as a border 6 pixels wide.
    fill_rect(big, 6, 6, 60, 60, colour::black + 1);
    out.push_back(big);
    out.push_back(player());
    out.push_back(panel("gfx/netmen3.lmp", 232, 16, 3, "IPX", colour::white, 1));
    out.push_back(panel("gfx/netmen4.lmp", 232, 16, 3, "TCP/IP", colour::white, 1));
    // The dimmed versions keep the size and text of the two pictures above and change only the
    // ramp row and text colour.
    out.push_back(panel("gfx/dim_ipx.lmp", 232, 16, 0, "IPX", colour::grey, 1));
    out.push_back(panel("gfx/dim_tcp.lmp", 232, 16, 0, "TCP/IP", colour::grey, 1));
    // Edge and corner tiles are 8 pixels wide, and the middle column is 16.
    for (const char* w : {"tl", "ml", "bl", "tr", "mr", "br"}) out.push_back(box_piece(w, 8));
    for (const char* w : {"tm", "mm", "mm2", "bm"}) out.push_back(box_piece(w, 16));
    Picture inter = panel("gfx/inter.lmp", 320, 160, 10, "", colour::white);
    label(inter, 4, 8, 150, 24, "TIME", colour::white, 2);
    label(inter, 4, 48, 150, 24, "SECRETS", colour::white, 2);
    label(inter, 4, 88, 150, 24, "KILLS", colour::white, 2);
    label(inter, 0, 130, 320, 24, "INTERMISSION", colour::yellow, 2);
    out.push_back(inter);
    const char* mechs[] = {"mech3", "spider3", "fallen3", "harv3", "zepe3", "herc3", "mamu3", "heav3"};
    // Eight pictures share six ramp rows, 8 to 13, so the last two repeat rows 8 and 9. The loop
    // bound must follow the length of mechs.
    for (int i = 0; i < 8; i++)
        out.push_back(panel(std::string("gfx/mech/") + mechs[i] + ".lmp", 160, 120, 8 + (i % 6), upper(mechs[i]), colour::white, 2));
    return out;
}

// The order of the entries matters: game_sounds derives its seed from the position, so inserting
// one in the middle alters the seeds of all that follow.
std::vector<SoundInfo> sound_catalogue() {
    // Formats spread over 8 and 16 bits, 11025 and 22050 Hz; the two ambient
    // sounds loop (one with a cue point only, one with a cue point and a mark).
    auto format = [](int rate, int bits, int loop = -1, int len = -1) {
        WaveFormat s;
        s.rate = rate;
        s.bits = bits;
        s.loop_start = loop;
        s.loop_length = len;
        return s;
    };
    return {
        {"sound/misc/menu1.wav", format(11025, 8), 0},
        {"sound/misc/menu2.wav", format(11025, 16), 0},
        {"sound/misc/menu3.wav", format(22050, 8), 0},
        {"sound/misc/talk.wav", format(22050, 16), 0},
        {"sound/misc/splash1.wav", format(11025, 8), 0},
        {"sound/ambience/water1.wav", format(11025, 8, 0), 0},
        {"sound/ambience/wind2.wav", format(11025, 16, 1000, 20000), 0},
        {"sound/ambience/storm1.wav", format(22050, 16), 0},
        {"sound/weapons/arc_hit.wav", format(11025, 16), 0},
        {"sound/weapons/arc_start.wav", format(22050, 8), 0},
        {"sound/weapons/blast3.wav", format(11025, 8), 0},
        {"sound/weapons/clink1.wav", format(22050, 16), 0},
        {"sound/weapons/deflect1.wav", format(11025, 8), 0},
        {"sound/weapons/deflect2.wav", format(11025, 16), 0},
        {"sound/weapons/deflect3.wav", format(22050, 8), 0},
        {"sound/wisp/hit.wav", format(11025, 8), 0},
        {"sound/dsquire/hit.wav", format(11025, 16), 0},
        {"sound/stalker/sland2.wav", format(11025, 8), 0},
        {"sound/warlord/out1.wav", format(22050, 16), 0},
        {"sound/autofoot.wav", format(11025, 8), 0},
        {"sound/autofot2.wav", format(11025, 8), 0},
    };
}

std::vector<NamedFile> game_sounds() {
    std::vector<NamedFile> out;
    uint32_t seed = 1;
    // The generator is chosen by searching the whole path, folders included, and the first match
    // wins. A new name that contains one of these fragments takes that branch, and a name with
    // none of them gets the noise in the last one.
    for (const SoundInfo& s : sound_catalogue()) {
        const int r = s.format.rate;
        std::vector<int16_t> v;
        const std::string& p = s.path;
        if (p.find("menu1") != std::string::npos) v = make_tone(r, 0.08, 880, 880);
        else if (p.find("menu2") != std::string::npos) v = make_tone(r, 0.15, 660, 990);
        else if (p.find("menu3") != std::string::npos) v = make_tone(r, 0.10, 520, 440);
        else if (p.find("talk") != std::string::npos) v = make_tone(r, 0.20, 1200, 1500);
        else if (p.find("water1") != std::string::npos) v = make_hum(r, 2.0, 110, seed);
        else if (p.find("wind2") != std::string::npos) v = make_hum(r, 2.0, 55, seed);
        else if (p.find("clink") != std::string::npos || p.find("deflect") != std::string::npos)
            v = make_tone(r, 0.25, 1800 + 300 * (seed % 4), 1400);
        else if (p.find("arc_") != std::string::npos) v = make_noise(r, 0.5, 0.2, seed);
        else if (p.find("foot") != std::string::npos || p.find("fot2") != std::string::npos) v = make_noise(r, 0.12, 0.9, seed);
        else v = make_noise(r, 0.6, 0.6 + 0.05 * (seed % 6), seed);
        // Advances for every entry, including those whose generator takes no seed, so the seed
        // always equals the position counted from 1.
        seed++;
        out.push_back({p, write_wave(v, s.format)});
    }
    return out;
}

namespace {

Image pattern_image(int w, int h, int kind, const std::string& text) {
    // A test card: colour gradients, a checker, and a label, with alpha that fades
    // towards the right edge on the lower half.
    Image img = make_image(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = img.at(x, y);
            const bool check = ((x / 8) + (y / 8)) & 1;
            // The three low bits of kind each switch one channel to a gradient: 1 for red across,
            // 2 for green down, 4 for blue falling across. Kind 3 thus gives red and green
            // gradients over a constant blue of 128.
            p[0] = uint8_t(kind & 1 ? 255 * x / w : (check ? 200 : 40));
            p[1] = uint8_t(kind & 2 ? 255 * y / h : (check ? 180 : 60));
            p[2] = uint8_t(kind & 4 ? 255 - 255 * x / w : 128);
            // On the lower half alpha falls from 255 at the left to 57 in the last column of a
            // 128-pixel image.
            p[3] = uint8_t(y < h / 2 ? 255 : 255 - 200 * x / w);
        }
    Bytes mask(size_t(w) * h, 0);
    // draw_text works on 8-bit images, so the text goes into a separate mask first: 1 marks the
    // letters and 2 the shadow. The loop below turns these into opaque white and black and leaves
    // pixels with 0 untouched.
    draw_text(mask, w, h, 4, h / 2 - 4, text, 1, 2);
    for (size_t i = 0; i < mask.size(); i++)
        if (mask[i]) {
            uint8_t* p = &img.rgba[4 * i];
            p[0] = p[1] = p[2] = mask[i] == 1 ? 255 : 0;
            p[3] = 255;
        }
    return img;
}

Bytes indices_pattern(int w, int h, const std::string& text) {
    Bytes px(size_t(w) * h);
    // Blocks of 16 x 16 pixels step through ramp rows 0 to 13, with diagonal stripes through the
    // 16 shades of each row. The pattern therefore uses indices 0 to 223 only.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) px[size_t(y) * w + x] = uint8_t(((x / 16 + y / 16) % 14) * 16 + (x + y) % 16);
    draw_text(px, w, h, 4, h / 2 - 4, text, colour::white, 1);
    return px;
}

}  // namespace

std::vector<NamedFile> game_images() {
    const Palette& pal = game_palette();
    std::vector<NamedFile> out;
    out.push_back({"gfx/mapshots/blankpic.png", write_png(pattern_image(256, 192, 3, "NO SHOT"), PngKind::rgb)});
    out.push_back({"gfx/mapshots/blankname.tga", write_tga(pattern_image(256, 128, 5, "NO NAME"), 32, true)});
    out.push_back({"textures/shiny.jpg", write_jpeg(pattern_image(64, 64, 7, "S"), 90)});
    out.push_back({"textures/miradore_detail.pcx", write_pcx(128, 128, indices_pattern(128, 128, "DETAIL"), pal)});
    out.push_back({"textures/miradore_geodetail.tga", write_tga(pattern_image(128, 128, 6, "GEO"), 24, false)});
    out.push_back({"textures/clouds.tga", write_tga(pattern_image(128, 128, 2, "CLOUD"), 32, false)});
    out.push_back({"gfx/menu.tga", write_tga(pattern_image(320, 200, 1, "MENU"), 24, true)});
    // The built-in sky box, one face per format.
    const struct { const char* face; int kind; } faces[] = {{"rt", 1}, {"bk", 2}, {"lf", 3}, {"ft", 4}, {"up", 5}, {"dn", 6}};
    // kind selects both the pattern and the file format, so each face tests another writer or
    // setting. The face suffix goes straight after the base name, as in delmoskyrt.tga.
    for (const auto& f : faces) {
        const Image img = pattern_image(128, 128, f.kind, upper(f.face));
        const std::string base = std::string("gfx/env/delmosky") + f.face;
        if (f.kind == 1) out.push_back({base + ".tga", write_tga(img, 24, false)});
        if (f.kind == 2) out.push_back({base + ".jpg", write_jpeg(img, 85)});
        // The PCX writer takes palette indices and not RGBA pixels, so this face uses
        // indices_pattern and repeats its label by hand.
        if (f.kind == 3) out.push_back({base + ".pcx", write_pcx(128, 128, indices_pattern(128, 128, "LF"), pal)});
        if (f.kind == 4) out.push_back({base + ".png", write_png(img, PngKind::rgba)});
        if (f.kind == 5) out.push_back({base + ".tga", write_tga(img, 32, true)});
        if (f.kind == 6) out.push_back({base + ".png", write_png(img, PngKind::palette)});
    }
    return out;
}

}  // namespace content
