// On-disk records of a brush map. Every record is read field by field from the
// file's little-endian bytes; none is ever cast onto the file data.
#pragma once
#include <cstdint>
#include <cstring>

namespace bspfile {

// Decodes a brush map's header and lump records into ordinary structs, taking every field from a
// fixed byte offset so that host byte order and struct padding do not matter. Small Read helpers
// assemble integers and floats from bytes, and the Read of each record is built on them. A
// record's size constant is its length in the file and so the stride through a lump, whatever
// sizeof gives. Nothing here checks bounds: the caller must know that enough bytes are readable at
// p. The enumerators index the header's lump table, so their order is part of the file format.
enum {
    LUMP_ENTITIES = 0,
    LUMP_PLANES,
    LUMP_TEXTURES,
    LUMP_VERTEXES,
    LUMP_VISIBILITY,
    LUMP_NODES,
    LUMP_TEXINFO,
    LUMP_FACES,
    LUMP_LIGHTING,
    LUMP_CLIPNODES,
    LUMP_LEAFS,
    LUMP_MARKSURFACES,
    LUMP_EDGES,
    LUMP_SURFEDGES,
    LUMP_MODELS,
    HEADER_LUMPS
};

// The version takes 4 bytes and each lump entry 8, so with 15 lumps this is 4 + 15 * 8 = 124
// bytes.
constexpr int HEADER_SIZE = 4 + HEADER_LUMPS * 8;

// Each byte is widened to unsigned before its shift, because shifting a promoted int left by 24
// could reach the sign bit. The bytes FE FF FF FF give 0xFFFFFFFE, which becomes -2.
inline int32_t ReadInt(const uint8_t *p) {
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}
inline uint32_t ReadUInt(const uint8_t *p) { return (uint32_t)ReadInt(p); }
inline int16_t ReadShort(const uint8_t *p) { return (int16_t)(uint16_t)(p[0] | (p[1] << 8)); }
inline uint16_t ReadUShort(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
// The bits are moved with memcpy, since reading an integer through a float pointer would break the
// aliasing rules.
inline float ReadFloat(const uint8_t *p) {
    uint32_t u = ReadUInt(p);
    float f;
    memcpy(&f, &u, 4);
    return f;
}

// A byte range of the map file: fileofs counts from the start of the file, filelen is in bytes.
// Both are signed and arrive unchecked.
struct lump_t {
    int32_t fileofs, filelen;
};

struct header_t {
    int32_t version;
    lump_t lumps[HEADER_LUMPS];
};

// Needs HEADER_SIZE readable bytes at p. Entry i starts at 4 + 8 * i, so the texture lump, entry
// 2, has its offset at byte 20 and its length at byte 24.
inline header_t ReadHeader(const uint8_t *p) {
    header_t h;
    h.version = ReadInt(p);
    for (int i = 0; i < HEADER_LUMPS; i++) {
        h.lumps[i].fileofs = ReadInt(p + 4 + i * 8);
        h.lumps[i].filelen = ReadInt(p + 8 + i * 8);
    }
    return h;
}

struct dplane_t {
    float normal[3];
    float dist;
    int32_t type;
    static constexpr int size = 20;
    static dplane_t Read(const uint8_t *p) {
        dplane_t d;
        for (int i = 0; i < 3; i++) d.normal[i] = ReadFloat(p + 4 * i);
        d.dist = ReadFloat(p + 12);
        d.type = ReadInt(p + 16);
        return d;
    }
};

struct dvertex_t {
    float point[3];
    static constexpr int size = 12;
    static dvertex_t Read(const uint8_t *p) {
        dvertex_t d;
        for (int i = 0; i < 3; i++) d.point[i] = ReadFloat(p + 4 * i);
        return d;
    }
};

struct dedge_t {
    uint16_t v[2];
    static constexpr int size = 4;
    static dedge_t Read(const uint8_t *p) {
        dedge_t d;
        d.v[0] = ReadUShort(p);
        d.v[1] = ReadUShort(p + 2);
        return d;
    }
};

struct dtexinfo_t {
    float vecs[2][4];
    int32_t miptex;
    int32_t flags;
    static constexpr int size = 40;
    static dtexinfo_t Read(const uint8_t *p) {
        dtexinfo_t d;
        // The eight floats are stored row after row: i = 5 reads byte 20 into vecs[1][1].
        for (int i = 0; i < 8; i++) d.vecs[i / 4][i % 4] = ReadFloat(p + 4 * i);
        d.miptex = ReadInt(p + 32);
        d.flags = ReadInt(p + 36);
        return d;
    }
};

// The 16-bit fields are read as signed here, unlike the face and marksurface ranges of nodes and
// leafs, so a large stored value comes out negative.
struct dface_t {
    int16_t planenum;
    int16_t side;
    int32_t firstedge;
    int16_t numedges;
    int16_t texinfo;
    uint8_t styles[4];
    int32_t lightofs;
    static constexpr int size = 20;
    static dface_t Read(const uint8_t *p) {
        dface_t d;
        d.planenum = ReadShort(p);
        d.side = ReadShort(p + 2);
        d.firstedge = ReadInt(p + 4);
        d.numedges = ReadShort(p + 8);
        d.texinfo = ReadShort(p + 10);
        memcpy(d.styles, p + 12, 4);
        d.lightofs = ReadInt(p + 16);
        return d;
    }
};

struct dleaf_t {
    int32_t contents;
    int32_t visofs;
    int16_t mins[3], maxs[3];
    uint16_t firstmarksurface;
    uint16_t nummarksurfaces;
    uint8_t ambient_level[4];
    static constexpr int size = 28;
    static dleaf_t Read(const uint8_t *p) {
        dleaf_t d;
        d.contents = ReadInt(p);
        d.visofs = ReadInt(p + 4);
        for (int i = 0; i < 3; i++) {
            d.mins[i] = ReadShort(p + 8 + 2 * i);
            // The three maxs follow the three 16-bit mins, hence 8 + 6 = 14 as their first byte.
            d.maxs[i] = ReadShort(p + 14 + 2 * i);
        }
        d.firstmarksurface = ReadUShort(p + 20);
        d.nummarksurfaces = ReadUShort(p + 22);
        memcpy(d.ambient_level, p + 24, 4);
        return d;
    }
};

struct dnode_t {
    int32_t planenum;
    // The mapping -1 - value makes -1 leaf 0 and -2 leaf 1, so zero stays free to mean node 0.
    int16_t children[2];  // >= 0 node number, negative: leaf number -1 - value
    int16_t mins[3], maxs[3];
    uint16_t firstface;
    uint16_t numfaces;
    static constexpr int size = 24;
    static dnode_t Read(const uint8_t *p) {
        dnode_t d;
        d.planenum = ReadInt(p);
        d.children[0] = ReadShort(p + 4);
        d.children[1] = ReadShort(p + 6);
        for (int i = 0; i < 3; i++) {
            d.mins[i] = ReadShort(p + 8 + 2 * i);
            d.maxs[i] = ReadShort(p + 14 + 2 * i);
        }
        d.firstface = ReadUShort(p + 20);
        d.numfaces = ReadUShort(p + 22);
        return d;
    }
};

struct dclipnode_t {
    int32_t planenum;
    int16_t children[2];  // >= 0 clip node number, negative contents
    static constexpr int size = 8;
    static dclipnode_t Read(const uint8_t *p) {
        dclipnode_t d;
        d.planenum = ReadInt(p);
        d.children[0] = ReadShort(p + 4);
        d.children[1] = ReadShort(p + 6);
        return d;
    }
};

struct dmodel_t {
    float mins[3], maxs[3];
    float origin[3];
    int32_t headnode[4];
    int32_t visleafs;
    int32_t firstface, numfaces;
    static constexpr int size = 64;
    static dmodel_t Read(const uint8_t *p) {
        dmodel_t d;
        // Three vectors of 12 bytes lie one after another at bytes 0, 12 and 24, so one loop fills
        // a component of each.
        for (int i = 0; i < 3; i++) {
            d.mins[i] = ReadFloat(p + 4 * i);
            d.maxs[i] = ReadFloat(p + 12 + 4 * i);
            d.origin[i] = ReadFloat(p + 24 + 4 * i);
        }
        for (int i = 0; i < 4; i++) d.headnode[i] = ReadInt(p + 36 + 4 * i);
        d.visleafs = ReadInt(p + 52);
        d.firstface = ReadInt(p + 56);
        d.numfaces = ReadInt(p + 60);
        return d;
    }
};

// Texture lump: count, count offsets, then a miptex at each offset.
struct dmiptex_t {
    char name[16];  // not necessarily terminated in the file
    uint32_t width, height;
    // Byte offsets of the mip levels, counted from the start of this miptex and not from the lump
    // or the file.
    uint32_t offsets[4];
    static constexpr int size = 40;
    static dmiptex_t Read(const uint8_t *p) {
        dmiptex_t d;
        memcpy(d.name, p, 16);
        d.width = ReadUInt(p + 16);
        d.height = ReadUInt(p + 20);
        for (int i = 0; i < 4; i++) d.offsets[i] = ReadUInt(p + 24 + 4 * i);
        return d;
    }
};

}  // namespace bspfile
