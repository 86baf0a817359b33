/*
 * Builds map files in memory, byte by byte, so loader tests can start from a small valid map and
 * damage chosen parts. The room builder fills one byte vector per lump, and the lumps are then
 * joined behind a header of offsets and sizes. Since the lumps refer to each other by index, a
 * change to one often needs a matching change in another.
 */
#include "support/model_maps.h"
#include <algorithm>
#include <cstring>

namespace modeltest {

// Low byte first whatever the machine: 0x01020304 is stored as 04 03 02 01.
void Put32(std::vector<uint8_t> &b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}
void Put16(std::vector<uint8_t> &b, uint16_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
void PutF(std::vector<uint8_t> &b, float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    Put32(b, u);
}
// Overwrites four bytes that must already exist; the vector is not grown.
void Set32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}
void Set16(std::vector<uint8_t> &b, size_t at, uint16_t v) {
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

std::vector<uint8_t> MapFile::Bytes() const {
    std::vector<uint8_t> out;
    Put32(out, (uint32_t)version);
    // The first lump follows the version and L_COUNT pairs of offset and size; the rest follow in
    // index order without padding.
    uint32_t ofs = 4 + L_COUNT * 8;
    for (int i = 0; i < L_COUNT; i++) {
        Put32(out, ofs);
        Put32(out, (uint32_t)lumps[i].size());
        ofs += (uint32_t)lumps[i].size();
    }
    for (int i = 0; i < L_COUNT; i++) out.insert(out.end(), lumps[i].begin(), lumps[i].end());
    return out;
}

// Repeats the layout arithmetic of Bytes, so the two must change together. With the result a test
// can patch a lump inside the finished file.
size_t MapFile::LumpOffset(int lump) const {
    size_t ofs = 4 + L_COUNT * 8;
    for (int i = 0; i < lump; i++) ofs += lumps[i].size();
    return ofs;
}

std::vector<uint8_t> TextureLump(const std::vector<Texture> &textures) {
    std::vector<uint8_t> b;
    Put32(b, (uint32_t)textures.size());
    std::vector<std::vector<uint8_t>> bodies;
    for (const Texture &t : textures) {
        std::vector<uint8_t> m;
        // An unnamed texture adds an empty body, which becomes offset -1 in the table below while
        // keeping its index.
        if (t.name.empty()) {
            bodies.push_back(m);
            continue;
        }
        char name[16] = {};
        // A name of 16 or more characters fills the field with no terminating zero.
        memcpy(name, t.name.data(), t.name.size() < 16 ? t.name.size() : 16);
        m.insert(m.end(), name, name + 16);
        Put32(m, (uint32_t)t.width);
        Put32(m, (uint32_t)t.height);
        uint32_t size = (uint32_t)(t.width * t.height);
        if (t.pixels) {
            // 40 is the header: 16 name bytes, two sizes and four offsets. A 64 x 64 texture has
            // its levels at 40, 4136, 5160 and 5416.
            Put32(m, 40);
            Put32(m, 40 + size);
            Put32(m, 40 + size + size / 4);
            Put32(m, 40 + size + size / 4 + size / 16);
            size_t at = m.size();
            m.insert(m.end(), size + size / 4 + size / 16 + size / 64, t.fill);
            // Replaces only the full-size level, and only when data has exactly that many bytes;
            // the smaller levels keep the fill value.
            if (t.data.size() == size) std::copy(t.data.begin(), t.data.end(), m.begin() + (long)at);
            if (t.palette) {
                Put16(m, 256);
                for (int i = 0; i < 256; i++) {
                    m.push_back((uint8_t)i);
                    m.push_back((uint8_t)(255 - i));
                    m.push_back(0x40);
                }
                Put16(m, 0);
            }
        } else {
            for (int i = 0; i < 4; i++) Put32(m, 0);
        }
        bodies.push_back(m);
    }
    // Offsets count from the start of the lump: with two textures the first body is at 4 + 8 = 12.
    uint32_t ofs = 4 + 4 * (uint32_t)textures.size();
    for (auto &m : bodies) {
        Put32(b, m.empty() ? 0xffffffffu : ofs);
        ofs += (uint32_t)m.size();
    }
    for (auto &m : bodies) b.insert(b.end(), m.begin(), m.end());
    return b;
}

MapFile RoomMap(int version, const std::vector<Texture> &textures) {
    MapFile f;
    f.version = version;
    const char *ents = "{\n\"classname\" \"worldspawn\"\n\"message\" \"room\"\n}\n";
    f.lumps[L_ENTITIES].assign(ents, ents + strlen(ents));

    // Planes: 0 is x = 0 (axial), 1 is a general plane.
    auto &pl = f.lumps[L_PLANES];
    PutF(pl, 1); PutF(pl, 0); PutF(pl, 0); PutF(pl, 0); Put32(pl, 0);
    // The normal has length one, as 0.36 + 0.64 = 1.
    PutF(pl, 0.6f); PutF(pl, -0.8f); PutF(pl, 0); PutF(pl, 8); Put32(pl, 3);

    std::vector<Texture> tex = textures;
    for (Texture &t : tex)
        if (version == 30) t.palette = true;
    f.lumps[L_TEXTURES] = textures.empty() ? std::vector<uint8_t>() : TextureLump(tex);

    auto &v = f.lumps[L_VERTEXES];
    const float quad[4][3] = {{0, -64, -64}, {0, 64, -64}, {0, 64, 64}, {0, -64, 64}};
    for (auto &q : quad) for (float c : q) PutF(v, c);

    auto &vis = f.lumps[L_VISIBILITY];
    // Leaf 0 has no bit, so bit 0 is leaf 1 and bit 1 is leaf 2.
    vis.push_back(0x03);  // both visible leafs see each other

    // Node 0: plane 0, front leaf 1, back leaf 2, face 0.
    auto &n = f.lumps[L_NODES];
    Put32(n, 0);
    // A negative child is a leaf, stored as -(leaf + 1): -2 is leaf 1 and -3 is leaf 2.
    Put16(n, (uint16_t)-2); Put16(n, (uint16_t)-3);
    for (int i = 0; i < 3; i++) Put16(n, (uint16_t)-64);
    for (int i = 0; i < 3; i++) Put16(n, 64);
    Put16(n, 0); Put16(n, 1);

    auto &ti = f.lumps[L_TEXINFO];
    // Texture s follows y and t follows z, matching a face that lies in the plane x = 0.
    const float vecs[8] = {0, 1, 0, 0, 0, 0, 1, 0};
    for (float c : vecs) PutF(ti, c);
    Put32(ti, 0); Put32(ti, 0);

    auto &fa = f.lumps[L_FACES];
    Put16(fa, 0); Put16(fa, 0); Put32(fa, 0); Put16(fa, 4); Put16(fa, 0);
    // Only the first light style is used; 255 marks an empty slot.
    fa.push_back(0); fa.push_back(255); fa.push_back(255); fa.push_back(255);
    Put32(fa, 0);

    auto &li = f.lumps[L_LIGHTING];
    // Version 30 lighting has three colour bytes per sample, the others one.
    int bytes = version == 30 ? kFaceSamples * 3 : kFaceSamples;
    for (int i = 0; i < bytes; i++) li.push_back((uint8_t)(i & 0xff));

    auto &cn = f.lumps[L_CLIPNODES];
    // Clip node children hold contents directly: empty in front, solid behind.
    Put32(cn, 0); Put16(cn, (uint16_t)-1); Put16(cn, (uint16_t)-2);

    // Leafs: 0 solid outside, 1 empty, 2 water; 1 and 2 list face 0.
    auto &lf = f.lumps[L_LEAFS];
    const int contents[3] = {-2, -1, -3};
    for (int i = 0; i < 3; i++) {
        Put32(lf, (uint32_t)contents[i]);
        // The solid leaf has no visibility data; the other two share the row at offset 0.
        Put32(lf, i == 0 ? 0xffffffffu : 0);
        for (int j = 0; j < 3; j++) Put16(lf, (uint16_t)-64);
        for (int j = 0; j < 3; j++) Put16(lf, 64);
        Put16(lf, 0); Put16(lf, i == 0 ? 0 : 1);
        // Differs by leaf and by channel, leaf 2 getting 20 to 23, so a mix-up shows.
        for (int j = 0; j < 4; j++) lf.push_back((uint8_t)(i * 10 + j));
    }

    Put16(f.lumps[L_MARKSURFACES], 0);

    auto &e = f.lumps[L_EDGES];
    // Edge 0 is a filler: surfedges give direction by sign, and 0 has none.
    const uint16_t edges[5][2] = {{0, 0}, {0, 1}, {1, 2}, {2, 3}, {3, 0}};
    for (auto &ed : edges) { Put16(e, ed[0]); Put16(e, ed[1]); }

    auto &se = f.lumps[L_SURFEDGES];
    for (int i = 1; i <= 4; i++) Put32(se, (uint32_t)i);

    auto &m = f.lumps[L_MODELS];
    const float bounds[9] = {-64, -64, -64, 64, 64, 64, 0, 0, 0};
    for (float c : bounds) PutF(m, c);
    for (int i = 0; i < 4; i++) Put32(m, 0);
    // Two visible leafs, not counting leaf 0, then first face 0 and one face.
    Put32(m, 2); Put32(m, 0); Put32(m, 1);
    return f;
}

}  // namespace modeltest
