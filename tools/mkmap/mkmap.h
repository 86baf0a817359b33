// mkmap: compiles a text description of axis-aligned boxes and ramps, lights
// and entities into a brush map file of version 29 or 30, and checks such files.
// The library is self-contained (it never includes engine headers) so that a
// format mistake in the engine shows up as a failing test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mkmap {

// Leaf contents of the map format.
enum : int {
    CONTENTS_EMPTY = -1,
    CONTENTS_SOLID = -2,
    CONTENTS_WATER = -3,
    CONTENTS_SLIME = -4,
    CONTENTS_LAVA = -5,
    CONTENTS_SKY = -6,
};

// Face directions of a box: 0 -x, 1 +x, 2 -y, 3 +y, 4 -z, 5 +z.
struct BoxDesc {
    double mins[3] = {0, 0, 0};
    double maxs[3] = {0, 0, 0};
    int contents = CONTENTS_SOLID;
    std::string tex[6];
    double scale = 1.0;  // world units per texel
    // -1: a plain box. 0..3: a ramp whose top is one plane rising from mins[2]
    // at one side to maxs[2] at the opposite side, towards +x, -x, +y or -y.
    int slope = -1;
    int line = 0;
};

// The top plane of a ramp box: the solid lies where dot(n, p) <= dist (n
// points up, out of the ramp). False for a plain box.
bool box_slope(const BoxDesc& b, double n[3], double& dist);
// How far the top plane of a ramp moves out when a hull box of the given
// size slides along it: the largest dot(n, -o) over the box's offsets o.
double hull_support(const double n[3], const double hmin[3], const double hmax[3]);

struct EntityDesc {
    std::vector<std::pair<std::string, std::string>> keys;  // in order
    std::vector<BoxDesc> boxes;
    int line = 0;
    std::string get(const std::string& key) const;  // "" when absent
    bool has(const std::string& key) const;
    void set(const std::string& key, const std::string& value);
    std::string classname() const { return get("classname"); }
};

struct TextureDesc {
    std::string name;
    int width = 64, height = 64;
    std::string pattern;  // solid, checker, brick, stripes, grid, noise, sky, holes
    std::vector<std::array<uint8_t, 3>> colours;
    bool fullbright = false;  // version 29: some pixels use the fullbright indices
    bool inmap = false;       // version 30 with a wad: keep the pixels in the map
};

// A volume the description declares open (a room interior or a cut): a point
// in it that no box covers must be empty in every compiled hull.
struct AirDesc {
    double mins[3], maxs[3];
};

enum class VisMode { Full, All, None };

struct MapDesc {
    int version = 29;
    std::string wad;  // version 30: texture pixels go to this WAD3
    VisMode vis = VisMode::Full;
    bool lit = false;  // version 29: also write a coloured light file
    std::vector<TextureDesc> textures;
    std::vector<EntityDesc> entities;  // entities[0] is worldspawn
    std::vector<AirDesc> air;
};

// The text format, as printed by `mkmap --help`.
std::string description_help();
bool parse_description(const std::string& text, MapDesc& out, std::string& error);

// ---- the file's records ----
struct FPlane { float normal[3]; float dist; int32_t type; };
struct FNode { int32_t plane; int16_t children[2]; int16_t mins[3], maxs[3]; uint16_t firstface, numfaces; };
struct FLeaf {
    int32_t contents, visofs;
    int16_t mins[3], maxs[3];
    uint16_t firstmark, nummarks;
    uint8_t ambient[4];
};
struct FClipNode { int32_t plane; int16_t children[2]; };
struct FFace {
    int16_t plane, side;
    int32_t firstedge;
    int16_t numedges, texinfo;
    uint8_t styles[4];
    int32_t lightofs;
};
struct FTexinfo { float vecs[2][4]; int32_t miptex, flags; };
struct FModel {
    float mins[3], maxs[3], origin[3];
    int32_t headnode[4];
    int32_t visleafs, firstface, numfaces;
};
struct FEdge { uint16_t v[2]; };

enum Lump {
    LUMP_ENTITIES, LUMP_PLANES, LUMP_TEXTURES, LUMP_VERTEXES, LUMP_VISIBILITY, LUMP_NODES,
    LUMP_TEXINFO, LUMP_FACES, LUMP_LIGHTING, LUMP_CLIPNODES, LUMP_LEAFS, LUMP_MARKSURFACES,
    LUMP_EDGES, LUMP_SURFEDGES, LUMP_MODELS, NUM_LUMPS
};

struct BspFile {
    int32_t version = 29;
    std::string entities;  // without the terminating zero
    std::vector<FPlane> planes;
    std::vector<uint8_t> textures;  // the texture lump, whole
    std::vector<std::array<float, 3>> vertexes;
    std::vector<uint8_t> visdata;
    std::vector<FNode> nodes;
    std::vector<FTexinfo> texinfo;
    std::vector<FFace> faces;
    std::vector<uint8_t> lightdata;
    std::vector<FClipNode> clipnodes;
    std::vector<FLeaf> leafs;
    std::vector<uint16_t> marksurfaces;
    std::vector<FEdge> edges;
    std::vector<int32_t> surfedges;
    std::vector<FModel> models;
};

std::vector<uint8_t> write_bsp(const BspFile& bsp);
// Reads the file's lumps (failing on what cannot be read at all: short
// header, lumps outside the file, lengths that are no multiple of a record).
bool read_bsp(const std::vector<uint8_t>& data, BspFile& out, std::string& error);

// ---- compiling ----
struct CompileStats {
    int nodes = 0, leafs = 0, faces = 0, clipnodes = 0, portals = 0, models = 0;
    int lit_faces = 0, vis_fallback = 0;
};

struct CompileOutput {
    std::vector<uint8_t> bsp;
    std::vector<uint8_t> lit;  // coloured light file, when asked for
    std::vector<uint8_t> wad;  // WAD3 of the map's textures, when `wad` is set
    BspFile file;
    std::vector<std::string> warnings;
    CompileStats stats;
};

bool compile_map(const MapDesc& desc, CompileOutput& out, std::string& error);
// Parse and compile in one step.
bool compile_text(const std::string& text, CompileOutput& out, std::string& error);

// ---- checking and walking compiled maps ----
// Every structural problem of the file: indices out of range, lumps
// unaligned or outside the file, malformed trees, bad texture records.
std::vector<std::string> check_bsp(const std::vector<uint8_t>& data);
// Problems of a coloured light file that belongs to the given map.
std::vector<std::string> check_lit(const std::vector<uint8_t>& lit, const BspFile& bsp);
// Leaf contents against the description: samples every box and open volume.
std::vector<std::string> check_contents(const BspFile& bsp, const MapDesc& desc);

// Contents at a point in hull `hull` of model `model` (the checker's walk:
// a point on a plane belongs to the front side).
int point_contents(const BspFile& bsp, int model, int hull, const double p[3]);
// File leaf index of the point in hull 0 of the world.
int point_leaf(const BspFile& bsp, const double p[3]);
// Decompressed visibility row of a leaf (one bit per leaf 1..visleafs).
std::vector<uint8_t> leaf_pvs(const BspFile& bsp, int leaf);
bool pvs_has(const std::vector<uint8_t>& row, int leaf);
// What the description says about a point for a hull: a contents value, or
// 0 when the point is in no box and no open volume (either answer is right).
int expected_contents(const MapDesc& desc, int hull, const double p[3]);
// Hull box sizes by version.
void hull_size(int version, int hull, double mins[3], double maxs[3]);

// Light samples of a face: the brightest style-0 value over the face (grey
// for version 29, the largest channel for version 30); -1 when unlit.
int face_max_light(const BspFile& bsp, int face);

// ---- textures and palettes ----
const uint8_t* game_palette();  // 768 bytes: the palette of the game folder

// ---- standard content ----
struct NamedText { std::string name; std::string text; };
std::vector<NamedText> standard_maps();  // file base names and descriptions
// A box world of about `boxes` boxes for timing the compiler.
std::string stress_description(int boxes);
// Writes the standard maps (with .lit and WAD3 files) into a game folder and
// the bad fixtures into a fixture folder. Returns false with a message.
bool write_standard_maps(const std::string& gamedir, std::string& error);
bool write_bad_fixtures(const std::string& dir, std::string& error);

}  // namespace mkmap
