// Model table, brush map loader, map textures and lighting.
#include "support/model_host.h"
#include "support/model_maps.h"
#include "support/core_fatal.h"
#include "mkmap/mkmap.h"
#include "core/files.h"
#include "renderer/gl_texman.h"
#include "tools/lib/image.h"
#include "core/cmd.h"
#include "core/sys.h"
#include "renderer/model_deps.h"
#include "renderer/gl_model.h"
#include "renderer/model_file.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

using namespace modeltest;

namespace {

// Feeds maps and other model files to the engine's model loader and checks the records, console
// text and errors that come back. Most tests build a one-face room, alter a lump or a field, pass
// the bytes through TryLoad and read the record by name; others write files into the game folder
// or use ready maps and go through Mod_Require. The model table, the texture records, the command
// line, the dedicated flag and the world-keys hook are globals that outlive a test. So counts are
// compared with an earlier value, changed globals are put back, and ClearLevel runs between loads
// that must read afresh.
class Model : public ::testing::Test {
protected:
    void SetUp() override {
        StartHost();
        ClearLevel();
    }
    model_t *Load(const MapFile &f, const char *name = "maps/room.bsp") { return Load(f.Bytes(), name); }
    // A host error is only a non-fatal expectation here, so the caller still gets the record.
    // Loads that should be refused with a host error call TryLoad directly and compare its text. A
    // wrong version number passes through here, since it only prints.
    model_t *Load(const std::vector<uint8_t> &bytes, const char *name = "maps/room.bsp") {
        std::string err = TryLoad(name, bytes, &console);
        EXPECT_EQ(err, "") << console;
        return Mod_FindRecord(name);
    }
    // Console text of the latest Load, kept so that a test can search it for messages that come
    // without a host error.
    std::string console;
};

// A file with one patched 32-bit or 16-bit field.
struct Patch {
    int lump;
    size_t at;  // byte offset in the lump
    // 32 and 16 select those widths; any other value writes a single byte.
    int bits;
    // Wide enough for signed and unsigned field values alike; Patched cuts it to the field's
    // width, so -5 in 32 bits is stored as 0xfffffffb.
    int64_t value;
};
// The change is made in the finished file bytes, so the lump directory and the other lumps stay
// valid and the loader meets just one wrong number.
std::vector<uint8_t> Patched(const MapFile &f, const Patch &p) {
    std::vector<uint8_t> b = f.Bytes();
    // The offset in the patch counts from the start of its lump. Leaf records are 28 bytes, so 28
    // + 22 reaches a field of leaf 1, not of leaf 0.
    size_t at = f.LumpOffset(p.lump) + p.at;
    if (p.bits == 32) Set32(b, at, (uint32_t)p.value);
    else if (p.bits == 16) Set16(b, at, (uint16_t)p.value);
    else b[at] = (uint8_t)p.value;
    return b;
}

// A file that cannot be opened gives an empty vector, not an error. Callers depend on this: a
// missing map fails their own check for emptiness, and a missing .lit file means that the map has
// no coloured light.
std::vector<uint8_t> GameFile(const std::string &name) {
    std::ifstream in(std::string(MIRADORE_GAME_ROOT) + "/zv1/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(Model, RecordsAreFoundByExactNameAndEmptyNamesAreNeverAdded) {
    // The table may already hold records from earlier tests, so only the growth is checked.
    int before = mod_numknown;
    model_t *a = Mod_FindRecord("progs/tablecase.mdl");
    EXPECT_EQ(a, Mod_FindRecord("progs/tablecase.mdl"));
    EXPECT_NE(a, Mod_FindRecord("progs/TableCase.mdl"));
    EXPECT_EQ(a->needload, 1);
    // Two more, not three: the repeated lookup found its record, while the name in other case made
    // a new one.
    EXPECT_EQ(mod_numknown, before + 2);
    model_t *e = Mod_FindRecord("");
    // The record for the empty name is marked as needing no load and has no nodes, so it can be
    // handed out without a file being looked for.
    EXPECT_EQ(e->needload, 0);
    EXPECT_EQ(e->nodes, nullptr);
    EXPECT_EQ(mod_numknown, before + 2);

    // 255 characters is the longest name taken; with 256 the lookup ends in a host error.
    std::string name(256, 'a');
    EXPECT_NE(HostErrorOf([&] { Mod_FindRecord(name.c_str()); }).find("Mod_FindRecord: model name too long"),
              std::string::npos);
    name.resize(255);
    EXPECT_STREQ(Mod_FindRecord(name.c_str())->name, name.c_str());
}

TEST_F(Model, VersionTwentyNineMapLoadsEveryLump) {
    model_t *m = Load(RoomMap(29));
    EXPECT_EQ(m->needload, 0);
    EXPECT_EQ(m->type, MOD_BRUSH);
    EXPECT_EQ(m->halflife, 0);
    EXPECT_EQ(m->numframes, 2);
    EXPECT_EQ(m->numplanes, 2);
    EXPECT_EQ(m->numvertexes, 4);
    EXPECT_EQ(m->numedges, 5);
    EXPECT_EQ(m->numsurfedges, 4);
    EXPECT_EQ(m->numtexinfo, 1);
    EXPECT_EQ(m->numsurfaces, 1);
    EXPECT_EQ(m->nummarksurfaces, 1);
    EXPECT_EQ(m->numallleafs, 3);
    // One less than numallleafs, because leaf 0, the outside leaf, is not counted.
    EXPECT_EQ(m->numleafs, 2);
    EXPECT_EQ(m->numnodes, 1);
    EXPECT_EQ(m->numclipnodes, 1);
    EXPECT_EQ(m->numsubmodels, 1);
    EXPECT_EQ(m->numtextures, 1);
    EXPECT_STREQ(m->entities, "{\n\"classname\" \"worldspawn\"\n\"message\" \"room\"\n}\n");

    // Planes: axial type and sign bits; room for twice the count.
    EXPECT_EQ(m->planes[0].type, 0);
    EXPECT_EQ(m->planes[1].type, 3);
    // The sign bits hold one bit for each negative component of the normal, x in bit 0, so 2 means
    // that only y is negative.
    EXPECT_EQ(m->planes[1].signbits, 2);

    // Bounds of the world: the file's, widened by one unit.
    EXPECT_FLOAT_EQ(m->mins[0], -65);
    EXPECT_FLOAT_EQ(m->maxs[2], 65);
    // The radius comes from the widened bounds: the corner at 65, 65, 65 is about 112.6 units from
    // the origin.
    EXPECT_FLOAT_EQ(m->radius, sqrtf(3 * 65.f * 65.f));

    // The face: extents on the 16-unit grid, grey light made RGB.
    surface_t *s = &m->surfaces[0];
    EXPECT_EQ(s->texture_mins[0], -64);
    // The face runs from -64 to 64 along the axis, which gives 128; at one light sample every 16
    // units that is 128 / 16 + 1 = 9 samples a side.
    EXPECT_EQ(s->texture_extents[0], 128);
    EXPECT_EQ(s->texture_extents[1], 128);
    EXPECT_EQ(s->plane, &m->planes[0]);
    EXPECT_EQ(s->texinfo->texture, m->textures[0]);
    EXPECT_STREQ(m->textures[0]->name, "wall");
    ASSERT_NE(s->light_samples, nullptr);
    // Version 29 stores one byte per sample and the loader writes it three times, so the data is
    // three times the size of the lump.
    EXPECT_EQ(m->lightdatasize, 3 * kFaceSamples);
    // The room's light bytes count up from 0, so sample 5 holds the value 5, and after widening it
    // fills bytes 15 to 17.
    EXPECT_EQ(s->light_samples[3 * 5 + 0], 5);
    EXPECT_EQ(s->light_samples[3 * 5 + 2], 5);
    // Seen from the water leaf: submerged.
    EXPECT_TRUE(s->flags & SURF_SUBMERGED);

    // Nodes and leafs: children, parents, visibility, ambient levels.
    node_t *n = &m->nodes[0];
    EXPECT_EQ(n->parent, nullptr);
    // A child pointer may lead to a node or a leaf, hence the cast. In the file a leaf is stored
    // as -1 minus its number, so leaf 1 is -2.
    EXPECT_EQ((leaf_t *)n->children[0], &m->leafs[1]);
    EXPECT_EQ((leaf_t *)n->children[1], &m->leafs[2]);
    EXPECT_EQ(m->leafs[1].parent, n);
    // The outside leaf has no visibility row; leaf 1 has the row at the very start of the data.
    EXPECT_EQ(m->leafs[0].vis, nullptr);
    EXPECT_EQ(m->leafs[1].vis, m->visdata);
    EXPECT_EQ(m->leafs[2].ambient_sound_level[3], 23);
    EXPECT_EQ(m->leafs[2].firstmarksurface[0], s);

    // Hull 0 from the nodes: leaf children become their contents.
    EXPECT_EQ(m->hulls[0].firstclipnode, 0);
    EXPECT_EQ(m->hulls[0].lastclipnode, 0);
    // Hull 0 has no clip nodes in the file. Its children hold the contents values of the two leafs
    // instead of pointers, so it can be traced like the other hulls.
    EXPECT_EQ(m->hulls[0].clipnodes[0].children[0], CONTENTS_EMPTY);
    EXPECT_EQ(m->hulls[0].clipnodes[0].children[1], CONTENTS_WATER);
    // Hull 1 uses the clip nodes of the file, where this side is solid although the leaf itself is
    // water.
    EXPECT_EQ(m->hulls[1].clipnodes[0].children[1], CONTENTS_SOLID);
}

TEST_F(Model, HullSizesFollowTheMapVersion) {
    // One row for each pair of map version and hull; the sizes are whole numbers, so they can be
    // compared exactly.
    struct Case {
        int version, hull;
        float mins[3], maxs[3];
    } cases[] = {
        {29, 1, {-16, -16, -24}, {16, 16, 32}}, {29, 2, {-32, -32, -24}, {32, 32, 64}},
        {29, 3, {-16, -16, -24}, {16, 16, 32}}, {30, 1, {-16, -16, -36}, {16, 16, 36}},
        {30, 2, {-32, -32, -32}, {32, 32, 32}}, {30, 3, {-16, -16, -18}, {16, 16, 18}},
    };
    for (const Case &c : cases) {
        model_t *m = Load(RoomMap(c.version));
        EXPECT_EQ(m->halflife, c.version == 30);
        for (int j = 0; j < 3; j++) {
            EXPECT_EQ(m->hulls[c.hull].box_mins[j], c.mins[j]) << c.version << " hull " << c.hull;
            EXPECT_EQ(m->hulls[c.hull].box_maxs[j], c.maxs[j]) << c.version << " hull " << c.hull;
        }
        // The last clip node is an index, not a count: the room's single clip node gives 0.
        EXPECT_EQ(m->hulls[c.hull].lastclipnode, 0);
    }
}

// Version 30 light already has three bytes per sample, so neither the data nor the offset is
// multiplied by three.
TEST_F(Model, VersionThirtyLightingIsCopiedAndIndexedByByte) {
    MapFile f = RoomMap(30);
    Set32(f.lumps[L_FACES], 16, 3);  // light offset 3 bytes
    // The face's samples now begin three bytes later. Without three more bytes the end of its
    // range would lie outside the lump and the load would be refused.
    for (int i = 0; i < 3; i++) f.lumps[L_LIGHTING].push_back(0);
    model_t *m = Load(f);
    EXPECT_EQ(m->lightdatasize, 3 * kFaceSamples + 3);
    EXPECT_EQ(m->surfaces[0].light_samples, m->lightdata + 3);
    // The copied bytes keep their values: byte 7 is still 7, where widened grey light would have 2
    // there.
    EXPECT_EQ(m->lightdata[7], 7);
}

TEST_F(Model, WrongVersionIsRefusedWithoutReadingLumps) {
    MapFile f = RoomMap(29);
    f.version = 28;
    // Load succeeds because a wrong version prints a message and does not raise a host error.
    model_t *m = Load(f);
    EXPECT_NE(console.find("Mod_LoadBrushModel: maps/room.bsp has wrong version number (28 should be 29 (K1) or 30 (HL))"),
              std::string::npos)
        << console;
    // The marks of a refused version: -1 vertexes and no nodes. With needload at 0 the record
    // counts as loaded, so the file is not read again until the level is cleared.
    EXPECT_EQ(m->numvertexes, -1);
    EXPECT_EQ(m->nodes, nullptr);
    EXPECT_EQ(m->needload, 0);
}

TEST_F(Model, SubmodelsGetStarRecordsSharingTheArrays) {
    MapFile f = RoomMap(29);
    std::vector<uint8_t> &mods = f.lumps[L_MODELS];
    // Mins, maxs and origin of the second model. The origin's 100 must not show up in the bounds
    // or the radius.
    const float bounds[9] = {-8, -8, -8, 24, 8, 8, 100, 0, 0};
    for (float c : bounds) PutF(mods, c);
    // The four head nodes, one for each hull.
    for (int i = 0; i < 4; i++) Put32(mods, 0);
    // Visible leafs, first face and face count, which complete the 64-byte record: no leafs of its
    // own and the one face that the world also uses.
    Put32(mods, 0); Put32(mods, 0); Put32(mods, 1);
    model_t *world = Load(f);
    model_t *sub = Mod_FindRecord("*1");
    EXPECT_EQ(sub->needload, 0);
    EXPECT_STREQ(sub->name, "*1");
    // The star record points to the same arrays as the world, so it is only usable while that map
    // is loaded.
    EXPECT_EQ(sub->nodes, world->nodes);
    EXPECT_EQ(sub->surfaces, world->surfaces);
    EXPECT_FLOAT_EQ(sub->mins[0], -9);
    EXPECT_FLOAT_EQ(sub->maxs[0], 25);
    // Each axis gives the larger of its two absolute bounds: x runs from -9 to 25 and gives 25, y
    // and z give 9, so the radius is about 28.05.
    EXPECT_FLOAT_EQ(sub->radius, sqrtf(25.f * 25 + 9 * 9 + 9 * 9));
    EXPECT_EQ(sub->numleafs, 0);
    // The world keeps its own bounds and leaf count, although the star record starts with the same
    // arrays.
    EXPECT_FLOAT_EQ(world->maxs[0], 65);
    EXPECT_EQ(world->numleafs, 2);

    // A world-only map adds no records.
    int known = mod_numknown;
    ClearLevel();
    Load(RoomMap(29), "maps/room2.bsp");
    // The one new record is that of room2 itself; the "*1" left from the first map is still in the
    // table.
    EXPECT_EQ(mod_numknown, known + 1);
}

TEST_F(Model, SurfaceFlagsAndTextureKindsComeFromTheName) {
    struct Case {
        // Some prefixes are matched in either case and some are not: SKY and GRX work in capitals,
        // Mirror does not.
        const char *name;
        int flags;  // of the surface, besides SURF_SUBMERGED
    } cases[] = {
        {"sky4", SURF_SKY | SURF_TILED},       {"SKY4", SURF_SKY | SURF_TILED},
        {"mirror01_1", SURF_WINDOW},           {"Mirror01_1", 0},
        {"grx_panel", SURF_GRX},               {"GRX_panel", SURF_GRX},
        {"*water1", SURF_LIQUID | SURF_TILED}, {"!slime", SURF_LIQUID | SURF_TILED},
        {"wall", 0},
    };
    for (const Case &c : cases) {
        MapFile f = RoomMap(29, {{c.name}});
        model_t *m = Load(f);
        // The room's face is also marked by the water leaf, so it is submerged whatever its
        // texture; that flag is masked out before comparing.
        EXPECT_EQ(m->surfaces[0].flags & ~SURF_SUBMERGED, c.flags) << c.name;
        if (c.flags & SURF_LIQUID) {
            // Liquids get fixed extents centred on zero, from -8192 to 8192, in place of the
            // measured 128.
            EXPECT_EQ(m->surfaces[0].texture_extents[0], 16384) << c.name;
            EXPECT_EQ(m->surfaces[0].texture_mins[1], -8192) << c.name;
        }
    }
}

TEST_F(Model, LiquidEffectTexturesAndTheirColours) {
    model_t *m = Load(RoomMap(29, {{"*waterfx459"}, {"*lava_fx"}, {"*tele_fx12"}, {"*no_draw000"}, {"*WATERFX1"}}));
    texture_t **t = m->textures;
    // The three digits after "fx" become the colour, each multiplied by 25: 4, 5 and 9 give 100,
    // 125 and 225.
    EXPECT_EQ(t[0]->waterfx, 1);
    EXPECT_EQ(t[0]->fx_color[0], 100);
    EXPECT_EQ(t[0]->fx_color[1], 125);
    EXPECT_EQ(t[0]->fx_color[2], 225);
    EXPECT_EQ(t[1]->lavafx, 1);
    EXPECT_EQ(t[1]->fx_color[0], 0);  // no digits at all
    EXPECT_EQ(t[2]->telefx, 1);
    EXPECT_EQ(t[2]->fx_color[0], 0);  // two characters only: the name ends first
    EXPECT_EQ(t[3]->nodraw, 1);
    EXPECT_EQ(t[4]->waterfx, 1);      // names are lower-cased
    EXPECT_STREQ(t[4]->name, "*waterfx1");
}

TEST_F(Model, FullbrightMasksUnlessTheNameSaysNo) {
    Texture bright{"lamp"}, nofb{"nofblamp"}, plain{"wall"};
    // 230 lies in the fullbright range, so both textures would get a mask; only the name of the
    // second prevents it.
    bright.fill = nofb.fill = 230;
    model_t *m = Load(RoomMap(29, {bright, nofb, plain}));
    EXPECT_NE(m->textures[0]->fullbright_texturenum, -1);
    EXPECT_EQ(m->textures[1]->fullbright_texturenum, -1);
    EXPECT_EQ(m->textures[2]->fullbright_texturenum, -1);
    // 223 is the highest index that does not glow and 224 the first that does, so changing one
    // pixel by one step turns the answer.
    unsigned char px[4] = {0, 223, 12, 7};
    EXPECT_EQ(HasFullbrights(px, 4), 0);
    px[2] = 224;
    EXPECT_EQ(HasFullbrights(px, 4), 1);
}

TEST_F(Model, MissingPixelsAndMissingTexturesGetThePlaceholder) {
    Texture empty{"nopix"};
    empty.pixels = false;
    // Wider than the placeholder, so the check below can tell that the size was replaced too.
    empty.width = 64;
    MapFile f = RoomMap(29, {empty, {""}});
    // A texinfo record starts with eight floats, so byte 32 holds the texture number and byte 36
    // the flags.
    Set32(f.lumps[L_TEXINFO], 32, 1);  // the face uses the missing texture
    model_t *m = Load(f);
    ASSERT_NE(m->textures[0], nullptr);
    // The slot of a missing texture stays null. Code that walks the texture array has to test for
    // that; a texinfo gets the placeholder instead.
    EXPECT_EQ(m->textures[1], nullptr);
    EXPECT_EQ(m->texinfo[0].texture, notexture_mip);
    EXPECT_EQ(m->texinfo[0].flags, 0);
    // The comparisons above also hold if no placeholder exists, as both sides are then null; only
    // the width needs a real one.
    if (notexture_mip) {
        EXPECT_EQ(m->textures[0]->width, 16);
    }

    // A map without a texture lump: every texinfo gets the placeholder.
    m = Load(RoomMap(29, {}));
    EXPECT_EQ(m->numtextures, 0);
    EXPECT_EQ(m->texinfo[0].texture, notexture_mip);
    // Nor does one whose texture lump lists none.
    MapFile none = RoomMap(29, {});
    // Four zero bytes are a lump with a texture count of 0, which is not the same as an empty
    // lump.
    none.lumps[L_TEXTURES] = {0, 0, 0, 0};
    m = Load(none);
    EXPECT_EQ(m->texinfo[0].texture, notexture_mip);
}

TEST_F(Model, AnimatedTexturesAreLinkedIntoCycles) {
    // The frames are listed out of order with a still texture between them, so the links must
    // follow the digit or letter in the name, not the place in the lump.
    model_t *m = Load(RoomMap(29, {{"+0lava"}, {"+2lava"}, {"wall"}, {"+1lava"}, {"+alava"}, {"+Blava"}}));
    texture_t **t = m->textures;
    texture_t *f0 = t[0], *f1 = t[3], *f2 = t[1], *a0 = t[4], *a1 = t[5];
    // Each frame lasts two ticks: three numbered frames make a cycle of 6, and frame 1 runs from 2
    // up to 4. The two lettered frames make 4.
    for (texture_t *x : {f0, f1, f2}) EXPECT_EQ(x->anim_cycle, 6);
    EXPECT_EQ(f1->anim_start, 2);
    EXPECT_EQ(f1->anim_end, 4);
    EXPECT_EQ(f0->anim_following, f1);
    EXPECT_EQ(f1->anim_following, f2);
    EXPECT_EQ(f2->anim_following, f0);
    // The other sequence is entered at its first frame, whichever frame is showing: frame 2 leads
    // to a, and b leads back to frame 0.
    EXPECT_EQ(f2->anim_other, a0);
    EXPECT_EQ(a1->anim_cycle, 4);
    EXPECT_EQ(a1->anim_following, a0);
    EXPECT_EQ(a1->anim_other, f0);
    EXPECT_EQ(t[2]->anim_cycle, 0);

    // The highest frame, 2, sets the number expected at three; the empty place at 1 then ends the
    // load.
    EXPECT_EQ(TryLoad("maps/room.bsp", RoomMap(29, {{"+0gap"}, {"+2gap"}}).Bytes()), "Missing frame 1 of +0gap");
    EXPECT_EQ(TryLoad("maps/room.bsp", RoomMap(29, {{"+0bad"}, {"+zbad"}}).Bytes()), "Bad animating texture +zbad");
}

// Both axes get the same length in every case. Shorter axes stretch the texture and raise the
// value in steps from 1 to 4; a length above 1 stays at 1.
TEST_F(Model, MipAdjustFromTheTextureAxisLengths) {
    struct Case {
        float length;
        float adjust;
    } cases[] = {{1, 1}, {0.5f, 2}, {0.4f, 3}, {0.3f, 4}, {2, 1}};
    for (const Case &c : cases) {
        MapFile f = RoomMap(29);
        std::vector<uint8_t> ti;
        // Two axes of x, y, z and offset. The face lies in a plane of constant x, so the texture
        // must run along y and z.
        const float vecs[8] = {0, c.length, 0, 0, 0, 0, c.length, 0};
        for (float v : vecs) PutF(ti, v);
        Put32(ti, 0); Put32(ti, 0);
        f.lumps[L_TEXINFO] = ti;
        f.lumps[L_LIGHTING].clear();  // the extents change with the scale
        model_t *m = Load(f);
        EXPECT_EQ(m->texinfo[0].mip_adjust, c.adjust) << c.length;
        // With an empty light lump the face has no samples, and its light offset is not treated as
        // an error.
        EXPECT_EQ(m->surfaces[0].light_samples, nullptr);
    }
}

TEST_F(Model, SurfaceExtentsOverTheLimitEndTheLoadUnlessSpecial) {
    MapFile f = RoomMap(29);
    std::vector<uint8_t> ti;
    // An axis of length 40 makes the 128 units of the face 5120 texels wide, far over the limit.
    const float vecs[8] = {0, 40, 0, 0, 0, 0, 1, 0};
    for (float v : vecs) PutF(ti, v);
    Put32(ti, 0); Put32(ti, 0);
    f.lumps[L_TEXINFO] = ti;
    f.lumps[L_LIGHTING].clear();
    EXPECT_EQ(TryLoad("maps/room.bsp", f.Bytes()), "Bad surface extents");
    // Byte 36 is the flags field. A special texture is excused from the limit, so the same
    // geometry now loads.
    Set32(f.lumps[L_TEXINFO], 36, TEX_SPECIAL);
    EXPECT_EQ(TryLoad("maps/room.bsp", f.Bytes()), "");
}

// Every index read from the file is checked; a bad one ends the load with a
// host error and the engine loads the next map normally.
TEST_F(Model, OutOfRangeNumbersAreRefusedWithAHostError) {
    // The sound map from which every altered copy is made; Patched works on a copy, so the damage
    // of one case does not reach the next.
    const MapFile f = RoomMap(29);
    struct Case {
        // Offsets point into the records on disk. In the texture lump the first 8 bytes are the
        // count and one offset, so the texture begins at 8, with its width 16 bytes further on and
        // its first pixel offset at 24. Numbers in the texts are the values as read: a plane of
        // 0xffff is signed and shows as -1, and a child of -4 means leaf 3, one past the last of
        // three.
        Patch patch;
        const char *error;  // start of the host error text
    } cases[] = {
        {{L_FACES, 0, 16, 2}, "Mod_LoadFaces: bad plane number (2) in face 0"},
        {{L_FACES, 0, 16, 0xffff}, "Mod_LoadFaces: bad plane number (-1) in face 0"},
        {{L_FACES, 10, 16, 1}, "Mod_LoadFaces: bad texinfo number (1) in face 0"},
        {{L_FACES, 4, 32, 1}, "Mod_LoadFaces: bad surfedge range (1, 4) in face 0"},
        {{L_FACES, 8, 16, 2}, "Mod_LoadFaces: bad surfedge range (0, 2) in face 0"},
        {{L_FACES, 16, 32, 2}, "Mod_LoadFaces: bad light offset (2) in face 0"},
        {{L_FACES, 16, 32, -5}, "Mod_LoadFaces: bad light offset (-5) in face 0"},
        {{L_EDGES, 6, 16, 4}, "Mod_LoadEdges: bad vertex number (4) in edge 1"},
        {{L_SURFEDGES, 4, 32, 5}, "Mod_LoadSurfedges: bad edge number (5) in surfedge 1"},
        {{L_SURFEDGES, 4, 32, -5}, "Mod_LoadSurfedges: bad edge number (-5) in surfedge 1"},
        {{L_SURFEDGES, 4, 32, INT32_MIN}, "Mod_LoadSurfedges: bad edge number"},
        {{L_TEXINFO, 32, 32, 1}, "miptex >= loadmodel->numtextures"},
        {{L_TEXINFO, 32, 32, -1}, "miptex >= loadmodel->numtextures"},
        {{L_MARKSURFACES, 0, 16, 1}, "Mod_ParseMarksurfaces: bad surface number"},
        {{L_LEAFS, 28 + 4, 32, 1}, "Mod_LoadLeafs: bad visibility offset (1) in leaf 1"},
        {{L_LEAFS, 28 + 22, 16, 2}, "Mod_LoadLeafs: bad marksurface range (0, 2) in leaf 1"},
        {{L_LEAFS, 28 + 20, 16, 1}, "Mod_LoadLeafs: bad marksurface range (1, 1) in leaf 1"},
        {{L_LEAFS, 28, 32, 0}, "Mod_LoadLeafs: bad contents (0) in leaf 1"},
        {{L_NODES, 0, 32, 2}, "Mod_LoadNodes: bad plane number (2) in node 0"},
        {{L_NODES, 4, 16, 0}, "Mod_LoadNodes: bad child node (0) in node 0"},  // itself: a cycle
        {{L_NODES, 6, 16, 1}, "Mod_LoadNodes: bad child node (1) in node 0"},
        {{L_NODES, 4, 16, (uint16_t)-4}, "Mod_LoadNodes: bad leaf number (3) in node 0"},
        {{L_NODES, 4, 16, 0x8000}, "Mod_LoadNodes: bad leaf number (32767) in node 0"},  // sign-extended
        {{L_NODES, 22, 16, 2}, "Mod_LoadNodes: bad face range (0, 2) in node 0"},
        {{L_CLIPNODES, 0, 32, 9}, "Mod_LoadClipnodes: bad plane number (9) in clip node 0"},
        {{L_CLIPNODES, 4, 16, 0}, "Mod_LoadClipnodes: bad child (0) in clip node 0"},
        {{L_MODELS, 36, 32, 1}, "Mod_LoadSubmodels: bad head node (1) of model 0"},
        {{L_MODELS, 40, 32, 1}, "Mod_LoadSubmodels: bad clip head node (1) of hull 1 of model 0"},
        {{L_MODELS, 52, 32, 3}, "Mod_LoadSubmodels: bad leaf count (3) of model 0"},
        {{L_MODELS, 60, 32, 2}, "Mod_LoadSubmodels: bad face range (0, 2) of model 0"},
        {{L_TEXTURES, 0, 32, 1000}, "Mod_LoadTextures: bad texture count (1000) in maps/room.bsp"},
        {{L_TEXTURES, 4, 32, 4000}, "Mod_LoadTextures: bad miptex offset (4000) of texture 0"},
        {{L_TEXTURES, 8 + 24, 32, 200}, "Mod_LoadTextures: texture wall has its pixels outside the lump"},
        {{L_TEXTURES, 8 + 16, 32, 24}, "Texture wall is not 16 aligned"},
        {{L_TEXTURES, 8 + 16, 32, 0}, "Mod_LoadTextures: texture wall has a bad size (0 x 16)"},
        {{L_TEXTURES, 8 + 20, 32, 1 << 20}, "Mod_LoadTextures: texture wall has a bad size (16 x 1048576)"},
    };
    for (const Case &c : cases) {
        std::string err = TryLoad("maps/room.bsp", Patched(f, c.patch));
        // Only the start is compared, because some texts go on with more detail than the table
        // gives; an error shorter than the expected text also fails.
        EXPECT_EQ(err.compare(0, strlen(c.error), c.error), 0) << "got: " << err;
        // After a host error the record still needs loading, unlike after a wrong version, so a
        // later request reads the file again.
        EXPECT_EQ(Mod_FindRecord("maps/room.bsp")->needload, 1) << c.error;
        ClearLevel();
    }
    // Lumps outside the file and lumps of part records.
    std::vector<uint8_t> b = f.Bytes();
    // The directory follows the 4-byte version with 8 bytes per lump, offset first. Nodes are lump
    // 5, so their offset is at byte 44; set to the file's size, it leaves no room for the nodes.
    Set32(b, 4 + 8 * L_NODES, (uint32_t)b.size());
    EXPECT_EQ(TryLoad("maps/room.bsp", b).rfind("Mod_LoadBrushModel: maps/room.bsp has a bad lump 5", 0), 0u);
    b = f.Bytes();
    // This is the length field, four bytes after the offset. With so large a length, offset plus
    // length would overflow a signed 32-bit sum, so the check has to hold up for that too.
    Set32(b, 4 + 8 * L_LEAFS + 4, 0x7fffffff);
    EXPECT_EQ(TryLoad("maps/room.bsp", b).rfind("Mod_LoadBrushModel: maps/room.bsp has a bad lump 10", 0), 0u);
    MapFile g = RoomMap(29);
    // One byte less leaves a plane lump that is no whole number of records.
    g.lumps[L_PLANES].pop_back();
    EXPECT_EQ(TryLoad("maps/room.bsp", g.Bytes()), "MOD_LoadBmodel: funny lump size in maps/room.bsp");
    b = f.Bytes();
    // Twenty bytes do not even hold the version and the lump directory; any error text will do.
    b.resize(20);
    EXPECT_NE(TryLoad("maps/room.bsp", b), "");

    // The version 30 palette must lie inside the lump.
    MapFile h = RoomMap(30);
    // The palette comes after the pixels at the end of the lump, so taking 10 bytes away cuts the
    // palette and leaves the pixels whole.
    h.lumps[L_TEXTURES].resize(h.lumps[L_TEXTURES].size() - 10);
    EXPECT_EQ(TryLoad("maps/room.bsp", h.Bytes()), "Mod_LoadTexturesHL: texture wall has its palette outside the lump");

    // And the engine carries on.
    model_t *m = Load(f);
    EXPECT_EQ(m->numnodes, 1);
}

TEST_F(Model, MapsWithTooManyLeafsAreRefused) {
    MapFile f = RoomMap(29);
    std::vector<uint8_t> leaf(f.lumps[L_LEAFS].begin(), f.lumps[L_LEAFS].begin() + 28);
    f.lumps[L_LEAFS].clear();
    // The loop runs once more than the limit, giving 32769 leafs. They are copies of leaf 0, so
    // nothing but their number is wrong.
    for (int i = 0; i <= MAX_MAP_LEAFS; i++) f.lumps[L_LEAFS].insert(f.lumps[L_LEAFS].end(), leaf.begin(), leaf.end());
    EXPECT_EQ(TryLoad("maps/room.bsp", f.Bytes()), "Mod_LoadLeafs: maps/room.bsp has too many leafs (32769, at most 32768)");
}

TEST_F(Model, PointInLeafTakesTheFrontSideOnThePlane) {
    model_t *m = Load(RoomMap(29));
    // The room's node splits at x = 0. The first point lies exactly on that plane, at distance 0,
    // and must go to the front child, leaf 1.
    const float on[3] = {0, 5, 5}, front[3] = {3, 0, 0}, back[3] = {-0.5f, 0, 0};
    EXPECT_EQ(Mod_PointInLeaf(on, m), &m->leafs[1]);
    EXPECT_EQ(Mod_PointInLeaf(front, m), &m->leafs[1]);
    EXPECT_EQ(Mod_PointInLeaf(back, m), &m->leafs[2]);
    EXPECT_EQ(Mod_PointInLeaf(back, m)->contents, CONTENTS_WATER);
    // A null model is a fatal error and not a host error. So is a model without nodes, for which
    // the empty name's record serves below.
    EXPECT_EQ(FatalText([&] { Mod_PointInLeaf(on, nullptr); }), "Mod_PointInLeaf: bad model");
    EXPECT_EQ(FatalText([&] { Mod_PointInLeaf(on, Mod_FindRecord("")); }), "Mod_PointInLeaf: bad model");
}

TEST_F(Model, VisibilityRowsDecompressWithinTheirLump) {
    model_t *m = Load(RoomMap(29));
    // Bit 0 stands for leaf 1 and bit 1 for leaf 2, so 0x03 means that leaf 1 sees both.
    EXPECT_EQ(Mod_LeafPVS(&m->leafs[1], m)[0], 0x03);
    // Byte 100 is far beyond this map's one-byte row: the all-visible row is filled well past the
    // leafs in use.
    EXPECT_EQ(Mod_LeafPVS(&m->leafs[0], m)[100], 0xff);  // the outside leaf sees all
    leaf_t none = m->leafs[1];
    none.vis = nullptr;
    EXPECT_EQ(Mod_LeafPVS(&none, m)[0], 0xff);

    // Runs of zeros, a run longer than the row, a run cut off by the lump's end.
    model_t fake = *m;
    // A zero byte is followed by the number of zeros it stands for. So 0x05 is copied, 0x00 0x02
    // gives two zeros, 0x81 is copied, and 0x00 0xff asks for 255 zeros where the row has space
    // for just one.
    uint8_t vis[] = {0x05, 0x00, 0x02, 0x81, 0x00, 0xff, 0x09, 0x00};
    fake.visdata = vis;
    // The size tells the decompressor where the input ends; the second call starts two bytes
    // before that.
    fake.visdatasize = sizeof vis;
    fake.numleafs = 40;  // 5 bytes a row
    uint8_t *row = Mod_DecompressVis(vis, &fake);
    const uint8_t want[5] = {0x05, 0, 0, 0x81, 0};
    EXPECT_EQ(memcmp(row, want, 5), 0);
    // The last zero has no count after it, so reading one would go past the data; the rest of the
    // row is filled with zeros instead.
    row = Mod_DecompressVis(vis + 6, &fake);  // 0x09 then a zero with no count
    const uint8_t cut[5] = {0x09, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(row, cut, 5), 0);
}

TEST_F(Model, ModelTypesByMagic) {
    // An empty model file of the third magic is accepted as it is.
    std::vector<uint8_t> k3 = {'Z', 'V', 'P', '3', 0, 0, 0, 0};
    // Eight bytes, of which the last four are zero, are enough: the record is marked loaded with
    // no surfaces.
    model_t *m = LoadBytes("progs/empty.k3", k3);
    EXPECT_EQ(m->needload, 0);
    EXPECT_EQ(m->type, MOD_BRUSH);
    EXPECT_EQ(m->nummodelsurfaces, 0);

    // The built-in effect-only model needs no file.
    int length = 0;
    const unsigned char *fx = Mod_BuiltinFxData(&length);
    EXPECT_EQ(length, 244);
    EXPECT_EQ(bspfile::ReadInt(fx), IDPOLYHEADER);
    EXPECT_EQ(bspfile::ReadInt(fx + 4), 6);
    EXPECT_EQ(bspfile::ReadInt(fx + 48), 1);    // skins
    EXPECT_EQ(bspfile::ReadInt(fx + 60), 3);    // vertices
    // The file ends with three vertices of four bytes: x, y, z and a light normal index. So length
    // - 12 is the first vertex and length - 1 the normal of the third.
    EXPECT_EQ(fx[length - 12 + 1], 0);          // first frame vertex (0, 0, 255)
    EXPECT_EQ(fx[length - 12 + 2], 255);
    EXPECT_EQ(fx[length - 1], 24);              // light normal index
    // The second argument makes a missing file fatal, so getting a record back shows that the
    // built-in data was used.
    m = Mod_Require("progs/fx_nofile.mdl", 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->builtin, 1);
    EXPECT_EQ(m->drawmesh, 0);
    EXPECT_EQ(Mod_Require("progs/fx_nofile.mdl", 1)->builtin, 1);
}

TEST_F(Model, OtherModelFormatsAreRefusedForNow) {
    struct Case {
        // The first and last rows have the same magic but different messages: for the picture the
        // name decides, not the content.
        const char *name, *magic, *message;
    } cases[] = {
        {"progs/a.mdl", "ZVPO", "Mod_NumForName: progs/a.mdl: alias models are not supported yet"},
        {"progs/b.md2", "ZVP2", "Mod_NumForName: progs/b.md2: K2 models are not supported yet"},
        {"progs/c.spr", "ZVSP", "Mod_NumForName: progs/c.spr: sprites are not supported yet"},
        {"pics/d.pcx", "ZVPO", "Mod_NumForName: pics/d.pcx: picture models are not supported yet"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> b(c.magic, c.magic + 4);
        // Nothing but the magic is filled in; the other 60 bytes are zero.
        b.resize(64);
        std::string out;
        // The refusal is only console text, so the load itself reports no error and the record is
        // left without nodes.
        EXPECT_EQ(TryLoad(c.name, b, &out), "");
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(Mod_FindRecord(c.name)->nodes, nullptr);
    }
}

TEST_F(Model, MissingFilesAreFatalOnlyWhenAskedFor) {
    EXPECT_EQ(Mod_Require("progs/nowhere.mdl", 0), nullptr);
    // The record was still created by the request and stays marked as needing a load, so a later
    // request looks for the file again.
    EXPECT_EQ(Mod_FindRecord("progs/nowhere.mdl")->needload, 1);
    EXPECT_EQ(FatalText([] { Mod_Require("progs/nowhere.mdl", 1); }), "Mod_NumForName: progs/nowhere.mdl not found");
}

TEST_F(Model, TheTableHoldsAtMost2048Models) {
    // The table is filled in a child process, since a full table here would break every later test
    // that adds a name. Only the exit code comes back: 0 when the fatal text was the expected one.
    EXPECT_EXIT(
        {
            std::string text = FatalText([] {
                // The loop asks for one record more than the table holds; records already there
                // only make the limit come sooner.
                for (int i = 0; i <= MAX_MOD_KNOWN; i++) Mod_FindRecord(("progs/n" + std::to_string(i)).c_str());
            });
            exit(text == "mod_numknown == MAX_MOD_KNOWN" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Model, MaphackMakesLeafsUnderSkySurfacesSky) {
    model_t *m = Load(RoomMap(29, {{"sky1"}}));
    EXPECT_EQ(m->hulls[0].clipnodes[0].children[0], CONTENTS_EMPTY);
    // The switch acts during the load, so it is set first and the level is cleared to have the map
    // read again.
    SetCommandLine({"-maphack"});
    ClearLevel();
    m = Load(RoomMap(29, {{"sky1"}}));
    EXPECT_EQ(m->hulls[0].clipnodes[0].children[0], CONTENTS_SKY);
    // Both leafs list the face with the sky texture, so both sides change, the water one included.
    EXPECT_EQ(m->hulls[0].clipnodes[0].children[1], CONTENTS_SKY);
    ClearLevel();
    m = Load(RoomMap(29, {{"wall"}}));
    // With the switch still on, a map without sky keeps its contents.
    EXPECT_EQ(m->hulls[0].clipnodes[0].children[1], CONTENTS_WATER);
    // The command line is shared by the whole process; left set, it would alter the sky maps of
    // later tests.
    SetCommandLine({});
}

TEST_F(Model, ClearAllMarksBrushModelsForReloading) {
    model_t *m = Load(RoomMap(29));
    model_t *alias = Mod_FindRecord("progs/keep.mdl");
    // Set by hand, because the loader does not read alias files yet and only the type matters to
    // Mod_ClearAll.
    alias->type = MOD_ALIAS;
    alias->needload = 0;
    Mod_ClearAll();
    EXPECT_EQ(m->needload, 1);
    EXPECT_EQ(alias->needload, 0);
    // The type goes back to brush so that a later clear does not keep this record as a loaded
    // alias with nothing behind it.
    alias->type = MOD_BRUSH;
}

// Alias data lives in the cache: it survives map changes, and a purged block is
// read again on the next use.
TEST_F(Model, AliasDataComesFromTheCacheAndIsReadAgainWhenPurged) {
    model_t *m = Mod_FindRecord("progs/fx_cached.mdl");
    m->type = MOD_ALIAS;
    m->needload = 0;
    // Stands in for a loaded alias model: the record's cache entry now owns a block of 100 bytes.
    void *data = Cache_Alloc(&m->cache, 100, "cached");
    ASSERT_NE(data, nullptr);
    Mod_ClearAll();
    EXPECT_EQ(m->needload, 0);
    EXPECT_EQ(Mod_Require("progs/fx_cached.mdl", 1), m);
    // As long as the block is in the cache its address is returned as it is, and touching the
    // model leaves it in place.
    EXPECT_EQ(Mod_Extradata(m), data);
    Mod_TouchModel("progs/fx_cached.mdl");
    EXPECT_EQ(m->cache.data, data);

    // Purged: the next use reads the model again; when that brings nothing
    // back into the cache the error is fatal.
    Cache_Free(&m->cache);
    // The capture has to begin before the call, because the message of the renewed load is printed
    // on the way to the fatal error.
    testing::internal::CaptureStdout();
    std::string text = FatalText([&] { Mod_Extradata(m); });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("progs/fx_cached.mdl: alias models are not supported yet"), std::string::npos) << out;
    EXPECT_EQ(text, "Mod_Extradata: caching failed");
    m->type = MOD_BRUSH;
}

TEST_F(Model, McacheListsEveryRecord) {
    Mod_FindRecord("progs/listed.mdl");
    testing::internal::CaptureStdout();
    Mod_Print();  // the mcache command
    std::string out = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can only match at the very start, so this tests that the
    // output begins with the heading.
    EXPECT_EQ(out.rfind("Cached models:\n", 0), 0u) << out;
    EXPECT_NE(out.find(" : progs/listed.mdl\n"), std::string::npos);
}

TEST_F(Model, WorldKeysGoToTheClientHookOnlyWhenNotDedicated) {
    // The hook is a plain function pointer, so the lambda cannot capture; what it writes to must
    // be static, and is cleared first because it keeps its value between runs.
    static std::string seen;
    seen.clear();
    mod_worldkeys_hook = [](const char *ents) { seen = ents; };
    Load(RoomMap(29));  // the test host runs as a dedicated server
    EXPECT_EQ(seen, "");
    sys_dedicated = 0;
    ClearLevel();
    Load(RoomMap(29));
    // Put back before the checks, as the other tests count on a dedicated host.
    sys_dedicated = 1;
    EXPECT_NE(seen.find("worldspawn"), std::string::npos);
    mod_worldkeys_hook = nullptr;
}

// The upload record of an identifier; null when nothing was uploaded under it.
const gltexture_t *Uploaded(const char *identifier) {
    // The first match wins, so a second record under the same identifier would not be seen; tests
    // that look up an upload need names of their own.
    for (int i = 0; i < GL_NumTextures(); i++)
        if (!strcmp(GL_TextureRecord(i)->identifier, identifier)) return GL_TextureRecord(i);
    return nullptr;
}

// Writes an opaque image of one colour whose first pixel alone takes the given alpha: 0 leaves a
// single clear pixel, which must be enough to mark the texture as having alpha.
void WriteImage(const std::string &name, int width, int height, uint8_t alpha) {
    content::Image img = content::make_image(width, height);
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        img.rgba[i] = 90;
        img.rgba[i + 3] = 255;
    }
    img.rgba[3] = alpha;
    WriteGameFile(name + ".tga", content::write_tga(img, 32, false));
}

TEST_F(Model, ExternalImagesSkiesAndMasksAreUploadedAsTheyShouldBe) {
    // The images must be in the game folder before the map is loaded, as the loader looks for them
    // by texture name at that time.
    WriteImage("extwall", 256, 256, 255);
    WriteImage("extglass", 32, 32, 0);
    WriteImage("skybig", 512, 256, 255);
    WriteImage("skyrainx", 256, 128, 255);
    Texture wall{"extwall"}, glass{"EXTGLASS"}, big{"skybig"}, rain{"skyrainx"}, own{"skylightx"}, lamp{"lampfb"};
    // Smaller than its 256 x 256 image, so that the two sizes can be told apart below.
    wall.width = wall.height = 64;
    big.width = own.width = 256;
    big.height = own.height = 128;
    lamp.fill = 250;
    model_t *m = Load(RoomMap(29, {wall, glass, big, rain, own, lamp}));
    texture_t **t = m->textures;

    // The image replaces the pixels; texture coordinates keep the map's size.
    EXPECT_EQ(t[0]->width, 64);
    const gltexture_t *up = Uploaded("extwall");
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->width, 256);
    EXPECT_EQ(up->bytesperpixel, 4);
    EXPECT_EQ(t[0]->texnum, up->texnum);
    EXPECT_EQ(t[0]->has_alpha, 0);
    EXPECT_EQ(t[1]->has_alpha, 1);  // found under the lower-cased name, with a clear pixel

    // A sky image that is not 256 x 128 is an ordinary texture; one that is makes the sky.
    ASSERT_NE(Uploaded("skybig"), nullptr);
    EXPECT_EQ(Uploaded("skybig")->width, 512);
    // None of the three sky kinds is set; the sum is zero only if all are.
    EXPECT_EQ(t[2]->skyrain + t[2]->skylight + t[2]->skysnow, 0);
    EXPECT_EQ(Uploaded("skyrainx"), nullptr);
    EXPECT_EQ(t[3]->skyrain, 1);
    // The map gave this texture the default size, so 256 x 128 was taken from the image, unlike
    // the wall, which keeps its size from the map.
    EXPECT_EQ(t[3]->width, 256);
    EXPECT_EQ(t[3]->height, 128);
    EXPECT_EQ(Uploaded("skylightx"), nullptr);  // the map's own sky pixels
    EXPECT_EQ(t[4]->skylight, 1);

    // Fullbright pixels get a mask of their own, 8-bit, under "fbrm_".
    const gltexture_t *mask = Uploaded("fbrm_lampfb");
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->bytesperpixel, 1);
    EXPECT_EQ(t[5]->fullbright_texturenum, mask->texnum);
    ASSERT_NE(Uploaded("lampfb"), nullptr);
    EXPECT_EQ(Uploaded("lampfb")->bytesperpixel, 1);
}

TEST_F(Model, TheKnownBrokenTrimTextureGetsItsFirstRowFixed) {
    // 32 x 32 pixels whose CRC is the known one: rows of their row number, the
    // last two bytes chosen to reach the value.
    std::vector<uint8_t> px(1024);
    // Each row has one value, 1 to 32, so a copied row can be recognised by its content.
    for (int i = 0; i < 1024; i++) px[i] = (uint8_t)(i / 32 + 1);
    bool found = false;
    // Tries every value of the last two bytes. For a 16-bit CRC these map one to one onto the
    // result, so one of the 65536 must give the wanted number.
    for (int v = 0; v < 65536 && !found; v++) {
        px[1022] = (uint8_t)v;
        px[1023] = (uint8_t)(v >> 8);
        found = CRC_Block(px.data(), 1024) == 65393;
    }
    ASSERT_TRUE(found);
    std::vector<uint8_t> fixed = px;
    // The expected result has the last row, bytes 992 to 1023, copied over the first.
    std::copy(px.begin() + 31 * 32, px.end(), fixed.begin());
    Texture trim{"trim1sid"}, other{"trim1sidb"};
    trim.width = trim.height = other.width = other.height = 32;
    trim.data = other.data = px;
    Load(RoomMap(29, {trim, other}));
    ASSERT_NE(Uploaded("trim1sid"), nullptr);
    EXPECT_EQ(Uploaded("trim1sid")->crc, CRC_Block(fixed.data(), 1024));
    // The same pixels under another name are uploaded unchanged, so both the name and the CRC have
    // to match.
    EXPECT_EQ(Uploaded("trim1sidb")->crc, 65393);  // only that name
}

TEST_F(Model, VersionThirtyTexturesComeThroughTheirPalette) {
    Texture own{"{fence"}, none{"hl_missing"};
    none.pixels = false;
    model_t *m = Load(RoomMap(30, {own, none}));
    // The brace at the start of the name marks a texture with see-through parts.
    EXPECT_EQ(m->textures[0]->has_alpha, 1);
    const gltexture_t *up = Uploaded("{fence");
    ASSERT_NE(up, nullptr);
    // Four bytes per pixel show that the palette was applied before the upload; version 29
    // textures go up as one byte.
    EXPECT_EQ(up->bytesperpixel, 4);
    EXPECT_EQ(up->width, 16);
    // Not in the map, not in any WAD: the placeholder.
    EXPECT_EQ(m->textures[1]->texnum, Uploaded("notexture")->texnum);
    EXPECT_EQ(m->textures[1]->fullbright_texturenum, -1);
}

// Files in the test host's game folder.
TEST_F(Model, RequestsLoadAFileOnceUntilTheMapChanges) {
    WriteGameFile("maps/once.bsp", RoomMap(29).Bytes());
    model_t *m = Mod_Require("maps/once.bsp", 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->numnodes, 1);
    MapFile f = RoomMap(29);
    f.version = 28;
    // The file is replaced by one that the loader refuses, so any second reading would show in the
    // console and in the record.
    WriteGameFile("maps/once.bsp", f.Bytes());
    testing::internal::CaptureStdout();
    // The record is already loaded, so the file is not opened and the node count stays at 1.
    EXPECT_EQ(Mod_Require("maps/once.bsp", 1), m);
    EXPECT_EQ(m->numnodes, 1);
    ClearLevel();
    EXPECT_EQ(Mod_Require("maps/once.bsp", 1), m);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("has wrong version number (28"), std::string::npos) << out;
    // Clearing the level made the next request read the new file, and the same record now shows
    // the refusal.
    EXPECT_EQ(m->numvertexes, -1);
}

TEST_F(Model, ColouredLightFilesBesideVersion29Maps) {
    // Builds a light file: four bytes of magic, the version, then one colour triple per sample.
    // Red is the sample's number, while 200 and 7 do not occur together in grey light.
    auto lit = [](const char *magic, int version, int samples) {
        std::vector<uint8_t> b(magic, magic + 4);
        Put32(b, (uint32_t)version);
        for (int i = 0; i < samples; i++) {
            b.push_back((uint8_t)i);
            b.push_back(200);
            b.push_back(7);
        }
        return b;
    };
    struct Case {
        const char *name;
        std::vector<uint8_t> lit;
        const char *message;  // console text; "" for none
        bool coloured;
    } cases[] = {
        {"maps/lit1.bsp", lit("KLIT", 1, kFaceSamples), "", true},
        {"maps/lit2.bsp", lit("KLIT", 2, kFaceSamples), "Unknown .lit file version (2)\n", false},
        {"maps/lit3.bsp", lit("QLIT", 1, kFaceSamples), "Corrupt .lit file (old version?), ignoring\n", false},
        {"maps/lit4.bsp", lit("KLIT", 1, kFaceSamples - 1), "Corrupt .lit file (old version?), ignoring\n", false},
        {"maps/lit5.bsp", {'K', 'L'}, "Corrupt .lit file (old version?), ignoring\n", false},
    };
    for (const Case &c : cases) {
        std::string name = c.name;
        WriteGameFile(name, RoomMap(29).Bytes());
        // The light file is found by the map's name with the four characters of the extension
        // replaced, so each case needs its own map.
        WriteGameFile(name.substr(0, name.size() - 4) + ".lit", c.lit);
        testing::internal::CaptureStdout();
        model_t *m = Mod_Require(c.name, 1);
        std::string out = testing::internal::GetCapturedStdout();
        if (*c.message) {
            EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
        } else {
            EXPECT_EQ(out.find(".lit file"), std::string::npos) << c.name << ": " << out;
        }
        const uint8_t *s = m->surfaces[0].light_samples;
        ASSERT_NE(s, nullptr);
        if (c.coloured) {
            // Sample 4 begins at byte 12, and its red is its own number.
            EXPECT_EQ(s[3 * 4 + 0], 4) << c.name;
            EXPECT_EQ(s[3 * 4 + 1], 200) << c.name;
            EXPECT_EQ(s[3 * 4 + 2], 7) << c.name;
        } else {
            EXPECT_EQ(s[3 * 4 + 1], 4) << c.name;  // grey: the map's own samples
            EXPECT_EQ(m->lightdatasize, 3 * kFaceSamples) << c.name;
        }
        ClearLevel();
    }
}

// A model required while a map is being read (as the client's world keys or a
// texture script may do) leaves the map's load intact.
TEST_F(Model, LoadsNestedInAMapLoadKeepTheMapsState) {
    WriteGameFile("maps/inner.bsp", RoomMap(29).Bytes());
    // Static because the hook cannot capture, and reset below so that a repeated run starts
    // afresh.
    static model_t *inner;
    static int calls;
    inner = nullptr;
    calls = 0;
    mod_worldkeys_hook = [](const char *) {
        // Loading the inner map calls the hook as well. The counter lets only the first call
        // through; otherwise the inner map would go on requiring itself.
        if (calls++ == 0) inner = Mod_Require("maps/inner.bsp", 1);
    };
    sys_dedicated = 0;
    model_t *m = Mod_Require("maps/rooms.bsp", 1);
    sys_dedicated = 1;
    mod_worldkeys_hook = nullptr;
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->numnodes, 1);
    mkmap::BspFile bsp;
    std::string error;
    // The map compiler's own reader gives the counts to expect, independently of the engine.
    ASSERT_TRUE(mkmap::read_bsp(GameFile("maps/rooms.bsp"), bsp, error)) << error;
    EXPECT_EQ(m->numnodes, (int)bsp.nodes.size());
    EXPECT_EQ(m->numvertexes, (int)bsp.vertexes.size());
    EXPECT_EQ(m->numsubmodels, (int)bsp.models.size());
    EXPECT_EQ(m->needload, 0);
    ASSERT_GE(bsp.models.size(), 2u);
    // The inner room has no second model, so "*1" must belong to the outer map and share its
    // nodes.
    EXPECT_EQ(Mod_FindRecord("*1")->nodes, m->nodes);

    // A load that keeps requiring itself ends in a host error, not in a stack overflow.
    mod_worldkeys_hook = [](const char *) { Mod_Require("maps/inner.bsp", 1); };
    sys_dedicated = 0;
    // The inner map is already loaded and would be returned without reading; cleared, it is read,
    // calls the hook and so requires itself.
    ClearLevel();
    std::string err = HostErrorOf([] { Mod_Require("maps/inner.bsp", 1); });
    sys_dedicated = 1;
    mod_worldkeys_hook = nullptr;
    EXPECT_EQ(err, "Mod_NumForName: maps/inner.bsp: models nest too deeply");
    ClearLevel();
    EXPECT_EQ(Mod_Require("maps/inner.bsp", 1)->numnodes, 1);  // and the next load is sound
}

TEST_F(Model, ManhattanDistanceTruncates) {
    const float a[3] = {1, 2, 3}, b[3] = {-1.5f, 2.25f, 3.5f};
    // The differences are 2.5, 0.25 and 0.5, together 3.25, which gives 3. Cutting each one before
    // adding would give 2.
    EXPECT_EQ(VectorManhattanDistance(a, b), 3);
}

// Every standard map loads without a message, and what the loader built agrees
// with the compiler's own reading of the file: counts, leafs found for points,
// visibility rows and the coloured light.
TEST_F(Model, StandardMapsAgreeWithTheCompiler) {
    for (const char *name : {"maps/start.bsp", "maps/rooms.bsp", "maps/hlroom.bsp"}) {
        std::vector<uint8_t> bytes = GameFile(name);
        ASSERT_FALSE(bytes.empty()) << name;
        mkmap::BspFile bsp;
        std::string error;
        ASSERT_TRUE(mkmap::read_bsp(bytes, bsp, error)) << name << ": " << error;

        testing::internal::CaptureStdout();
        model_t *m = Mod_Require(name, 1);
        std::string out = testing::internal::GetCapturedStdout();
        for (const char *bad : {"Host_Error", ".lit file", "wrong version", "not supported", "Bad"})
            EXPECT_EQ(out.find(bad), std::string::npos) << name << ": " << out;

        EXPECT_EQ(m->halflife, bsp.version == 30) << name;
        EXPECT_EQ(m->numplanes, (int)bsp.planes.size()) << name;
        EXPECT_EQ(m->numvertexes, (int)bsp.vertexes.size()) << name;
        EXPECT_EQ(m->numedges, (int)bsp.edges.size()) << name;
        EXPECT_EQ(m->numsurfedges, (int)bsp.surfedges.size()) << name;
        EXPECT_EQ(m->numtexinfo, (int)bsp.texinfo.size()) << name;
        EXPECT_EQ(m->numsurfaces, (int)bsp.faces.size()) << name;
        EXPECT_EQ(m->nummarksurfaces, (int)bsp.marksurfaces.size()) << name;
        EXPECT_EQ(m->numallleafs, (int)bsp.leafs.size()) << name;
        EXPECT_EQ(m->numnodes, (int)bsp.nodes.size()) << name;
        EXPECT_EQ(m->numclipnodes, (int)bsp.clipnodes.size()) << name;
        EXPECT_EQ(m->numsubmodels, (int)bsp.models.size()) << name;
        EXPECT_EQ(m->numleafs, bsp.models[0].visleafs) << name;
        // The texture count is the first number in the lump; a lump too short to hold it counts as
        // no textures.
        EXPECT_EQ(m->numtextures, bsp.textures.size() >= 4 ? (int)bspfile::ReadInt(bsp.textures.data()) : 0) << name;
        EXPECT_STREQ(m->entities, bsp.entities.c_str()) << name;
        for (int h = 0; h < 4; h++) EXPECT_EQ(m->hulls[h].firstclipnode, bsp.models[0].headnode[h]) << name;
        for (size_t i = 1; i < bsp.models.size(); i++) {
            model_t *sub = Mod_FindRecord(("*" + std::to_string(i)).c_str());
            EXPECT_EQ(sub->firstmodelsurface, bsp.models[i].firstface) << name;
            EXPECT_EQ(sub->hulls[0].firstclipnode, bsp.models[i].headnode[0]) << name;
            // The engine's bounds are one unit wider than the file's.
            EXPECT_FLOAT_EQ(sub->mins[2], bsp.models[i].mins[2] - 1) << name;
        }
        for (int i = 0; i < m->numtextures; i++)
            if (m->textures[i]) {
                EXPECT_EQ(m->textures[i]->width % 16, 0) << name;
            }

        // A fixed seed makes a failure repeatable with the same points.
        std::mt19937 rng(7);
        for (int k = 0; k < 300; k++) {
            double p[3];
            float pf[3];
            for (int j = 0; j < 3; j++) {
                p[j] = m->mins[j] + (m->maxs[j] - m->mins[j]) * (rng() % 1000) / 1000.0;
                // The point is rounded to float and copied back, so that both searches use the
                // same number; otherwise one near a plane could fall on different sides.
                pf[j] = (float)p[j];
                p[j] = pf[j];
            }
            leaf_t *leaf = Mod_PointInLeaf(pf, m);
            ASSERT_EQ((int)(leaf - m->leafs), mkmap::point_leaf(bsp, p)) << name;
        }
        int rowbytes = (m->numleafs + 7) / 8;
        // Leaf 0 is the outside and has no row of its own to compare, so the numbering starts at
        // 1.
        for (int l = 1; l <= m->numleafs; l++) {
            std::vector<uint8_t> want = mkmap::leaf_pvs(bsp, l);
            const uint8_t *row = Mod_LeafPVS(&m->leafs[l], m);
            // Bit b belongs to leaf b + 1: for b = 9 that is byte 1, bit 1, and leaf 10.
            for (int b = 0; b < m->numleafs; b++)
                ASSERT_EQ((row[b >> 3] >> (b & 7)) & 1, mkmap::pvs_has(want, b + 1) ? 1 : 0)
                    << name << " leaf " << l << " sees " << b + 1;
            (void)rowbytes;
        }

        std::vector<uint8_t> lit = GameFile(std::string(name).substr(0, strlen(name) - 4) + ".lit");
        if (!lit.empty()) {
            // The light file has an 8-byte header, magic and version, before the samples that the
            // loader takes over.
            ASSERT_EQ(m->lightdatasize, (int)lit.size() - 8) << name;
            EXPECT_EQ(memcmp(m->lightdata, lit.data() + 8, lit.size() - 8), 0) << name;
        } else if (!m->halflife) {
            ASSERT_EQ(m->lightdatasize, 3 * (int)bsp.lightdata.size()) << name;
            // Without a light file the samples are grey, so the green of sample 10, byte 31,
            // equals byte 10 of the lump.
            EXPECT_EQ(m->lightdata[3 * 10 + 1], bsp.lightdata[10]) << name;
        }
        ClearLevel();
    }
}

// The map compiler's bad fixtures each give their text, and the engine carries on.
TEST_F(Model, BadMapFixturesGiveTheirTexts) {
    struct Case {
        const char *name;
        const char *error;    // start of the host error; "" for none
        const char *console;  // console text; "" for none
    } cases[] = {
        {"maps/version28.bsp", "",
         "Mod_LoadBrushModel: maps/version28.bsp has wrong version number (28 should be 29 (K1) or 30 (HL))\n"},
        {"maps/lump_past_end.bsp", "Mod_LoadBrushModel: maps/lump_past_end.bsp has a bad lump 7", ""},
        {"maps/odd_lump.bsp", "MOD_LoadBmodel: funny lump size in maps/odd_lump.bsp", ""},
        {"maps/bad_marksurface.bsp", "Mod_ParseMarksurfaces: bad surface number", ""},
        {"maps/bad_miptex.bsp", "miptex >= loadmodel->numtextures", ""},
        {"maps/bad_plane.bsp", "Mod_LoadNodes: bad plane number", ""},
        {"maps/bad_surfedge.bsp", "Mod_LoadFaces: bad surfedge range", ""},
        {"maps/bad_child.bsp", "Mod_LoadNodes: bad child node", ""},
        {"maps/bad_texture_size.bsp", "Texture ", ""},
        {"maps/missing_frame.bsp", "Missing frame 1 of +0anim", ""},
        {"maps/lit_ok.bsp", "", ""},
        {"maps/lit_v2.bsp", "", "Unknown .lit file version (2)\n"},
        {"maps/lit_magic.bsp", "", "Corrupt .lit file (old version?), ignoring\n"},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStdout();
        std::string err = HostErrorOf([&] { Mod_Require(c.name, 1); });
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(err.compare(0, strlen(c.error), c.error), 0) << c.name << ": " << err;
        // Any text begins with an empty one, so the comparison above proves nothing for maps that
        // should load; this demands that there was no error.
        if (!*c.error) {
            EXPECT_EQ(err, "") << c.name;
        }
        if (*c.console) {
            EXPECT_NE(out.find(c.console), std::string::npos) << c.name << ": " << out;
        }
        // Checked both ways: a message about the light file must appear where it is expected and
        // nowhere else.
        EXPECT_EQ(out.find(".lit file") != std::string::npos, strstr(c.console, ".lit file") != nullptr) << c.name;
        ClearLevel();
    }
    // Version 1 light is coloured (red), the other two grey.
    for (const char *name : {"maps/lit_ok.bsp", "maps/lit_v2.bsp", "maps/lit_magic.bsp"}) {
        testing::internal::CaptureStdout();
        model_t *m = Mod_Require(name, 1);
        // The refused light files print their message again; taking the output and dropping it
        // keeps the test log clear.
        testing::internal::GetCapturedStdout();
        bool coloured = false;
        for (int i = 0; i + 2 < m->lightdatasize; i += 3)
            if (m->lightdata[i] != m->lightdata[i + 1]) coloured = true;
        EXPECT_EQ(coloured, !strcmp(name, "maps/lit_ok.bsp")) << name;
        ClearLevel();
    }
}

// Truncated and bit-flipped copies of a map either load or end in a host error:
// never a crash, a hang or a fatal error. Each source runs in a test of its own,
// so that the altered textures of one do not fill the texture table for the next.
void DamageAndLoad(const std::vector<uint8_t> &src, unsigned seed) {
    // An empty source, such as a map that could not be read, stops here; further on the size is
    // used as a divisor.
    ASSERT_FALSE(src.empty());
    std::mt19937 rng(seed);
    int loaded = 0, refused = 0;
    for (int n = 0; n < 300; n++) {
        std::vector<uint8_t> b = src;
        // A third of the copies are cut short, to any length from 0 up to one byte less than the
        // whole; the others have bits changed.
        if (n % 3 == 0) {
            b.resize(rng() % b.size());
        } else {
            int flips = 1 + rng() % 6;
            // One to six flips at random places. Two may hit the same bit and cancel out, so a
            // copy can be sound after all.
            for (int k = 0; k < flips; k++) b[rng() % b.size()] ^= (uint8_t)(1u << (rng() % 8));
        }
        std::string err = TryLoad("maps/fuzz.bsp", b);
        // TryLoad marks a fatal error by this prefix; a host error is an allowed outcome, a fatal
        // one is not.
        ASSERT_EQ(err.rfind("FATAL", 0), std::string::npos) << "case " << n << ": " << err;
        (err.empty() ? loaded : refused)++;
        model_t *m = Mod_FindRecord("maps/fuzz.bsp");
        // A changed version number loads without an error but leaves no nodes, and Mod_PointInLeaf
        // ends fatally on such a model.
        if (err.empty() && m->nodes) {
            for (int k = 0; k < 20; k++) {
                float p[3];
                for (int j = 0; j < 3; j++) p[j] = (float)((int)(rng() % 2000) - 1000);
                // The result is not compared. What counts is that the walk down the tree and the
                // unpacking of a row come to an end in a map that was accepted with damage.
                Mod_LeafPVS(Mod_PointInLeaf(p, m), m);
            }
        }
        ClearLevel();
    }
    // Both outcomes must occur, or the damage was too weak or too strong to test anything.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(Model, DamagedCopiesOfASmallMapNeverCrash) {
    // The names bring in the extra paths for animated, sky and coloured liquid textures; the fixed
    // seed makes the same 300 copies on each run.
    DamageAndLoad(RoomMap(29, {{"+0a"}, {"+1a"}, {"sky1"}, {"*waterfx123"}}).Bytes(), 12345);
}
TEST_F(Model, DamagedCopiesOfASmallVersion30MapNeverCrash) { DamageAndLoad(RoomMap(30).Bytes(), 23456); }
TEST_F(Model, DamagedCopiesOfTheLargestStandardMapNeverCrash) { DamageAndLoad(GameFile("maps/rooms.bsp"), 34567); }
TEST_F(Model, DamagedCopiesOfTheStandardVersion30MapNeverCrash) { DamageAndLoad(GameFile("maps/hlroom.bsp"), 45678); }

}  // namespace
