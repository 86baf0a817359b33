// In-memory model records: the model table's model_t and the brush records that
// the renderer, the world collision and the client's traces walk.
// The on-disk records of a brush map are separate types (renderer/model_file.h).
#pragma once
#include <cstdint>
#include "core/mathlib.h"  // plane_t
#include "core/zone.h"

struct pic_t;
struct poly_t;
struct efrag_t;

constexpr int MAX_MOD_KNOWN = 2048;
constexpr int MAX_MAP_LEAFS = 32768;     // visibility rows are at most 4096 bytes
constexpr int MAX_MODEL_NAME = 256;      // model_t::name, terminator included
constexpr int MAXLIGHTMAPS = 4;

enum modtype_t { MOD_BRUSH = 0, MOD_SPRITE = 1, MOD_ALIAS = 2, MOD_PICTURE = 3 };
constexpr int ALIAS_MDL = 1;
constexpr int ALIAS_K2 = 2;

// File magics, the first four bytes read as a little-endian integer.
constexpr int IDPOLYHEADER = ('O' << 24) + ('P' << 16) + ('V' << 8) + 'Z';    // "ZVPO"
constexpr int IDK2HEADER = ('2' << 24) + ('P' << 16) + ('V' << 8) + 'Z';      // "ZVP2"
constexpr int IDK3HEADER = ('3' << 24) + ('P' << 16) + ('V' << 8) + 'Z';      // "ZVP3"
constexpr int IDSPRITEHEADER = ('P' << 24) + ('S' << 16) + ('V' << 8) + 'Z';  // "ZVSP"

constexpr int BSPVERSION = 29;    // "K1"
constexpr int HLBSPVERSION = 30;  // "HL"

// Leaf contents.
constexpr int CONTENTS_EMPTY = -1;
constexpr int CONTENTS_SOLID = -2;
constexpr int CONTENTS_WATER = -3;
constexpr int CONTENTS_SLIME = -4;
constexpr int CONTENTS_LAVA = -5;
constexpr int CONTENTS_SKY = -6;

// Surface flags.
constexpr int SURF_BACK = 2;
constexpr int SURF_SKY = 4;
constexpr int SURF_LIQUID = 0x10;
constexpr int SURF_TILED = 0x20;
constexpr int SURF_SUBMERGED = 0x80;
constexpr int SURF_GRX = 0x100;
constexpr int SURF_WINDOW = 0x8000;

constexpr int TEX_SPECIAL = 1;  // texinfo flag: sky or liquid, no lightmap

struct surface_t;

struct texture_t {
    char name[16];
    int32_t width, height;
    int32_t texnum;
    int32_t anim_cycle;
    int32_t anim_start, anim_end;
    texture_t *anim_following;
    texture_t *anim_other;
    surface_t *chains[4];  // surface chain heads of the surface passes
    int32_t fullbright_texturenum;
    int32_t has_alpha;
    int32_t rscript;
    int32_t waterfx, lavafx, telefx;
    int32_t skylight, skyrain, skysnow;
    int32_t nodraw;
    int32_t fx_color[3];
    uint32_t offsets[4];  // mip levels behind the record (the placeholder texture only)
    char file_name[16];   // the name as the map stores it (case kept), terminated
};

struct vertex_t {
    float position[3];
};

struct edge_t {
    uint16_t v[2];
    uint32_t cachededgeoffset;
};

struct texinfo_t {
    float vecs[2][4];
    float mip_adjust;
    texture_t *texture;
    int32_t flags;
};

struct surface_t {
    int32_t visframe;
    plane_t *plane;
    int32_t flags;
    int32_t firstedge;
    int16_t numedges;
    int16_t texture_mins[2];
    int16_t texture_extents[2];
    texinfo_t *texinfo;
    uint8_t styles[MAXLIGHTMAPS];
    uint8_t *light_samples;
    // Owned by the lightmap, surface and dynamic light code.
    int32_t light_s, light_t;
    poly_t *polys;
    surface_t *texture_chain;
    int32_t lightmap_block;
    int32_t cached_light[MAXLIGHTMAPS];
    int32_t cached_dlight;
    int32_t dlight_frame;
    int32_t dlight_bits;
};

// A node and a leaf share their first five fields; a walk tells them apart by
// contents (0 for a node, negative for a leaf).
struct node_t {
    int32_t contents;
    int32_t visframe;
    float minmaxs[6];
    node_t *parent;
    plane_t *plane;
    node_t *children[2];  // each a node_t or a leaf_t
    uint16_t firstsurface;
    uint16_t numsurfaces;
};

struct leaf_t {
    int32_t contents;
    int32_t visframe;
    float minmaxs[6];
    node_t *parent;
    uint8_t *vis;  // compressed visibility row, none for "no data"
    efrag_t *efrags;
    surface_t **firstmarksurface;
    int32_t nummarksurfaces;
    uint8_t ambient_sound_level[4];
};

struct clipnode_t {
    int32_t planenum;
    int32_t children[2];  // >= 0 clip node number, negative contents
};

struct hull_t {
    clipnode_t *clipnodes;
    plane_t *planes;
    int32_t firstclipnode;
    int32_t lastclipnode;
    float box_mins[3];
    float box_maxs[3];
};

struct submodel_t {
    float mins[3], maxs[3];
    float origin[3];
    int32_t headnode[4];
    int32_t visleafs;
    int32_t firstface, numfaces;
};

struct model_t {
    char name[MAX_MODEL_NAME];
    int needload;
    int type;
    int aliastype;
    int numframes;
    int synctype;
    float glow_radius;
    float glow_color[3];
    int noshadow;
    int fullbright;
    int drawmesh;
    int flags;
    float mins[3], maxs[3];
    float radius;
    int effect;
    int effect_value;
    int builtin;
    int script_flags[26];
    int monster_class;
    pic_t *pic;
    int halflife;

    int firstmodelsurface, nummodelsurfaces;
    int numsubmodels;
    submodel_t *submodels;
    int numplanes;
    plane_t *planes;
    int numleafs;  // visible leafs of this (sub)model, leaf 0 not counted
    leaf_t *leafs;
    int numvertexes;  // -1: the file was refused for its version
    vertex_t *vertexes;
    int numedges;
    edge_t *edges;
    int numnodes;
    node_t *nodes;
    int numtexinfo;
    texinfo_t *texinfo;
    int numsurfaces;
    surface_t *surfaces;
    int numsurfedges;
    int *surfedges;
    int numclipnodes;
    clipnode_t *clipnodes;
    int nummarksurfaces;
    surface_t **marksurfaces;
    hull_t hulls[4];
    int numtextures;
    texture_t **textures;
    uint8_t *visdata;
    uint8_t *lightdata;
    char *entities;

    cache_user_t cache;

    // Sizes kept so that readers of the arrays above never run past them.
    int numallleafs;   // leaf records in the map, leaf 0 included
    int visdatasize;   // bytes of visdata
    int lightdatasize; // bytes of lightdata (RGB)
};
