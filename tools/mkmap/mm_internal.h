// Internal pieces of the map compiler shared between its source files.
#pragma once

#include "mkmap/mkmap.h"
#include "tools/lib/bytes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mkmap {

extern const int kRecordSize[NUM_LUMPS];

using content::put_f32;
using content::put_i32;
using content::put_u16;
using content::put_u32;
using content::put_u8;
using content::set_u32;
void put_i16(std::vector<uint8_t>& b, int16_t v);
uint16_t get_u16(const uint8_t* p);
int16_t get_i16(const uint8_t* p);
uint32_t get_u32(const uint8_t* p);
int32_t get_i32(const uint8_t* p);
float get_f32(const uint8_t* p);

// ---- the partition tree of one hull of one model ----
struct Bounds {
    double mn[3], mx[3];
};

// A ramp is its bounding box cut by its top plane: solid where
// dot(sn, p) <= sd.
struct SBox {
    Bounds b;
    int contents;
    int owner;  // index of the description box
    bool sloped = false;
    double sn[3] = {0, 0, 0};
    double sd = 0;
};

// Children: >= 0 a node, < 0 the leaf -1 - value.
struct TNode {
    int axis;
    double dist;
    int child[2];  // 0: coordinate >= dist, 1: below
    Bounds region;
    int parent;
};

// A sloped leaf is a box leaf cut by a ramp's top plane: `contents` lies
// above the plane, solid below it. The axial passes (portals, flood fill,
// visibility) see the whole box as open, which keeps them conservative.
struct TLeaf {
    int contents;
    int owner;  // description box that gave the contents, -1 none
    Bounds region;
    int parent;
    bool outside;
    bool sloped = false;
    double sn[3] = {0, 0, 0};
    double sd = 0;
    int slope_owner = -1;  // the ramp's description box
    // Further ramps over the same leaf (grown ramps of a clip hull may
    // overlap): solid below any of the planes. Normal and distance.
    std::vector<std::array<double, 4>> more_slopes;
};

// Signed distance of a point from a sloped leaf's plane (> 0 above).
inline double slope_side(const TLeaf& l, const double p[3]) {
    return l.sn[0] * p[0] + l.sn[1] * p[1] + l.sn[2] * p[2] - l.sd;
}

struct Tree {
    std::vector<TNode> nodes;
    std::vector<TLeaf> leaves;
    int root = 0;
    int outside_leaf = -1;
    Bounds bounds;  // of the boxes
};

inline bool is_leaf(int c) { return c < 0; }
inline int leaf_of(int c) { return -1 - c; }
inline int enc_leaf(int l) { return -1 - l; }

// A rectangle on the axial plane `axis` = `coord` between leaf[0] (below)
// and leaf[1] (above); lo/hi over the axes (axis+1)%3 and (axis+2)%3.
struct Portal {
    int leaf[2];
    int axis;
    double coord;
    double lo[2], hi[2];
};

Tree build_tree(const std::vector<SBox>& boxes, int outside_contents);
int tree_find_leaf(const Tree& t, const double p[3]);
std::vector<Portal> tree_portals(const Tree& t, bool with_solid_pairs);
// Fills every open leaf no seed can reach with solid. Returns false when the
// seeds reach the outside (the description leaks); nothing is filled then.
bool tree_fill_outside(Tree& t, const std::vector<std::array<double, 3>>& seeds, int* reached_count);
Tree tree_prune(const Tree& t);
bool tree_segment_blocked(const Tree& t, const double a[3], const double b[3]);
int tree_portal_node(const Tree& t, const Portal& p);

inline bool passable(int contents) {
    return contents == CONTENTS_EMPTY || (contents <= CONTENTS_WATER && contents >= CONTENTS_LAVA);
}

// ---- lighting ----
struct LightSource {
    double org[3];
    double intensity;
    double colour[3];
    int style;
    double wait;
};

// The face lies on the plane dot(normal, p) = dist (normal towards the
// viewer); samples are placed on the two axes of the texture vectors within
// lo/hi over the axes (axis+1)%3 and (axis+2)%3 and projected onto the plane
// along `axis`.
struct FaceLightInput {
    int axis;
    double normal[3];
    double dist;
    double lo[2], hi[2];
    float vecs[2][4];
};

// Samples per style: rgb values 0..255 for smax*tmax texels. Returns the
// styles used (style 0 first), at most four.
struct FaceLightResult {
    int smax = 0, tmax = 0;
    std::vector<int> styles;
    std::vector<std::vector<std::array<uint8_t, 3>>> samples;  // coloured
    std::vector<std::vector<uint8_t>> grey;                     // brightness alone
};
FaceLightResult light_face(const Tree& world, const std::vector<LightSource>& lights, double ambient,
                           const FaceLightInput& f, const int texmins[2], const int extents[2],
                           std::vector<std::string>* warnings);

// ---- visibility ----
// rows[i] is the bit row of world tree leaf i over world tree leaves
// (indexed by `visible_index`, -1 for leaves that get no row). `budget`
// bounds the flow steps of the whole map.
std::vector<std::vector<uint8_t>> compute_vis(const Tree& world, const std::vector<Portal>& portals,
                                              const std::vector<int>& visible_index, int numvis,
                                              long long budget, int* fallbacks);
std::vector<uint8_t> compress_row(const std::vector<uint8_t>& row);

// ---- textures ----
struct TexImage {
    std::string name;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // level 0 indices
    std::vector<uint8_t> palette;  // 768 bytes, version 30
};
TexImage make_texture(const TextureDesc* decl, const std::string& name, int version);
// Miptex records (the texture lump's entries).
std::vector<uint8_t> miptex_v29(const TexImage& t);
std::vector<uint8_t> miptex_v30(const TexImage& t, bool with_pixels);
std::vector<uint8_t> texture_lump(const std::vector<std::vector<uint8_t>>& miptex);
std::vector<uint8_t> wad3_file(const std::vector<TexImage>& textures);

}  // namespace mkmap
