// The structural checker and the tree walks it shares with the tests.
#include "mkmap/mm_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace mkmap {

namespace {

// Collects messages up to a limit, so that a badly damaged file with thousands of bad records
// still gives a readable report. Later messages are dropped, and an empty list means that no
// problem was found.
struct Problems {
    std::vector<std::string> list;
    void add(const std::string& s) {
        if (list.size() < 200) list.push_back(s);
    }
};

// Projects the face's vertices on the two texture axes and rounds the range outwards to multiples
// of 16, the spacing of light samples. A range of 5 to 70 gives mins 0 and extents 80, which is 6
// samples. When an index leads outside its array, ok stays false and the outputs must not be used.
void face_extents(const BspFile& b, const FFace& f, int mins[2], int extents[2], bool& ok) {
    ok = false;
    if (f.texinfo < 0 || f.texinfo >= (int)b.texinfo.size()) return;
    if (f.firstedge < 0 || f.numedges < 1 || (size_t)f.firstedge + f.numedges > b.surfedges.size()) return;
    const FTexinfo& ti = b.texinfo[f.texinfo];
    double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};
    for (int i = 0; i < f.numedges; ++i) {
        int e = b.surfedges[f.firstedge + i];
        // The sign of a surfedge gives the direction: a negative one walks the edge backwards, so
        // its starting vertex is v[1]. Taking one starting vertex per edge visits each corner of
        // the loop once.
        int ae = e < 0 ? -e : e;
        if (ae >= (int)b.edges.size()) return;
        int vi = e >= 0 ? b.edges[ae].v[0] : b.edges[ae].v[1];
        if (vi >= (int)b.vertexes.size()) return;
        const auto& v = b.vertexes[vi];
        for (int r = 0; r < 2; ++r) {
            double s = v[0] * ti.vecs[r][0] + v[1] * ti.vecs[r][1] + v[2] * ti.vecs[r][2] + ti.vecs[r][3];
            lo[r] = std::min(lo[r], s);
            hi[r] = std::max(hi[r], s);
        }
    }
    for (int r = 0; r < 2; ++r) {
        int bmin = (int)std::floor(lo[r] / 16), bmax = (int)std::ceil(hi[r] / 16);
        mins[r] = bmin * 16;
        extents[r] = (bmax - bmin) * 16;
    }
    ok = true;
}

// Returns the number stored at the start of the texture lump, unchecked: it can be negative or
// larger than the lump allows, so callers compare it with the lump size before using it to index.
int texture_count(const BspFile& b) {
    if (b.textures.size() < 4) return 0;
    return get_i32(b.textures.data());
}

}  // namespace

// Works in stages, each relying on the one before. A short header or a failed read_bsp ends the
// check at once, because nothing later could be indexed. After that, problems are collected and
// the check goes on, so the later parts test indices again before following them instead of
// assuming that the earlier loops found nothing.
std::vector<std::string> check_bsp(const std::vector<uint8_t>& data) {
    Problems P;
    // The version takes 4 bytes and each of the 15 lumps an offset and a length, 124 bytes in all.
    const size_t header = 4 + 8 * NUM_LUMPS;
    if (data.size() < header) {
        P.add("file shorter than its header");
        return P.list;
    }
    int32_t version = get_i32(data.data());
    if (version != 29 && version != 30) P.add("version " + std::to_string(version) + " is neither 29 nor 30");
    for (int i = 0; i < NUM_LUMPS; ++i) {
        int32_t ofs = get_i32(&data[4 + 8 * i]), len = get_i32(&data[8 + 8 * i]);
        std::string n = "lump " + std::to_string(i);
        // Negative values are ruled out before the casts, and the sum is made in 64 bits so that
        // two large numbers cannot wrap round to a small one.
        if (ofs < 0 || len < 0 || (uint64_t)ofs + (uint64_t)len > data.size()) P.add(n + " lies outside the file");
        else if (len > 0 && (size_t)ofs < header) P.add(n + " overlaps the header");
        if (ofs % 4) P.add(n + " is not aligned to 4 bytes");
        if (len % kRecordSize[i]) P.add(n + " length " + std::to_string(len) + " is no multiple of its record size");
    }
    BspFile b;
    std::string err;
    if (!read_bsp(data, b, err)) {
        P.add(err);
        return P.list;
    }
    {
        int32_t ofs = get_i32(&data[4]), len = get_i32(&data[8]);
        // The length is tested first; with an empty lump there is no last byte to look at.
        if (len == 0 || data[ofs + len - 1] != 0) P.add("entity text is not zero-terminated");
        // The search is for this exact spelling, with one space between key and value.
        if (b.entities.find("\"classname\" \"worldspawn\"") == std::string::npos)
            P.add("entity text has no worldspawn");
    }
    const int np = (int)b.planes.size(), nn = (int)b.nodes.size(), nl = (int)b.leafs.size(),
              nf = (int)b.faces.size(), nc = (int)b.clipnodes.size(), nt = texture_count(b);
    for (int i = 0; i < np; ++i) {
        const FPlane& p = b.planes[i];
        double len = std::sqrt(p.normal[0] * p.normal[0] + p.normal[1] * p.normal[1] + p.normal[2] * p.normal[2]);
        if (std::fabs(len - 1) > 1e-3) P.add("plane " + std::to_string(i) + " normal is not of unit length");
        // Types 0 to 2 need exactly +1 on their own axis, so a plane facing down an axis cannot
        // use them. Types 3 to 5 need a component at least as large as the other two: for type 4
        // that is y, compared with z (index 2) and x (index 0). Ties are accepted.
        if (p.type < 0 || p.type > 5) {
            P.add("plane " + std::to_string(i) + " type " + std::to_string(p.type) + " is out of range");
        } else if (p.type <= 2 ? p.normal[p.type] != 1
                               : std::fabs(p.normal[p.type - 3]) < std::fabs(p.normal[(p.type - 2) % 3]) ||
                                     std::fabs(p.normal[p.type - 3]) < std::fabs(p.normal[(p.type - 1) % 3])) {
            // An axial type names the axis; the others the axis the normal is nearest to.
            P.add("plane " + std::to_string(i) + " type does not match its normal");
        }
    }
    for (int i = 0; i < nn; ++i) {
        const FNode& n = b.nodes[i];
        std::string s = "node " + std::to_string(i);
        if (n.plane < 0 || n.plane >= np) P.add(s + ": plane out of range");
        for (int c : n.children) {
            // A child of zero or more is a node; a negative one stands for leaf -1 - c, so -1 is
            // leaf 0 and -3 is leaf 2.
            if (c >= 0 && c >= nn) P.add(s + ": child node out of range");
            if (c < 0 && -1 - c >= nl) P.add(s + ": child leaf out of range");
        }
        if ((int)n.firstface + n.numfaces > nf) P.add(s + ": faces out of range");
        for (int k = 0; k < 3; ++k)
            if (n.mins[k] > n.maxs[k]) P.add(s + ": bounds inverted");
    }
    // Child -1 leads to leaf 0, so solid space in a node tree can share this one leaf.
    if (nl == 0 || b.leafs[0].contents != CONTENTS_SOLID) P.add("leaf 0 is not the solid leaf");
    for (int i = 0; i < nl; ++i) {
        const FLeaf& l = b.leafs[i];
        std::string s = "leaf " + std::to_string(i);
        if (l.contents > -1 || l.contents < -6) P.add(s + ": contents " + std::to_string(l.contents));
        // An offset of -1 means that the leaf has no row; leaf_pvs then reports all leafs as
        // visible.
        if (l.visofs < -1 || (l.visofs >= 0 && (size_t)l.visofs >= b.visdata.size()))
            P.add(s + ": visibility offset out of range");
        if ((int)l.firstmark + l.nummarks > (int)b.marksurfaces.size()) P.add(s + ": marksurfaces out of range");
    }
    for (size_t i = 0; i < b.marksurfaces.size(); ++i)
        if (b.marksurfaces[i] >= nf) P.add("marksurface " + std::to_string(i) + " out of range");
    for (size_t i = 0; i < b.edges.size(); ++i)
        for (uint16_t v : b.edges[i].v)
            if (v >= b.vertexes.size()) P.add("edge " + std::to_string(i) + ": vertex out of range");
    for (size_t i = 0; i < b.surfedges.size(); ++i) {
        int e = b.surfedges[i];
        // Widened before the sign is changed, because the lowest 32-bit value has no positive
        // counterpart in 32 bits.
        if ((e < 0 ? -(int64_t)e : e) >= (int64_t)b.edges.size()) P.add("surfedge " + std::to_string(i) + " out of range");
    }
    for (size_t i = 0; i < b.texinfo.size(); ++i)
        if (b.texinfo[i].miptex < 0 || (nt > 0 && b.texinfo[i].miptex >= nt) || (nt == 0 && !b.textures.empty()))
            P.add("texinfo " + std::to_string(i) + ": texture out of range");
    for (int i = 0; i < nf; ++i) {
        const FFace& f = b.faces[i];
        std::string s = "face " + std::to_string(i);
        if (f.plane < 0 || f.plane >= np) P.add(s + ": plane out of range");
        if (f.side != 0 && f.side != 1) P.add(s + ": side " + std::to_string(f.side));
        if (f.numedges < 3 || f.firstedge < 0 || (size_t)f.firstedge + f.numedges > b.surfedges.size())
            P.add(s + ": edges out of range");
        if (f.texinfo < 0 || f.texinfo >= (int)b.texinfo.size()) {
            P.add(s + ": texinfo out of range");
            // The extents and the flags below come from the texinfo, so nothing more can be
            // checked without it.
            continue;
        }
        int mins[2], ext[2];
        bool ok;
        face_extents(b, f, mins, ext, ok);
        // The bad edge or vertex index that stopped the calculation has a check of its own above.
        if (!ok) continue;
        // Faces with this flag are exempt from both size limits below.
        bool special = b.texinfo[f.texinfo].flags & 1;
        if (!special && (ext[0] > 4095 || ext[1] > 4095)) P.add(s + ": surface extents over 4095");
        // There is one sample more than there are 16-unit steps: extents of 2016 give 127 samples
        // and pass, 2032 give 128 and fail.
        if (!special && ((ext[0] >> 4) + 1 > 127 || (ext[1] >> 4) + 1 > 127))
            P.add(s + ": lightmap wider than a lightmap block");
        if (f.lightofs >= 0) {
            // Styles fill the four slots from the front and 255 ends them. Each style stores a
            // full grid of samples, so extents of 80 x 32 with one style need 6 * 3 = 18 bytes, or
            // 54 in version 30 with its three channels.
            int styles = 0;
            while (styles < 4 && f.styles[styles] != 255) ++styles;
            size_t need = (size_t)styles * ((ext[0] >> 4) + 1) * ((ext[1] >> 4) + 1) * (version == 30 ? 3 : 1);
            if ((size_t)f.lightofs + need > b.lightdata.size()) P.add(s + ": light samples past the lighting lump");
        } else if (f.lightofs < -1) {
            P.add(s + ": light offset " + std::to_string(f.lightofs));
        }
    }
    // Texture lump.
    if (!b.textures.empty()) {
        const auto& t = b.textures;
        int n = texture_count(b);
        // The count is followed by one 4-byte offset per texture. This table has to fit before any
        // of its entries is read.
        if (n < 0 || 4 + 4 * (size_t)n > t.size()) {
            P.add("texture lump count out of range");
        } else {
            for (int i = 0; i < n; ++i) {
                int32_t ofs = get_i32(&t[4 + 4 * i]);
                std::string s = "texture " + std::to_string(i);
                // An offset of -1 marks a slot without a texture, which is allowed.
                if (ofs == -1) continue;
                // The 40-byte texture header must lie inside the lump, because size and mip
                // offsets are read from it next.
                if (ofs < 0 || (size_t)ofs + 40 > t.size()) {
                    P.add(s + ": record outside the lump");
                    continue;
                }
                if (ofs % 4) P.add(s + ": record not aligned");
                uint32_t w = get_u32(&t[ofs + 16]), h = get_u32(&t[ofs + 20]);
                if (w == 0 || h == 0 || w % 16 || h % 16 || w > 4096 || h > 4096) {
                    P.add(s + ": size " + std::to_string(w) + " x " + std::to_string(h));
                    continue;
                }
                uint32_t m0 = get_u32(&t[ofs + 24]);
                // A first offset of 0 means that the pixels are not stored in the map, so there
                // are no levels or palette to check.
                if (m0 == 0) continue;
                size_t end = 0;
                for (int lv = 0; lv < 4; ++lv) {
                    uint32_t mo = get_u32(&t[ofs + 24 + 4 * lv]);
                    // Each level has a quarter of the bytes of the one before: 4096, 1024, 256 and
                    // 64 for 64 x 64. Offsets count from the start of the record, so one below 40
                    // would point into its header.
                    size_t e = (size_t)ofs + mo + ((size_t)w * h >> (2 * lv));
                    if (mo < 40 || e > t.size()) P.add(s + ": mip level " + std::to_string(lv) + " outside the lump");
                    end = std::max(end, e);
                }
                // In version 30 a 2-byte colour count and 256 RGB triples follow the level that
                // ends last.
                if (version == 30 && end + 2 + 768 > t.size()) P.add(s + ": palette outside the lump");
            }
        }
    }
    // Models and trees.
    if (b.models.empty()) P.add("no models");
    // Shared by all models, unlike the clip node marks below, so a node used by two models is
    // reported as well as one reached twice within a tree.
    std::vector<char> node_owner(nn, 0);
    for (size_t mi = 0; mi < b.models.size(); ++mi) {
        const FModel& m = b.models[mi];
        std::string s = "model " + std::to_string(mi);
        if (m.firstface < 0 || m.numfaces < 0 || m.firstface + m.numfaces > nf) P.add(s + ": faces out of range");
        // Leaf 0 is never counted as visible, so the count has to stay below the number of leafs.
        // With no leafs at all, 0 is still accepted.
        if (m.visleafs < 0 || m.visleafs >= std::max(1, nl)) P.add(s + ": visible leaf count out of range");
        if (m.headnode[0] < 0 || m.headnode[0] >= nn) {
            P.add(s + ": head node out of range");
        } else {
            // Every node reached once, by one model only.
            std::vector<int> stack{m.headnode[0]};
            int steps = 0;
            while (!stack.empty() && steps++ <= nn) {
                int c = stack.back();
                stack.pop_back();
                // Leafs end a branch. Children past the array are skipped here, as the node loop
                // above tests them.
                if (c < 0) continue;
                if (c >= nn) continue;
                if (node_owner[c]) {
                    P.add(s + ": node " + std::to_string(c) + " reached twice");
                    break;
                }
                node_owner[c] = 1;
                stack.push_back(b.nodes[c].children[0]);
                stack.push_back(b.nodes[c].children[1]);
            }
        }
        // All three clip hulls need a valid head node in both versions, although check_contents
        // samples hull 3 only for version 30.
        for (int h = 1; h < 4; ++h) {
            if (m.headnode[h] < 0 || m.headnode[h] >= nc) {
                P.add(s + ": clip head node " + std::to_string(h) + " out of range");
                continue;
            }
            // Fresh marks for each hull let hulls and models share clip nodes; only a node met
            // twice within one walk is wrong. The marks also end the walk when the children form a
            // loop.
            std::vector<char> seen(nc, 0);
            std::vector<int> stack{m.headnode[h]};
            while (!stack.empty()) {
                int c = stack.back();
                stack.pop_back();
                if (c < 0 || c >= nc) continue;
                if (seen[c]) {
                    P.add(s + ": clip node " + std::to_string(c) + " reached twice in hull " + std::to_string(h));
                    break;
                }
                seen[c] = 1;
                stack.push_back(b.clipnodes[c].children[0]);
                stack.push_back(b.clipnodes[c].children[1]);
            }
        }
    }
    for (int i = 0; i < nc; ++i) {
        const FClipNode& c = b.clipnodes[i];
        if (c.plane < 0 || c.plane >= np) P.add("clip node " + std::to_string(i) + ": plane out of range");
        for (int ch : c.children) {
            // Clip nodes have no leafs: a negative child is the contents value itself, from -1 to
            // -6, where a node's child would be a leaf index.
            if (ch >= nc) P.add("clip node " + std::to_string(i) + ": child out of range");
            if (ch < 0 && ch < -6) P.add("clip node " + std::to_string(i) + ": contents " + std::to_string(ch));
        }
    }
    // Visibility rows decompress within the lump.
    if (!b.models.empty()) {
        // A row has one bit for each leaf from 1 to visleafs, rounded up to whole bytes: 20 leafs
        // take 3 bytes.
        int vl = b.models[0].visleafs;
        int rowbytes = (vl + 7) / 8;
        for (int i = 1; i < nl && i <= vl; ++i) {
            int ofs = b.leafs[i].visofs;
            if (ofs < 0 || (size_t)ofs >= b.visdata.size()) continue;
            int filled = 0;
            size_t p = ofs;
            while (filled < rowbytes) {
                if (p >= b.visdata.size()) {
                    P.add("leaf " + std::to_string(i) + ": visibility row runs past the lump");
                    break;
                }
                // A nonzero byte stands for itself, and a zero is followed by the number of zero
                // bytes it replaces. The bytes 5, 0, 2 fill three bytes of a row. The position
                // advances even when that number is 0, so the loop always ends. A run may pass the
                // end of the row without being reported.
                if (b.visdata[p]) {
                    ++filled;
                    ++p;
                } else {
                    if (p + 1 >= b.visdata.size()) {
                        P.add("leaf " + std::to_string(i) + ": visibility row runs past the lump");
                        break;
                    }
                    filled += b.visdata[p + 1];
                    p += 2;
                }
            }
        }
    }
    return P.list;
}

// The file is an 8-byte header followed by three bytes for each byte of the map's lighting lump:
// 100 grey samples need 308 bytes. Only a file too short for the header ends the check early; the
// other problems are reported together.
std::vector<std::string> check_lit(const std::vector<uint8_t>& lit, const BspFile& bsp) {
    std::vector<std::string> p;
    if (lit.size() < 8) return {"coloured light file shorter than its header"};
    if (std::memcmp(lit.data(), "KLIT", 4) != 0) p.push_back("coloured light file has a bad magic");
    int32_t v = get_i32(lit.data() + 4);
    if (v != 1) p.push_back("coloured light file version " + std::to_string(v));
    if (lit.size() - 8 != 3 * bsp.lightdata.size())
        p.push_back("coloured light file holds " + std::to_string(lit.size() - 8) + " bytes of samples, the map " +
                    std::to_string(bsp.lightdata.size()) + " grey samples");
    return p;
}

// Walks down from the model's head node, taking child 0 on the front side of each plane and child
// 1 behind it. Hull 0 uses nodes and ends in a leaf that holds the contents; hulls 1 to 3 use clip
// nodes and end in the contents directly. A bad argument or index gives 0, which is not a valid
// contents value.
int point_contents(const BspFile& b, int model, int hull, const double p[3]) {
    if (model < 0 || model >= (int)b.models.size() || hull < 0 || hull > 3) return 0;
    int c = b.models[model].headnode[hull];
    int guard = 0;
    if (hull == 0) {
        while (c >= 0) {
            // The step limit ends the walk in a tree whose children form a loop, since this can be
            // called on a map that was not checked first.
            if (c >= (int)b.nodes.size() || ++guard > 100000) return 0;
            const FNode& n = b.nodes[c];
            if (n.plane < 0 || n.plane >= (int)b.planes.size()) return 0;
            const FPlane& pl = b.planes[n.plane];
            // Types 0 to 2 have a normal of +1 on that axis, so the dot product is just that
            // coordinate.
            double d = pl.type < 3 ? p[pl.type] : p[0] * pl.normal[0] + p[1] * pl.normal[1] + p[2] * pl.normal[2];
            c = n.children[d >= pl.dist ? 0 : 1];
        }
        int leaf = -1 - c;
        if (leaf >= (int)b.leafs.size()) return 0;
        return b.leafs[leaf].contents;
    }
    while (c >= 0) {
        if (c >= (int)b.clipnodes.size() || ++guard > 100000) return 0;
        const FClipNode& n = b.clipnodes[c];
        if (n.plane < 0 || n.plane >= (int)b.planes.size()) return 0;
        const FPlane& pl = b.planes[n.plane];
        double d = pl.type < 3 ? p[pl.type] : p[0] * pl.normal[0] + p[1] * pl.normal[1] + p[2] * pl.normal[2];
        c = n.children[d - pl.dist >= 0 ? 0 : 1];
    }
    return c;
}

// The same walk as hull 0 of point_contents, but it gives the leaf's index; -1 means no model or a
// broken tree. Plane indices are used without a test, so the map should be one that check_bsp
// accepts.
int point_leaf(const BspFile& b, const double p[3]) {
    if (b.models.empty()) return -1;
    int c = b.models[0].headnode[0];
    int guard = 0;
    while (c >= 0) {
        if (c >= (int)b.nodes.size() || ++guard > 100000) return -1;
        const FNode& n = b.nodes[c];
        const FPlane& pl = b.planes[n.plane];
        double d = pl.type < 3 ? p[pl.type] : p[0] * pl.normal[0] + p[1] * pl.normal[1] + p[2] * pl.normal[2];
        c = n.children[d >= pl.dist ? 0 : 1];
    }
    return -1 - c;
}

std::vector<uint8_t> leaf_pvs(const BspFile& b, int leaf) {
    int vl = b.models.empty() ? 0 : b.models[0].visleafs;
    size_t rowbytes = (size_t)(vl + 7) / 8;
    // Starting with all bits set makes "visible" the answer where no data exists: for leaf 0, an
    // index out of range, a leaf without a row, or the rest of a row that the lump cuts short.
    std::vector<uint8_t> row(rowbytes, 0xff);
    if (leaf <= 0 || leaf >= (int)b.leafs.size() || b.leafs[leaf].visofs < 0) return row;
    size_t p = b.leafs[leaf].visofs, out = 0;
    while (out < rowbytes && p < b.visdata.size()) {
        if (b.visdata[p]) {
            row[out++] = b.visdata[p++];
            continue;
        }
        int n = p + 1 < b.visdata.size() ? b.visdata[p + 1] : 0;
        p += 2;
        // The run is stopped at the end of the row, so a count that is too large cannot write past
        // it.
        for (int i = 0; i < n && out < rowbytes; ++i) row[out++] = 0;
    }
    return row;
}

// Leaf 0 has no bit, so the numbering is shifted by one: leaf 10 is bit 1 of byte 1. Leaf 0 and
// leafs past the row give false.
bool pvs_has(const std::vector<uint8_t>& row, int leaf) {
    int i = leaf - 1;
    if (i < 0 || (size_t)(i >> 3) >= row.size()) return false;
    return (row[i >> 3] >> (i & 7)) & 1;
}

namespace {

// Works out the contents from the description alone, without the compiled trees, so the two can be
// compared. Boxes decide first, then the open volumes. With no air list, a point outside the boxes
// gets the value of outside; with one, a point in neither gets 0, meaning that nothing is claimed
// about it.
int expected_for(const std::vector<BoxDesc>& boxes, const std::vector<AirDesc>* air, int version, int hull,
                 const double p[3], int outside) {
    // Strongest first: where boxes overlap, the lowest rank wins, so a point in both water and
    // solid is solid. A box's contents must be one of these five, because the rank search below
    // stops only on a match.
    static const int prio_order[] = {CONTENTS_SOLID, CONTENTS_SKY, CONTENTS_LAVA, CONTENTS_SLIME, CONTENTS_WATER};
    double hmin[3], hmax[3];
    hull_size(version, hull, hmin, hmax);
    int best = -1;
    for (const auto& b : boxes) {
        int c = b.contents;
        // Clip hulls only tell blocked from open: sky blocks like solid, and liquids do not count.
        if (hull > 0) {
            if (c != CONTENTS_SOLID && c != CONTENTS_SKY) continue;
            c = CONTENTS_SOLID;
        }
        bool in = true;
        for (int k = 0; k < 3 && in; ++k) {
            // The hull is shrunk to a point by growing the box instead. With a hull from -16 to
            // 16, a box from 0 to 64 covers -16 to 80. The lower bound is inside and the upper one
            // outside, which matches the walk's rule that a point on a plane is in front of it.
            double lo = b.mins[k] - hmax[k], hi = b.maxs[k] - hmin[k];
            in = p[k] >= lo && p[k] < hi;
        }
        if (!in) continue;
        double n[3], d;
        if (box_slope(b, n, d)) {
            // A ramp: its grown box below its top plane moved out by the hull.
            double q = n[0] * p[0] + n[1] * p[1] + n[2] * p[2] - d - hull_support(n, hmin, hmax);
            if (std::fabs(q) < 0.05) return 0;  // on the plane: either answer is right
            if (q > 0) continue;
        }
        int rank = 0;
        while (prio_order[rank] != c) ++rank;
        if (best < 0 || rank < best) best = rank;
    }
    if (best >= 0) return prio_order[best];
    if (!air) return outside;
    for (const auto& a : *air) {
        bool in = true;
        // Open volumes are not grown or shrunk for the hull. None is needed, because the grown
        // boxes were tested first and have already claimed the points too close to a wall.
        for (int k = 0; k < 3 && in; ++k) in = p[k] > a.mins[k] && p[k] < a.maxs[k];
        if (in) return CONTENTS_EMPTY;
    }
    return 0;
}

}  // namespace

// Covers the world's boxes only; those of other entities are left out. The description must have
// at least one entity.
int expected_contents(const MapDesc& desc, int hull, const double p[3]) {
    return expected_for(desc.entities[0].boxes, &desc.air, desc.version, hull, p, 0);
}

// Compares the compiled trees with the description at sample points in each entity's volumes, for
// each hull of the version. Points the description leaves open are skipped, and at most 50
// differences are reported.
std::vector<std::string> check_contents(const BspFile& bsp, const MapDesc& desc) {
    std::vector<std::string> out;
    const int nh = desc.version == 30 ? 4 : 3;
    // Three uneven fractions per axis give 27 points in a volume and keep them off its faces and
    // its middle. On a side from 0 to 64 they fall near 32.9, 8.4 and 55.6.
    static const double fr[] = {0.5137, 0.1311, 0.8693};
    int model = 0;
    for (size_t ei = 0; ei < desc.entities.size(); ++ei) {
        const EntityDesc& e = desc.entities[ei];
        // Entities without boxes have no model, so they must not advance the model number. The
        // world is model 0 even if it has no boxes.
        if (ei > 0 && e.boxes.empty()) continue;
        std::vector<std::array<double, 6>> vols;
        for (const auto& b : e.boxes) vols.push_back({b.mins[0], b.mins[1], b.mins[2], b.maxs[0], b.maxs[1], b.maxs[2]});
        if (ei == 0)
            for (const auto& a : desc.air) vols.push_back({a.mins[0], a.mins[1], a.mins[2], a.maxs[0], a.maxs[1], a.maxs[2]});
        // Just above and just below every ramp's slope, as each hull sees it.
        for (const auto& b : e.boxes) {
            double n[3], dist;
            if (!box_slope(b, n, dist)) continue;
            for (int h = 0; h < nh; ++h) {
                double hmin[3], hmax[3];
                hull_size(desc.version, h, hmin, hmax);
                // The slope moves out by a different distance for each hull, so the samples are
                // placed around the moved plane and not the one described.
                const double d = dist + hull_support(n, hmin, hmax);
                for (double fx : fr)
                    for (double fy : fr)
                        for (double off : {-1.0, 1.0}) {
                            double p[3] = {b.mins[0] + (b.maxs[0] - b.mins[0]) * fx, b.mins[1] + (b.maxs[1] - b.mins[1]) * fy, 0};
                            // Solves the plane equation for z and steps one unit up or down. With
                            // n = (-0.6, 0, 0.8), d = 0 and x = 8 the plane is at z = 6, so 5 and
                            // 7 are sampled. Both lie 0.8 from the plane, outside the band that
                            // expected_for leaves undecided.
                            p[2] = (d - n[0] * p[0] - n[1] * p[1]) / n[2] + off;
                            // Around a brush entity's own boxes its model is empty, so no air list
                            // is passed and points outside count as empty. Only the world has
                            // points with no claim.
                            int want = ei == 0 ? expected_for(e.boxes, &desc.air, desc.version, h, p, 0)
                                               : expected_for(e.boxes, nullptr, desc.version, h, p, CONTENTS_EMPTY);
                            if (!want) continue;
                            int got = point_contents(bsp, model, h, p);
                            if (got != want && out.size() < 50) {
                                char buf[200];
                                std::snprintf(buf, sizeof buf, "model %d hull %d at (%g %g %g) by a ramp: contents %d, want %d",
                                              model, h, p[0], p[1], p[2], got, want);
                                out.push_back(buf);
                            }
                        }
            }
        }
        for (const auto& v : vols)
            for (double fx : fr)
                for (double fy : fr)
                    for (double fz : fr) {
                        double p[3] = {v[0] + (v[3] - v[0]) * fx, v[1] + (v[4] - v[1]) * fy, v[2] + (v[5] - v[2]) * fz};
                        // The same point is tried in all hulls; close to a wall it may be empty in
                        // hull 0 and solid in a larger one.
                        for (int h = 0; h < nh; ++h) {
                            int want = ei == 0 ? expected_for(e.boxes, &desc.air, desc.version, h, p, 0)
                                               : expected_for(e.boxes, nullptr, desc.version, h, p, CONTENTS_EMPTY);
                            if (!want) continue;
                            int got = point_contents(bsp, model, h, p);
                            if (got != want && out.size() < 50) {
                                char buf[200];
                                std::snprintf(buf, sizeof buf, "model %d hull %d at (%g %g %g): contents %d, want %d",
                                              model, h, p[0], p[1], p[2], got, want);
                                out.push_back(buf);
                            }
                        }
                    }
        ++model;
    }
    return out;
}

// Looks only at the first style's samples, which come first at the face's offset. The result is -1
// for a face without light data or with unusable geometry, and 0 for one that is lit but black.
int face_max_light(const BspFile& b, int face) {
    if (face < 0 || face >= (int)b.faces.size()) return -1;
    const FFace& f = b.faces[face];
    if (f.lightofs < 0 || f.styles[0] == 255) return -1;
    int mins[2], ext[2];
    bool ok;
    face_extents(b, f, mins, ext, ok);
    if (!ok) return -1;
    // Bytes for a single style. In version 30 the three channels are compared as separate values,
    // so the result is the largest channel and not a brightness.
    size_t n = (size_t)((ext[0] >> 4) + 1) * ((ext[1] >> 4) + 1) * (b.version == 30 ? 3 : 1);
    int best = 0;
    for (size_t i = 0; i < n && f.lightofs + i < b.lightdata.size(); ++i) best = std::max(best, (int)b.lightdata[f.lightofs + i]);
    return best;
}

}  // namespace mkmap
