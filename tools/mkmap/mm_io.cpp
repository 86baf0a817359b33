// Reading and writing the map file, field by field, little-endian.
#include "mkmap/mkmap.h"
#include "mkmap/mm_internal.h"

#include <cstring>

namespace mkmap {

// Converts a BspFile to and from its byte image, a version number, a directory of offset and
// length pairs, then the lumps. write_bsp serialises every lump into its own buffer first and
// fills in the directory while joining them; read_bsp checks the whole directory before it decodes
// a single record. Both sides spell out the record layouts by hand, so a changed field must be
// changed in the writer, in the reader's offsets and strides, and in this table, which is indexed
// by lump number and holds bytes per record. An entry of 1 marks a lump handled as plain bytes.
const int kRecordSize[NUM_LUMPS] = {1, 20, 1, 12, 1, 24, 40, 20, 1, 8, 28, 2, 4, 4, 64};

// The cast keeps the bit pattern, so -2 is stored as 0xFFFE and get_i16 turns it back into -2.
void put_i16(std::vector<uint8_t>& b, int16_t v) { put_u16(b, (uint16_t)v); }

uint16_t get_u16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
int16_t get_i16(const uint8_t* p) { return (int16_t)get_u16(p); }
uint32_t get_u32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 128 or more
    // would be shifted into the sign bit.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
int32_t get_i32(const uint8_t* p) { return (int32_t)get_u32(p); }
float get_f32(const uint8_t* p) {
    uint32_t u = get_u32(p);
    float f;
    // Copying the bits reinterprets them as a float without breaking the aliasing rules, which a
    // pointer cast would do.
    std::memcpy(&f, &u, 4);
    return f;
}

// Lumps are built apart from the output because their offsets depend on the sizes of all the lumps
// before them. Nothing is validated here: indices and counts go out as the caller set them.
std::vector<uint8_t> write_bsp(const BspFile& m) {
    std::vector<uint8_t> lumps[NUM_LUMPS];
    {
        auto& b = lumps[LUMP_ENTITIES];
        b.assign(m.entities.begin(), m.entities.end());
        // The terminating zero counts towards the lump length; read_bsp stops at it, so it does
        // not come back as part of the string.
        b.push_back(0);
    }
    for (const auto& p : m.planes) {
        auto& b = lumps[LUMP_PLANES];
        for (float f : p.normal) put_f32(b, f);
        put_f32(b, p.dist);
        put_i32(b, p.type);
    }
    lumps[LUMP_TEXTURES] = m.textures;
    for (const auto& v : m.vertexes)
        for (float f : v) put_f32(lumps[LUMP_VERTEXES], f);
    lumps[LUMP_VISIBILITY] = m.visdata;
    for (const auto& n : m.nodes) {
        auto& b = lumps[LUMP_NODES];
        put_i32(b, n.plane);
        // Children are signed 16-bit values on disk, so the negative ones survive the round trip.
        put_i16(b, n.children[0]);
        put_i16(b, n.children[1]);
        for (int16_t v : n.mins) put_i16(b, v);
        for (int16_t v : n.maxs) put_i16(b, v);
        put_u16(b, n.firstface);
        put_u16(b, n.numfaces);
    }
    for (const auto& t : m.texinfo) {
        auto& b = lumps[LUMP_TEXINFO];
        for (const auto& row : t.vecs)
            for (float f : row) put_f32(b, f);
        put_i32(b, t.miptex);
        put_i32(b, t.flags);
    }
    for (const auto& f : m.faces) {
        auto& b = lumps[LUMP_FACES];
        put_i16(b, f.plane);
        put_i16(b, f.side);
        put_i32(b, f.firstedge);
        put_i16(b, f.numedges);
        put_i16(b, f.texinfo);
        for (uint8_t s : f.styles) put_u8(b, s);
        put_i32(b, f.lightofs);
    }
    lumps[LUMP_LIGHTING] = m.lightdata;
    for (const auto& c : m.clipnodes) {
        auto& b = lumps[LUMP_CLIPNODES];
        put_i32(b, c.plane);
        put_i16(b, c.children[0]);
        put_i16(b, c.children[1]);
    }
    for (const auto& l : m.leafs) {
        auto& b = lumps[LUMP_LEAFS];
        put_i32(b, l.contents);
        put_i32(b, l.visofs);
        for (int16_t v : l.mins) put_i16(b, v);
        for (int16_t v : l.maxs) put_i16(b, v);
        put_u16(b, l.firstmark);
        put_u16(b, l.nummarks);
        for (uint8_t a : l.ambient) put_u8(b, a);
    }
    for (uint16_t s : m.marksurfaces) put_u16(lumps[LUMP_MARKSURFACES], s);
    for (const auto& e : m.edges) {
        put_u16(lumps[LUMP_EDGES], e.v[0]);
        put_u16(lumps[LUMP_EDGES], e.v[1]);
    }
    for (int32_t s : m.surfedges) put_i32(lumps[LUMP_SURFEDGES], s);
    for (const auto& md : m.models) {
        auto& b = lumps[LUMP_MODELS];
        for (float f : md.mins) put_f32(b, f);
        for (float f : md.maxs) put_f32(b, f);
        for (float f : md.origin) put_f32(b, f);
        for (int32_t h : md.headnode) put_i32(b, h);
        put_i32(b, md.visleafs);
        put_i32(b, md.firstface);
        put_i32(b, md.numfaces);
    }

    std::vector<uint8_t> out;
    put_i32(out, m.version);
    for (int i = 0; i < NUM_LUMPS; ++i) {
        // Placeholder for offset and length, patched below once the lump's position is known. With
        // 15 lumps the header takes 4 + 8 * 15 = 124 bytes.
        put_i32(out, 0);
        put_i32(out, 0);
    }
    for (int i = 0; i < NUM_LUMPS; ++i) {
        while (out.size() % 4) out.push_back(0);
        // The output is padded to a multiple of 4 before this point, so every lump starts aligned.
        // The length leaves the padding out: a 5-byte lump at 124 ends at 129, is recorded as 5,
        // and the next one starts at 132.
        set_u32(out, 4 + 8 * i, (uint32_t)out.size());
        set_u32(out, 8 + 8 * i, (uint32_t)lumps[i].size());
        out.insert(out.end(), lumps[i].begin(), lumps[i].end());
    }
    while (out.size() % 4) out.push_back(0);
    return out;
}

// Returns false with a message in `error` when the header or a directory entry does not fit the
// data. After that check the decoding loops need no bounds tests of their own. Index values inside
// the records are not compared with the lumps they point into.
bool read_bsp(const std::vector<uint8_t>& data, BspFile& m, std::string& error) {
    // Clears whatever the caller had in m, so records never pile up on old ones; after a failure
    // it holds at most the version.
    m = BspFile();
    const size_t header = 4 + 8 * NUM_LUMPS;
    if (data.size() < header) {
        error = "file shorter than its header";
        return false;
    }
    m.version = get_i32(data.data());
    const uint8_t* lp[NUM_LUMPS];
    size_t len[NUM_LUMPS];
    for (int i = 0; i < NUM_LUMPS; ++i) {
        int32_t ofs = get_i32(&data[4 + 8 * i]);
        int32_t l = get_i32(&data[8 + 8 * i]);
        // Negative values are refused first, then the sum is taken in 64 bits, since two large
        // int32 values would overflow when added. An empty lump may sit exactly at the end of the
        // data.
        if (ofs < 0 || l < 0 || (uint64_t)ofs + (uint64_t)l > data.size()) {
            error = "lump " + std::to_string(i) + " lies outside the file";
            return false;
        }
        // A partial record at the end is an error: 50 bytes of planes leave 10 over after two
        // records of 20.
        if (l % kRecordSize[i]) {
            error = "lump " + std::to_string(i) + " length " + std::to_string(l) + " is no multiple of " +
                    std::to_string(kRecordSize[i]);
            return false;
        }
        // Points into `data` without copying, so `data` must stay unchanged until decoding is
        // done.
        lp[i] = data.data() + ofs;
        len[i] = (size_t)l;
    }
    // The division is exact, as the length was checked against the same table entry.
    auto count = [&](int i) { return len[i] / kRecordSize[i]; };

    {
        const char* e = (const char*)lp[LUMP_ENTITIES];
        size_t n = len[LUMP_ENTITIES];
        size_t z = 0;
        while (z < n && e[z]) ++z;
        // Takes the text up to the first zero, or the whole lump if there is none, so a missing
        // terminator cannot run past the end.
        m.entities.assign(e, z);
    }
    for (size_t i = 0; i < count(LUMP_PLANES); ++i) {
        // The stride must equal this lump's entry in kRecordSize, because count() divides by that
        // entry; the same holds for the loops below.
        const uint8_t* p = lp[LUMP_PLANES] + 20 * i;
        FPlane pl;
        for (int k = 0; k < 3; ++k) pl.normal[k] = get_f32(p + 4 * k);
        pl.dist = get_f32(p + 12);
        pl.type = get_i32(p + 16);
        m.planes.push_back(pl);
    }
    m.textures.assign(lp[LUMP_TEXTURES], lp[LUMP_TEXTURES] + len[LUMP_TEXTURES]);
    for (size_t i = 0; i < count(LUMP_VERTEXES); ++i) {
        const uint8_t* p = lp[LUMP_VERTEXES] + 12 * i;
        m.vertexes.push_back({get_f32(p), get_f32(p + 4), get_f32(p + 8)});
    }
    m.visdata.assign(lp[LUMP_VISIBILITY], lp[LUMP_VISIBILITY] + len[LUMP_VISIBILITY]);
    for (size_t i = 0; i < count(LUMP_NODES); ++i) {
        const uint8_t* p = lp[LUMP_NODES] + 24 * i;
        FNode n;
        n.plane = get_i32(p);
        n.children[0] = get_i16(p + 4);
        n.children[1] = get_i16(p + 6);
        // The three mins fill bytes 8 to 13 and the three maxs bytes 14 to 19, so one loop reads
        // both.
        for (int k = 0; k < 3; ++k) n.mins[k] = get_i16(p + 8 + 2 * k), n.maxs[k] = get_i16(p + 14 + 2 * k);
        n.firstface = get_u16(p + 20);
        n.numfaces = get_u16(p + 22);
        m.nodes.push_back(n);
    }
    for (size_t i = 0; i < count(LUMP_TEXINFO); ++i) {
        const uint8_t* p = lp[LUMP_TEXINFO] + 40 * i;
        FTexinfo t;
        for (int r = 0; r < 2; ++r)
            for (int k = 0; k < 4; ++k) t.vecs[r][k] = get_f32(p + 16 * r + 4 * k);
        t.miptex = get_i32(p + 32);
        t.flags = get_i32(p + 36);
        m.texinfo.push_back(t);
    }
    for (size_t i = 0; i < count(LUMP_FACES); ++i) {
        const uint8_t* p = lp[LUMP_FACES] + 20 * i;
        FFace f;
        f.plane = get_i16(p);
        f.side = get_i16(p + 2);
        f.firstedge = get_i32(p + 4);
        f.numedges = get_i16(p + 8);
        f.texinfo = get_i16(p + 10);
        // Four style bytes at 12 to 15 put lightofs at 16 and bring the record to 20 bytes.
        for (int k = 0; k < 4; ++k) f.styles[k] = p[12 + k];
        f.lightofs = get_i32(p + 16);
        m.faces.push_back(f);
    }
    m.lightdata.assign(lp[LUMP_LIGHTING], lp[LUMP_LIGHTING] + len[LUMP_LIGHTING]);
    for (size_t i = 0; i < count(LUMP_CLIPNODES); ++i) {
        const uint8_t* p = lp[LUMP_CLIPNODES] + 8 * i;
        m.clipnodes.push_back({get_i32(p), {get_i16(p + 4), get_i16(p + 6)}});
    }
    for (size_t i = 0; i < count(LUMP_LEAFS); ++i) {
        const uint8_t* p = lp[LUMP_LEAFS] + 28 * i;
        FLeaf l;
        l.contents = get_i32(p);
        l.visofs = get_i32(p + 4);
        for (int k = 0; k < 3; ++k) l.mins[k] = get_i16(p + 8 + 2 * k), l.maxs[k] = get_i16(p + 14 + 2 * k);
        l.firstmark = get_u16(p + 20);
        l.nummarks = get_u16(p + 22);
        for (int k = 0; k < 4; ++k) l.ambient[k] = p[24 + k];
        m.leafs.push_back(l);
    }
    for (size_t i = 0; i < count(LUMP_MARKSURFACES); ++i)
        m.marksurfaces.push_back(get_u16(lp[LUMP_MARKSURFACES] + 2 * i));
    for (size_t i = 0; i < count(LUMP_EDGES); ++i) {
        const uint8_t* p = lp[LUMP_EDGES] + 4 * i;
        m.edges.push_back({{get_u16(p), get_u16(p + 2)}});
    }
    for (size_t i = 0; i < count(LUMP_SURFEDGES); ++i) m.surfedges.push_back(get_i32(lp[LUMP_SURFEDGES] + 4 * i));
    for (size_t i = 0; i < count(LUMP_MODELS); ++i) {
        const uint8_t* p = lp[LUMP_MODELS] + 64 * i;
        FModel md;
        // Three float triples fill bytes 0 to 35, the four headnodes 36 to 51 and three ints the
        // rest, up to 64.
        for (int k = 0; k < 3; ++k) {
            md.mins[k] = get_f32(p + 4 * k);
            md.maxs[k] = get_f32(p + 12 + 4 * k);
            md.origin[k] = get_f32(p + 24 + 4 * k);
        }
        for (int k = 0; k < 4; ++k) md.headnode[k] = get_i32(p + 36 + 4 * k);
        md.visleafs = get_i32(p + 52);
        md.firstface = get_i32(p + 56);
        md.numfaces = get_i32(p + 60);
        m.models.push_back(md);
    }
    return true;
}

}  // namespace mkmap
