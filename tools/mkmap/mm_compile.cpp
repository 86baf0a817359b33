// The compiler: description -> partition trees -> faces, lighting,
// visibility, clip hulls -> map file.
#include "mkmap/mm_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <tuple>

namespace mkmap {

// Turns a parsed map description into a finished map file, with an optional wad and colour light
// file. compile_map does the work in a fixed order: boxes become one partition tree per model,
// make_faces derives faces from the tree's portals, and nodes, leaves and faces are emitted
// through Emitter, which shares planes, vertexes and edges. Lighting, visibility and clip hulls
// follow and use the file indexes fixed by that emission. File leaf 0 is the shared solid leaf,
// and the world is model 0, so its open leaves are numbered from 1. compile_text only parses first
// and then calls compile_map.
void hull_size(int version, int hull, double mins[3], double maxs[3]) {
    // Each row holds the three minimums and then the three maximums relative to the mover's
    // origin. Hull 0 is a point, so its row is zero.
    static const double v29[4][6] = {{0, 0, 0, 0, 0, 0},
                                     {-16, -16, -24, 16, 16, 32},
                                     {-32, -32, -24, 32, 32, 64},
                                     {-16, -16, -24, 16, 16, 32}};
    static const double v30[4][6] = {{0, 0, 0, 0, 0, 0},
                                     {-16, -16, -36, 16, 16, 36},
                                     {-32, -32, -32, 32, 32, 32},
                                     {-16, -16, -18, 16, 16, 18}};
    // Versions other than 30 use the v29 table. The mask keeps the index inside the four rows; row
    // 3 of the v29 table repeats row 1, which matches compile_map reusing head node 1 for hull 3.
    const double* s = version == 30 ? v30[hull & 3] : v29[hull & 3];
    for (int k = 0; k < 3; ++k) mins[k] = s[k], maxs[k] = s[k + 3];
}

namespace {

// Portal-flow steps for a whole map (a few seconds); portals that find the
// budget spent keep their coarse rows.
const long long kVisBudget = 600000;

// Ranks contents so that make_faces can decide which side of a portal owns the face: the higher
// rank owns it and the face looks into the lower one. Contents that are not named here, liquids
// among them, share rank 1, so two liquids that touch get no face between them.
int density(int contents) {
    switch (contents) {
    case CONTENTS_EMPTY: return 0;
    case CONTENTS_SKY: return 2;
    case CONTENTS_SOLID: return 3;
    default: return 1;
    }
}

// True for names that begin with '*' or '!' and for names that begin with "sky" in any letter
// case. Faces with such a texture get texinfo flag 1 and no light data. The casts to unsigned char
// are needed because tolower is undefined for negative char values.
bool is_special_name(const std::string& n) {
    if (!n.empty() && (n[0] == '*' || n[0] == '!')) return true;
    return n.size() >= 3 && std::tolower((unsigned char)n[0]) == 's' && std::tolower((unsigned char)n[1]) == 'k' &&
           std::tolower((unsigned char)n[2]) == 'y';
}

// Succeeds only when three numbers can be read; text after the third is ignored.
bool parse_vec(const std::string& s, double v[3]) {
    std::istringstream in(s);
    return (bool)(in >> v[0] >> v[1] >> v[2]);
}

using Poly = std::vector<std::array<double, 3>>;

// A face before it is written to the file. An empty poly means an axial rectangle given by axis,
// coord, lo and hi; otherwise poly is the outline and lo and hi are just its range.
struct MFace {
    int node;    // tree node (-1: on the ramp plane of its sloped leaf)
    int facing;  // tree leaf the face is seen from
    int axis;    // of the node plane, or the axis textures project along
    double coord;
    // 0 when the face looks along +axis, 1 when it looks along -axis. A ramp top keeps 0, because
    // its plane already points to the open side.
    int side;
    // Index 0 runs along axis (axis + 1) % 3 and index 1 along (axis + 2) % 3. For axis 1 that
    // means z first and then x.
    double lo[2], hi[2];
    std::string tex;
    double scale;
    Poly poly;   // the outline when the face is no axial rectangle, in order
};

// The part of a convex polygon where dot(n, p) - d has the sign `keep`
// (+1: above, -1: below).
Poly clip_poly(const Poly& in, const double n[3], double d, int keep) {
    Poly out;
    const size_t m = in.size();
    for (size_t i = 0; i < m; ++i) {
        const auto& a = in[i];
        const auto& b = in[(i + 1) % m];
        double da = keep * (n[0] * a[0] + n[1] * a[1] + n[2] * a[2] - d);
        double db = keep * (n[0] * b[0] + n[1] * b[1] + n[2] * b[2] - d);
        // A corner exactly on the plane is kept here, and the crossing test below is strict on
        // both ends, so such a corner isn't added a second time as a crossing.
        if (da >= 0) out.push_back(a);
        if ((da > 0 && db < 0) || (da < 0 && db > 0)) {
            // The share of the way from a to b at which the plane is met: with da = 3 and db = -1
            // it is 3 / 4.
            double f = da / (da - db);
            std::array<double, 3> r;
            for (int k = 0; k < 3; ++k) {
                // A coordinate both ends share is copied, not interpolated, so an axial edge stays
                // exactly axial. compile_map compares these doubles exactly when it looks for
                // corners along an edge.
                r[k] = a[k] == b[k] ? a[k] : a[k] + f * (b[k] - a[k]);
                double g = std::round(r[k] * 1024) / 1024;  // keep grid points exact
                if (std::fabs(g - r[k]) < 1e-6) r[k] = g;
            }
            out.push_back(r);
        }
    }
    // Drop repeated points and slivers.
    Poly clean;
    for (const auto& q : out)
        if (clean.empty() || std::fabs(q[0] - clean.back()[0]) + std::fabs(q[1] - clean.back()[1]) +
                                     std::fabs(q[2] - clean.back()[2]) > 1e-6)
            clean.push_back(q);
    // The outline is closed, so the last point must differ from the first as well; the loop above
    // only compares neighbours in list order.
    while (clean.size() > 1 && std::fabs(clean[0][0] - clean.back()[0]) + std::fabs(clean[0][1] - clean.back()[1]) +
                                       std::fabs(clean[0][2] - clean.back()[2]) <= 1e-6)
        clean.pop_back();
    return clean;
}

// Sums the edge terms of the polygon's normal vector, whose length is twice the area. It works for
// a flat polygon in any direction, and the winding doesn't matter because only the length is used.
double poly_area(const Poly& p) {
    double a[3] = {0, 0, 0};
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& u = p[i];
        const auto& v = p[(i + 1) % p.size()];
        a[0] += (u[1] - v[1]) * (u[2] + v[2]);
        a[1] += (u[2] - v[2]) * (u[0] + v[0]);
        a[2] += (u[0] - v[0]) * (u[1] + v[1]);
    }
    return 0.5 * std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

// Faces wind clockwise seen from the side they face.
void orient_poly(Poly& p, const double facing[3]) {
    double a[3] = {0, 0, 0};
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& u = p[i];
        const auto& v = p[(i + 1) % p.size()];
        a[0] += (u[1] - v[1]) * (u[2] + v[2]);
        a[1] += (u[2] - v[2]) * (u[0] + v[0]);
        a[2] += (u[0] - v[0]) * (u[1] + v[1]);
    }
    if (a[0] * facing[0] + a[1] * facing[1] + a[2] * facing[2] > 0) std::reverse(p.begin(), p.end());
}

void set_poly_range(MFace& f) {
    int u = (f.axis + 1) % 3, v = (f.axis + 2) % 3;
    f.lo[0] = f.lo[1] = 1e30;
    f.hi[0] = f.hi[1] = -1e30;
    for (const auto& q : f.poly) {
        f.lo[0] = std::min(f.lo[0], q[u]), f.hi[0] = std::max(f.hi[0], q[u]);
        f.lo[1] = std::min(f.lo[1], q[v]), f.hi[1] = std::max(f.hi[1], q[v]);
    }
}

// Everything kept for one model while compiling. The vectors refer to each other by index, so
// tree, faces and the two face lists have to stay in step.
struct ModelBuild {
    const EntityDesc* ent = nullptr;
    std::vector<SBox> boxes;
    // Runs parallel to boxes, and owner numbers index it. The pointers lead into the MapDesc
    // passed to compile_map, which must outlive this.
    std::vector<const BoxDesc*> src;
    Tree tree;
    std::vector<MFace> faces;
    // Indexed by tree node, with the faces lying on that node's plane. They are kept per node
    // because the file stores a node's faces as one consecutive run.
    std::vector<std::vector<int>> node_faces;
    std::vector<std::vector<int>> ramp_faces;  // sloped tree leaf -> faces on its plane
    // compile_map resets this to -1 for each leaf, which marks a leaf not yet written.
    std::vector<int> leaf_file;  // tree leaf -> file leaf (0 for solid)
    Bounds bounds;
};

// Cuts a rectangle at world multiples of the step, so neighbouring faces of equal scale are cut
// along the same lines. Expects a positive scale.
void subdivide(const MFace& f, std::vector<MFace>& out) {
    // A scale below 1 packs more texels into a unit, so the step shrinks with it: scale 0.5 gives
    // 128 units, which is 256 texels. Above 1 the step stays at 256 units.
    double step = 256.0 * std::min(1.0, f.scale);
    std::vector<double> cu{f.lo[0]}, cv{f.lo[1]};
    // The first cut is the first multiple strictly above lo, so no empty piece arises. From -100
    // to 300 with step 256 the cuts are 0 and 256, giving the pieces -100..0, 0..256 and 256..300.
    for (double x = (std::floor(f.lo[0] / step) + 1) * step; x < f.hi[0]; x += step) cu.push_back(x);
    cu.push_back(f.hi[0]);
    for (double y = (std::floor(f.lo[1] / step) + 1) * step; y < f.hi[1]; y += step) cv.push_back(y);
    cv.push_back(f.hi[1]);
    for (size_t i = 0; i + 1 < cu.size(); ++i)
        for (size_t j = 0; j + 1 < cv.size(); ++j) {
            MFace p = f;
            p.lo[0] = cu[i], p.hi[0] = cu[i + 1];
            p.lo[1] = cv[j], p.hi[1] = cv[j + 1];
            out.push_back(p);
        }
}

// Such a leaf is split by its plane: the part above has the leaf's contents and the part below is
// the solid ramp.
bool open_slope(const TLeaf& l) { return l.sloped && l.contents != CONTENTS_SOLID; }

// Fills m.faces and files each face under its tree node or sloped leaf. It needs the final m.tree,
// because the indexes stored here are used again when the file is emitted.
void make_faces(ModelBuild& m) {
    const Tree& t = m.tree;
    m.node_faces.assign(t.nodes.size(), {});
    m.ramp_faces.assign(t.leaves.size(), {});
    // The ramp top in every sloped leaf.
    for (int L = 0; L < (int)t.leaves.size(); ++L) {
        const TLeaf& l = t.leaves[L];
        if (!open_slope(l)) continue;
        // The axis the plane faces most. Textures are projected along it, which stretches them
        // least.
        int ax = 0;
        for (int k = 1; k < 3; ++k)
            if (std::fabs(l.sn[k]) > std::fabs(l.sn[ax])) ax = k;
        // A large square on the plane, clipped to the leaf's box.
        double e1[3] = {0, 0, 0}, e2[3];
        // Starting from an axis other than the dominant one keeps this vector well away from
        // parallel to the normal, so its length after the projection isn't near zero and the
        // division below is sound.
        e1[(ax + 1) % 3] = 1;
        double dn = e1[0] * l.sn[0] + e1[1] * l.sn[1] + e1[2] * l.sn[2];
        for (int k = 0; k < 3; ++k) e1[k] -= dn * l.sn[k];
        double len = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
        for (int k = 0; k < 3; ++k) e1[k] /= len;
        e2[0] = l.sn[1] * e1[2] - l.sn[2] * e1[1];
        e2[1] = l.sn[2] * e1[0] - l.sn[0] * e1[2];
        e2[2] = l.sn[0] * e1[1] - l.sn[1] * e1[0];
        double c[3];
        for (int k = 0; k < 3; ++k) c[k] = (l.region.mn[k] + l.region.mx[k]) / 2;
        // Distance of the box centre from the plane. Moving the centre back by it gives a point on
        // the plane, which relies on sn having unit length.
        double off = l.sn[0] * c[0] + l.sn[1] * c[1] + l.sn[2] * c[2] - l.sd;
        for (int k = 0; k < 3; ++k) c[k] -= off * l.sn[k];
        const double R = 1e5;
        Poly poly;
        for (int i = 0; i < 4; ++i) {
            // The signs run (-,-), (+,-), (+,+), (-,+), so the corners go round the square and do
            // not cross over.
            double a = (i == 0 || i == 3) ? -R : R, b = i < 2 ? -R : R;
            poly.push_back({c[0] + a * e1[0] + b * e2[0], c[1] + a * e1[1] + b * e2[1], c[2] + a * e1[2] + b * e2[2]});
        }
        for (int k = 0; k < 3; ++k) {
            double n[3] = {0, 0, 0};
            n[k] = 1;
            poly = clip_poly(poly, n, l.region.mn[k], 1);
            poly = clip_poly(poly, n, l.region.mx[k], -1);
        }
        // The plane can miss the leaf's box or only touch a corner or an edge of it, which leaves
        // no usable outline.
        if (poly.size() < 3 || poly_area(poly) < 1e-3) continue;
        orient_poly(poly, l.sn);
        const BoxDesc* box = m.src[l.slope_owner];
        MFace f;
        // No tree node lies on this plane. The -1 tells compile_map to take normal and distance
        // from the leaf in facing instead.
        f.node = -1;
        f.facing = L;
        f.axis = ax;
        f.coord = 0;
        f.side = 0;
        // The six textures are indexed 2 * axis for the low side and 2 * axis + 1 for the high
        // side, so 5 is the top.
        f.tex = box->tex[5];
        f.scale = box->scale;
        f.poly = poly;
        set_poly_range(f);
        m.ramp_faces[L].push_back((int)m.faces.size());
        m.faces.push_back(f);
    }
    // leaf[0] lies on the low side of the portal's plane and leaf[1] on the high side; the choice
    // of side and texture below depends on that.
    for (const Portal& p : tree_portals(t, true)) {
        int A = p.leaf[0], B = p.leaf[1];
        int ca = t.leaves[A].contents, cb = t.leaves[B].contents;
        const bool sa = open_slope(t.leaves[A]), sb = open_slope(t.leaves[B]);
        // Stays empty unless one of the leaves is sloped. The code further down uses this to
        // choose between an outline and a subdivided rectangle.
        Poly rect;  // the portal, wound for a face towards +axis
        if (sa || sb) {
            if (sa && sb) continue;  // inside one ramp, or two ramps side by side: left open
            int u = (p.axis + 1) % 3, v = (p.axis + 2) % 3;
            // This order is clockwise seen from +axis, the same as for side 0 when compile_map
            // builds a rectangle's corners.
            double c[4][2] = {{p.lo[0], p.lo[1]}, {p.lo[0], p.hi[1]}, {p.hi[0], p.hi[1]}, {p.hi[0], p.lo[1]}};
            for (auto& q : c) {
                std::array<double, 3> r;
                r[p.axis] = p.coord;
                r[u] = q[0];
                r[v] = q[1];
                rect.push_back(r);
            }
            // S is the sloped leaf and O the other one. The portal is then divided by the plane of
            // S: below it the ramp's solid side closes the opening, above it the two leaves really
            // meet.
            const TLeaf& S = t.leaves[sa ? A : B];
            const int O = sa ? B : A;
            if (passable(t.leaves[O].contents)) {
                // The ramp's side, seen from the open neighbour.
                Poly side = clip_poly(rect, S.sn, S.sd, -1);
                int node = tree_portal_node(t, p);
                if (side.size() >= 3 && poly_area(side) > 1e-3 && node >= 0) {
                    double facing[3] = {0, 0, 0};
                    facing[p.axis] = sa ? 1 : -1;
                    orient_poly(side, facing);
                    const BoxDesc* box = m.src[S.slope_owner];
                    MFace f;
                    f.node = node;
                    f.facing = O;
                    f.axis = p.axis;
                    f.coord = p.coord;
                    // With the sloped leaf on the low side its neighbour looks at it from the high
                    // side, so the face points along +axis and takes the box's high side texture.
                    f.side = sa ? 0 : 1;
                    f.tex = box->tex[sa ? 2 * p.axis + 1 : 2 * p.axis];
                    f.scale = box->scale;
                    f.poly = side;
                    set_poly_range(f);
                    m.node_faces[node].push_back((int)m.faces.size());
                    m.faces.push_back(f);
                }
            }
            rect = clip_poly(rect, S.sn, S.sd, 1);  // what stays of the portal above the ramp
            // When the plane covers the whole portal there is nothing left above it, and the
            // ramp's side made just before is the only face here.
            if (rect.size() < 3 || poly_area(rect) < 1e-3) continue;
        }
        // Equal ranks mean that nothing visible separates the leaves, as between two empty ones.
        if (density(ca) == density(cb)) continue;
        bool a_denser = density(ca) > density(cb);
        // Y is the denser leaf, which supplies the texture, and X the one the face is seen from.
        // With empty below and solid above on the z axis, Y is leaf B, the direction is 2 * 2 = 4,
        // its underside, and side is 1.
        int Y = a_denser ? A : B, X = a_denser ? B : A;
        int cx = t.leaves[X].contents, cy = t.leaves[Y].contents;
        if (!passable(cx)) continue;
        int owner = t.leaves[Y].owner;
        // A leaf that belongs to no box has no texture to offer, so it gets no face.
        if (owner < 0) continue;
        const BoxDesc* box = m.src[owner];
        int dir = a_denser ? 2 * p.axis + 1 : 2 * p.axis;
        int node = tree_portal_node(t, p);
        if (node < 0) continue;
        MFace f;
        f.node = node;
        f.facing = X;
        f.axis = p.axis;
        f.coord = p.coord;
        f.side = a_denser ? 0 : 1;
        f.lo[0] = p.lo[0], f.lo[1] = p.lo[1], f.hi[0] = p.hi[0], f.hi[1] = p.hi[1];
        f.tex = box->tex[dir];
        f.scale = box->scale;
        std::vector<MFace> pieces;
        if (!rect.empty()) {
            f.poly = rect;
            double facing[3] = {0, 0, 0};
            facing[p.axis] = f.side ? -1 : 1;
            orient_poly(f.poly, facing);
            set_poly_range(f);
            pieces.push_back(f);
        } else {
            subdivide(f, pieces);
        }
        // The second face lies on the same node with the same texture, but looks into the liquid
        // and is marked in the liquid's leaf. Its outline is reversed to stay clockwise from that
        // side.
        if (cx == CONTENTS_EMPTY && density(cy) == 1) {  // a liquid surface is seen from both sides
            MFace g = f;
            g.facing = Y;
            g.side = 1 - f.side;
            if (!g.poly.empty()) {
                std::reverse(g.poly.begin(), g.poly.end());
                pieces.push_back(g);
            } else {
                subdivide(g, pieces);
            }
        }
        for (const auto& piece : pieces) {
            m.node_faces[node].push_back((int)m.faces.size());
            m.faces.push_back(piece);
        }
    }
}

// Builds the two texture axes from world coordinates with no offset, so faces with equal axis and
// scale line up across their edges. Floors use x and -y, walls use y or x and -z. The factor is
// texels per unit: scale 2 gives 0.5, so 32 units cover 16 texels.
void texinfo_vecs(int axis, double scale, float vecs[2][4]) {
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 4; ++k) vecs[r][k] = 0;
    float a = (float)(1.0 / scale);
    if (axis == 2) {
        vecs[0][0] = a;
        vecs[1][1] = -a;
    } else if (axis == 0) {
        vecs[0][1] = a;
        vecs[1][2] = -a;
    } else {
        vecs[0][0] = a;
        vecs[1][2] = -a;
    }
}

// Bounds outside the 16-bit range stick at its ends, where a bare cast could wrap to the other
// sign.
int16_t clamp16(double v) { return (int16_t)std::clamp(v, -32768.0, 32767.0); }

// Adds planes, vertexes and edges to the file and returns their index, reusing an equal one if it
// was added before. One instance serves all models and the clip hulls, so sharing works across
// them.
struct Emitter {
    BspFile& f;
    std::map<std::pair<int, double>, int> plane_index;
    std::map<std::tuple<float, float, float, float>, int> sloped_index;
    std::map<std::tuple<float, float, float>, int> vert_index;
    std::map<std::pair<int, int>, int> edge_index;
    // Has to grow together with f.leafs, since both are indexed by file leaf.
    std::vector<std::vector<int>> leaf_marks;  // file leaf -> faces

    // Axial planes always point along +axis; a face that looks the other way says so in its side
    // field. The key is the exact double distance.
    int plane(int axis, double dist) {
        auto key = std::make_pair(axis, dist);
        auto it = plane_index.find(key);
        if (it != plane_index.end()) return it->second;
        FPlane p;
        p.normal[0] = p.normal[1] = p.normal[2] = 0;
        p.normal[axis] = 1;
        p.dist = (float)dist;
        p.type = axis;
        f.planes.push_back(p);
        plane_index[key] = (int)f.planes.size() - 1;
        return (int)f.planes.size() - 1;
    }

    // A plane of any direction (the ramp tops).
    int plane(const double n[3], double dist) {
        for (int k = 0; k < 3; ++k) {
            // A normal exactly along +axis goes to the axial table, so the same plane isn't stored
            // twice under two types.
            if (n[k] == 1) return plane(k, dist);
        }
        // The key is made after rounding to float, so planes that would be equal in the file share
        // one entry.
        auto key = std::make_tuple((float)n[0], (float)n[1], (float)n[2], (float)dist);
        auto it = sloped_index.find(key);
        if (it != sloped_index.end()) return it->second;
        FPlane p;
        int big = 0;
        for (int k = 0; k < 3; ++k) {
            p.normal[k] = (float)n[k];
            if (std::fabs(n[k]) > std::fabs(n[big])) big = k;
        }
        p.dist = (float)dist;
        // Types 0 to 2 are the axial planes; 3 to 5 name the largest component of a sloped normal.
        p.type = 3 + big;
        f.planes.push_back(p);
        sloped_index[key] = (int)f.planes.size() - 1;
        return (int)f.planes.size() - 1;
    }

    // Compares the coordinates as stored, in float. Corners that differ only in the lost digits
    // become one vertex, which lets neighbouring faces share edges.
    int vertex(const double p[3]) {
        auto key = std::make_tuple((float)p[0], (float)p[1], (float)p[2]);
        auto it = vert_index.find(key);
        if (it != vert_index.end()) return it->second;
        f.vertexes.push_back({(float)p[0], (float)p[1], (float)p[2]});
        vert_index[key] = (int)f.vertexes.size() - 1;
        return (int)f.vertexes.size() - 1;
    }

    // Returns the edge from a to b: its index if it is stored in that direction, the negated index
    // if it is stored from b to a. Zero has no sign, so edge 0 must already be taken by a dummy
    // before the first call.
    int surfedge(int a, int b) {
        auto key = std::make_pair(std::min(a, b), std::max(a, b));
        auto it = edge_index.find(key);
        int e;
        if (it == edge_index.end()) {
            // The vertex numbers are cut to 16 bits here. compile_map refuses a map with more than
            // 65535 vertexes before it reads the edges back.
            f.edges.push_back({{(uint16_t)a, (uint16_t)b}});
            e = (int)f.edges.size() - 1;
            edge_index[key] = e;
        } else {
            e = it->second;
        }
        return f.edges[e].v[0] == a ? e : -e;
    }
};

}  // namespace

// If parsing fails, error comes from the parser and out is left untouched.
bool compile_text(const std::string& text, CompileOutput& out, std::string& error) {
    MapDesc d;
    if (!parse_description(text, d, error)) return false;
    return compile_map(d, out, error);
}

// Needs at least one entity, since entity 0 is taken as the world. On failure it returns false
// with error set, and out may then be partly filled; out.bsp is written only at the very end.
bool compile_map(const MapDesc& desc, CompileOutput& out, std::string& error) {
    out = CompileOutput();
    BspFile& bsp = out.file;
    bsp.version = desc.version;
    const int version = desc.version;

    // Models: the world, then every entity with boxes.
    std::vector<ModelBuild> models;
    std::vector<std::array<double, 3>> seeds;
    std::vector<LightSource> lights;
    for (size_t i = 0; i < desc.entities.size(); ++i) {
        const EntityDesc& e = desc.entities[i];
        // The world becomes a model even without boxes. Other models are numbered in entity order,
        // and the entity text at the end counts with the same test to produce matching "*n" names.
        if (i == 0 || !e.boxes.empty()) {
            ModelBuild m;
            m.ent = &e;
            for (const auto& b : e.boxes) {
                SBox s;
                for (int k = 0; k < 3; ++k) s.b.mn[k] = b.mins[k], s.b.mx[k] = b.maxs[k];
                s.contents = b.contents;
                s.sloped = box_slope(b, s.sn, s.sd);
                // Taken before the push below, so it is the index this box gets in src.
                s.owner = (int)m.src.size();
                m.src.push_back(&b);
                m.boxes.push_back(s);
            }
            for (size_t i = 0; i < e.boxes.size(); ++i)
                for (size_t j = 0; j < i; ++j) {
                    const BoxDesc &p = e.boxes[i], &q = e.boxes[j];
                    if (p.slope < 0 || q.slope < 0) continue;
                    bool apart = false;
                    // Boxes are apart if they are separated on at least one axis. Touching counts
                    // as apart: one ending at 64 and another starting at 64 are accepted.
                    for (int k = 0; k < 3; ++k) apart |= p.maxs[k] <= q.mins[k] || q.maxs[k] <= p.mins[k];
                    if (!apart) {
                        error = "line " + std::to_string(p.line) + ": ramps must not overlap (line " +
                                std::to_string(q.line) + ")";
                        return false;
                    }
                }
            models.push_back(std::move(m));
            continue;
        }
        double o[3];
        // A point entity without an origin is neither a seed nor a light, but its keys still reach
        // the entity text.
        if (!e.has("origin")) continue;
        if (!parse_vec(e.get("origin"), o)) {
            error = "line " + std::to_string(e.line) + ": bad origin '" + e.get("origin") + "'";
            return false;
        }
        seeds.push_back({o[0], o[1], o[2]});
        // Matches on the first five letters, so any class name starting with "light" makes a light
        // source.
        if (e.classname().compare(0, 5, "light") == 0) {
            LightSource L;
            for (int k = 0; k < 3; ++k) L.org[k] = o[k];
            L.intensity = e.has("light") ? std::atof(e.get("light").c_str()) : 300;
            L.colour[0] = L.colour[1] = L.colour[2] = 1;
            if (e.has("_color")) {
                double c[3];
                if (!parse_vec(e.get("_color"), c)) {
                    error = "line " + std::to_string(e.line) + ": bad _color";
                    return false;
                }
                double mx = std::max(c[0], std::max(c[1], c[2]));
                // A component above 1 means that the colour is given as 0..255: "255 128 0"
                // becomes 1, 0.5, 0. "1 0.5 0" is kept as it is.
                for (int k = 0; k < 3; ++k) L.colour[k] = mx > 1 ? c[k] / 255.0 : c[k];
            }
            L.style = e.has("style") ? std::atoi(e.get("style").c_str()) : 0;
            if (L.style < 0 || L.style > 63) {
                error = "line " + std::to_string(e.line) + ": light styles are 0..63";
                return false;
            }
            L.wait = e.has("wait") ? std::atof(e.get("wait").c_str()) : 1;
            // Zero and negative values, and text that atof reads as 0, fall back to the default of
            // 1.
            if (L.wait <= 0) L.wait = 1;
            lights.push_back(L);
        }
    }
    if (models.size() > 255) {
        error = "too many brush entities";
        return false;
    }
    const double ambient = desc.entities[0].has("light") ? std::atof(desc.entities[0].get("light").c_str()) : 0;

    // Hull 0 of every model.
    for (size_t mi = 0; mi < models.size(); ++mi) {
        ModelBuild& m = models[mi];
        Tree t = build_tree(m.boxes, mi == 0 ? CONTENTS_SOLID : CONTENTS_EMPTY);
        // Taken from the tree as built, before filling and pruning. These become the model's
        // bounds and those of its outside leaves.
        m.bounds = t.bounds;
        if (mi == 0) {
            int reached = 0;
            // Only the world is filled. The point entities serve as starting points, and a failed
            // fill is a warning, not an error, so compilation goes on.
            if (!tree_fill_outside(t, seeds, &reached))
                out.warnings.push_back("the world is open to the outside: no outside fill");
            else if (reached == 0)
                out.warnings.push_back("no entity stands inside the world: no outside fill");
        }
        // The order matters: faces are made from the tree after filling and pruning, and from here
        // on leaf and node numbers refer to m.tree, not to t.
        m.tree = tree_prune(t);
        make_faces(m);
    }

    // Textures: declared first, then in order of use.
    std::vector<std::string> tex_names;
    std::map<std::string, int> tex_index;
    // Returns the texture's number and adds it on first use. The texture lump is written from
    // tex_names in this order, so the numbers stored in texinfo fit it.
    auto use_tex = [&](const std::string& n) {
        auto it = tex_index.find(n);
        if (it != tex_index.end()) return it->second;
        tex_index[n] = (int)tex_names.size();
        tex_names.push_back(n);
        return (int)tex_names.size() - 1;
    };
    for (const auto& t : desc.textures) use_tex(t.name);

    // Nodes, leaves and faces, model by model in tree order.
    Emitter em{bsp, {}, {}, {}, {}, {}};
    // The solid leaf shared by all models. It shifts the world's open leaves by one, so bit i of a
    // visibility row stands for file leaf i + 1.
    bsp.leafs.push_back(FLeaf{CONTENTS_SOLID, -1, {0, 0, 0}, {0, 0, 0}, 0, 0, {0, 0, 0, 0}});
    em.leaf_marks.emplace_back();
    // Fills index 0, which a signed surfedge can't express in both directions.
    bsp.edges.push_back({{0, 0}});
    std::map<std::tuple<int, long, int, int>, int> texinfo_index;  // axis, scale, texture, flags
    std::vector<int> face_model;
    // What lighting and the leaf lists need but the file doesn't hold. face_extra and face_model
    // get one entry per file face, in the same order.
    struct FaceExtra {
        int axis;
        double normal[3];  // towards the viewer
        double dist;
        double lo[2], hi[2];
        bool special;
        int tree_leaf;
    };
    std::vector<FaceExtra> face_extra;
    std::vector<int> world_visible_index;
    int numvis = 0;
    for (size_t mi = 0; mi < models.size(); ++mi) {
        ModelBuild& m = models[mi];
        const Tree& t = m.tree;
        m.leaf_file.assign(t.leaves.size(), -1);
        FModel fm;
        for (int k = 0; k < 3; ++k) {
            fm.mins[k] = (float)m.bounds.mn[k];
            fm.maxs[k] = (float)m.bounds.mx[k];
            fm.origin[k] = 0;
        }
        fm.firstface = (int)bsp.faces.size();
        const int first_leaf = (int)bsp.leafs.size();
        // Every face corner on each axis line, so that a face edge passing a
        // corner of a neighbour gets that point too (no cracks at T-junctions).
        std::map<std::tuple<int, double, double>, std::vector<double>> lines;
        for (const MFace& mf : m.faces) {
            int u = (mf.axis + 1) % 3, v = (mf.axis + 2) % 3;
            for (const auto& p : mf.poly)
                for (int k = 0; k < 3; ++k) lines[std::make_tuple(k, p[(k + 1) % 3], p[(k + 2) % 3])].push_back(p[k]);
            // Runs only for rectangles. The two low bits of i choose between low and high on each
            // axis.
            for (int i = 0; i < 4 && mf.poly.empty(); ++i) {
                double p[3];
                p[mf.axis] = mf.coord;
                p[u] = i & 1 ? mf.hi[0] : mf.lo[0];
                p[v] = i & 2 ? mf.hi[1] : mf.lo[1];
                for (int k = 0; k < 3; ++k) lines[std::make_tuple(k, p[(k + 1) % 3], p[(k + 2) % 3])].push_back(p[k]);
            }
        }
        for (auto& kv : lines) {
            // The lists must be sorted for the binary searches in emit_faces, and repeats would
            // add the same point to an edge twice.
            std::sort(kv.second.begin(), kv.second.end());
            kv.second.erase(std::unique(kv.second.begin(), kv.second.end()), kv.second.end());
        }
        // Preorder emission with an explicit stack of (tree child, file slot).
        struct Item {
            int c;
            int parent_file;
            int which;
        };
        // Appends the listed faces to the file and raises count by one for each. The caller must
        // store firstface before the call, as the faces have to form one run starting there.
        auto emit_faces = [&](const std::vector<int>& list, int plane_no, uint16_t& count) {
            for (int fi : list) {
            const MFace& mf = m.faces[fi];
            FFace ff;
            ff.plane = (int16_t)plane_no;
            ff.side = (int16_t)mf.side;
            ff.firstedge = (int32_t)bsp.surfedges.size();
            ff.numedges = 4;
            int u = (mf.axis + 1) % 3, v = (mf.axis + 2) % 3;
            double corners[4][2];
            // Both orders are clockwise for their own viewer: side 0 is seen from +axis and side 1
            // from -axis, so they run in opposite directions.
            if (mf.side == 0) {
                double c[4][2] = {{mf.lo[0], mf.lo[1]}, {mf.lo[0], mf.hi[1]}, {mf.hi[0], mf.hi[1]}, {mf.hi[0], mf.lo[1]}};
                std::copy(&c[0][0], &c[0][0] + 8, &corners[0][0]);
            } else {
                double c[4][2] = {{mf.lo[0], mf.lo[1]}, {mf.hi[0], mf.lo[1]}, {mf.hi[0], mf.hi[1]}, {mf.lo[0], mf.hi[1]}};
                std::copy(&c[0][0], &c[0][0] + 8, &corners[0][0]);
            }
            Poly pts = mf.poly;
            for (int i = 0; i < 4 && mf.poly.empty(); ++i) {
                std::array<double, 3> p;
                p[mf.axis] = mf.coord;
                p[u] = corners[i][0];
                p[v] = corners[i][1];
                pts.push_back(p);
            }
            std::vector<int> ring;
            for (size_t i = 0; i < pts.size(); ++i) {
                const auto& p = pts[i];
                const auto& q = pts[(i + 1) % pts.size()];
                ring.push_back(em.vertex(p.data()));
                int differ = 0, k = 0;
                for (int j = 0; j < 3; ++j)
                    if (p[j] != q[j]) ++differ, k = j;
                // Two points that differ in exactly one coordinate span an axial edge along k.
                if (differ != 1) continue;  // only axial edges meet other faces' corners
                auto lit = lines.find(std::make_tuple(k, p[(k + 1) % 3], p[(k + 2) % 3]));
                if (lit == lines.end()) continue;
                const std::vector<double>& on = lit->second;
                double a = std::min(p[k], q[k]), b = std::max(p[k], q[k]);
                // Together the two searches pick corners strictly between the ends. On an edge
                // from 0 to 128 with corners at 0, 32 and 128 only 32 is added, so the end points
                // aren't repeated.
                auto lo = std::upper_bound(on.begin(), on.end(), a);
                auto hi = std::lower_bound(on.begin(), on.end(), b);
                std::vector<double> mid(lo, hi);
                // The list is ascending, while the ring must follow the edge from p to q.
                if (p[k] > q[k]) std::reverse(mid.begin(), mid.end());
                for (double c : mid) {
                    double r[3] = {p[0], p[1], p[2]};
                    r[k] = c;
                    ring.push_back(em.vertex(r));
                }
            }
            ff.numedges = (int16_t)ring.size();
            for (size_t i = 0; i < ring.size(); ++i)
                bsp.surfedges.push_back(em.surfedge(ring[i], ring[(i + 1) % ring.size()]));
            FTexinfo ti;
            texinfo_vecs(mf.axis, mf.scale, ti.vecs);
            ti.miptex = use_tex(mf.tex);
            bool special = is_special_name(mf.tex);
            ti.flags = special ? 1 : 0;
            // The projection axis and scale fully determine the vectors, so equal keys can share
            // one texinfo. The scale is compared in steps of 1/1024, not as a raw double.
            auto key = std::make_tuple(mf.axis, std::lround(mf.scale * 1024), ti.miptex, ti.flags);
            auto tit = texinfo_index.find(key);
            if (tit == texinfo_index.end()) {
                bsp.texinfo.push_back(ti);
                tit = texinfo_index.emplace(key, (int)bsp.texinfo.size() - 1).first;
            }
            ff.texinfo = (int16_t)tit->second;
            // 255 marks an unused style slot and -1 a face without light data. Special faces keep
            // both; the lighting step replaces them for the others.
            for (auto& s : ff.styles) s = 255;
            ff.lightofs = -1;
            bsp.faces.push_back(ff);
            face_model.push_back((int)mi);
            FaceExtra fx{mf.axis, {0, 0, 0}, 0, {mf.lo[0], mf.lo[1]}, {mf.hi[0], mf.hi[1]}, special, mf.facing};
            if (mf.node < 0) {  // on the ramp plane of the leaf it faces
                const TLeaf& sl = t.leaves[mf.facing];
                for (int k = 0; k < 3; ++k) fx.normal[k] = sl.sn[k];
                fx.dist = sl.sd;
            } else {
                fx.normal[mf.axis] = mf.side ? -1 : 1;
                // Turning the normal round also negates the distance: a face at coord 64 with side
                // 1 has normal -1 and distance -64.
                fx.dist = mf.side ? -mf.coord : mf.coord;
            }
            face_extra.push_back(fx);
            ++count;
            }
        };
        // The stack replaces recursion. The parent's file index travels with each child so that
        // the child can enter itself into the parent once its own number is known.
        std::vector<Item> items{{t.root, -1, 0}};
        int root_file = 0;
        while (!items.empty()) {
            Item it = items.back();
            items.pop_back();
            int value;
            if (is_leaf(it.c)) {
                int L = leaf_of(it.c);
                const TLeaf& tl = t.leaves[L];
                if (tl.contents == CONTENTS_SOLID) {
                    m.leaf_file[L] = 0;
                    // Child values below zero name leaves as -1 - index, so the shared solid leaf
                    // 0 is -1 and file leaf 5 is -6.
                    value = -1;
                } else {
                    // Keeps it to one file leaf per tree leaf, even if several children lead to
                    // it.
                    if (m.leaf_file[L] < 0) {
                        FLeaf fl;
                        fl.contents = tl.contents;
                        fl.visofs = -1;
                        for (int k = 0; k < 3; ++k) {
                            double lo = tl.outside ? m.bounds.mn[k] : tl.region.mn[k];
                            double hi = tl.outside ? m.bounds.mx[k] : tl.region.mx[k];
                            // Rounding down here and up below makes the integer box enclose the
                            // real one.
                            fl.mins[k] = clamp16(std::floor(lo));
                            fl.maxs[k] = clamp16(std::ceil(hi));
                        }
                        fl.firstmark = fl.nummarks = 0;
                        for (auto& a : fl.ambient) a = 0;
                        bsp.leafs.push_back(fl);
                        em.leaf_marks.emplace_back();
                        m.leaf_file[L] = (int)bsp.leafs.size() - 1;
                    }
                    value = -1 - m.leaf_file[L];
                    if (open_slope(tl)) {
                        // The ramp's top plane: open above, solid below.
                        FNode fn;
                        fn.plane = em.plane(tl.sn, tl.sd);
                        for (int k = 0; k < 3; ++k) {
                            fn.mins[k] = clamp16(std::floor(tl.region.mn[k]));
                            fn.maxs[k] = clamp16(std::ceil(tl.region.mx[k]));
                        }
                        fn.firstface = (uint16_t)bsp.faces.size();
                        fn.numfaces = 0;
                        emit_faces(m.ramp_faces[L], fn.plane, fn.numfaces);
                        fn.children[0] = (int16_t)value;
                        fn.children[1] = -1;
                        bsp.nodes.push_back(fn);
                        // The parent now points at this extra node instead of the leaf. The leaf
                        // is reached through child 0.
                        value = (int)bsp.nodes.size() - 1;
                    }
                }
            } else {
                const TNode& tn = t.nodes[it.c];
                FNode fn;
                fn.plane = em.plane(tn.axis, tn.dist);
                for (int k = 0; k < 3; ++k) {
                    fn.mins[k] = clamp16(std::floor(tn.region.mn[k]));
                    fn.maxs[k] = clamp16(std::ceil(tn.region.mx[k]));
                }
                fn.firstface = (uint16_t)bsp.faces.size();
                fn.numfaces = 0;
                fn.children[0] = fn.children[1] = 0;
                // Fixes the node's index before the push below. That holds because emit_faces adds
                // faces but no nodes. The children stay 0 until they are taken from the stack.
                value = (int)bsp.nodes.size();
                emit_faces(m.node_faces[it.c], fn.plane, fn.numfaces);
                bsp.nodes.push_back(fn);
                // Child 1 goes on the stack first so that child 0 is handled first.
                items.push_back({tn.child[1], value, 1});
                items.push_back({tn.child[0], value, 0});
            }
            if (it.parent_file < 0) root_file = value;
            else bsp.nodes[it.parent_file].children[it.which] = (int16_t)value;
        }
        // A head node has to be a node index, so a tree that is a single leaf is refused.
        if (is_leaf(t.root) || root_file < 0) {
            error = "internal: a model without nodes";
            return false;
        }
        fm.headnode[0] = root_file;
        fm.numfaces = (int)bsp.faces.size() - fm.firstface;
        fm.visleafs = mi == 0 ? (int)bsp.leafs.size() - first_leaf : 0;
        if (mi == 0) {
            numvis = fm.visleafs;
            world_visible_index.assign(t.leaves.size(), -1);
            // Numbers the world's open leaves from 0 for the visibility rows; solid leaves keep
            // -1. The world is emitted first, so its file leaves are 1 to numvis without gaps.
            for (size_t L = 0; L < t.leaves.size(); ++L)
                if (m.leaf_file[L] > 0) world_visible_index[L] = m.leaf_file[L] - 1;
        }
        bsp.models.push_back(fm);
    }
    // Marksurfaces: every face in the list of the leaf it is seen from.
    for (size_t fi = 0; fi < bsp.faces.size(); ++fi) {
        int fl = models[face_model[fi]].leaf_file[face_extra[fi].tree_leaf];
        if (fl > 0) em.leaf_marks[fl].push_back((int)fi);
    }
    for (size_t l = 0; l < bsp.leafs.size(); ++l) {
        bsp.leafs[l].firstmark = (uint16_t)bsp.marksurfaces.size();
        bsp.leafs[l].nummarks = (uint16_t)em.leaf_marks[l].size();
        for (int fi : em.leaf_marks[l]) bsp.marksurfaces.push_back((uint16_t)fi);
    }

    // Limits of the format's 16-bit fields.
    if (bsp.nodes.size() > 32767 || bsp.leafs.size() > 32767 || bsp.faces.size() > 65535 ||
        bsp.vertexes.size() > 65535 || bsp.edges.size() > 2147483647 || bsp.marksurfaces.size() > 65535 ||
        bsp.texinfo.size() > 32767 || bsp.planes.size() > 32767) {
        error = "the map is too large for the file format (nodes " + std::to_string(bsp.nodes.size()) + ", leafs " +
                std::to_string(bsp.leafs.size()) + ", faces " + std::to_string(bsp.faces.size()) + ", vertexes " +
                std::to_string(bsp.vertexes.size()) + ")";
        return false;
    }

    // Lighting.
    std::vector<uint8_t> lit_rgb;
    for (size_t fi = 0; fi < bsp.faces.size(); ++fi) {
        const FaceExtra& fx = face_extra[fi];
        if (fx.special) continue;
        FFace& ff = bsp.faces[fi];
        const FTexinfo& ti = bsp.texinfo[ff.texinfo];
        double smin = 1e30, smax = -1e30, tmin = 1e30, tmax = -1e30;
        for (int i = 0; i < ff.numedges; ++i) {
            int e = bsp.surfedges[ff.firstedge + i];
            // A negative surfedge walks its edge backwards, so its starting point is the second
            // vertex.
            const auto& v = bsp.vertexes[e >= 0 ? bsp.edges[e].v[0] : bsp.edges[-e].v[1]];
            double s = v[0] * ti.vecs[0][0] + v[1] * ti.vecs[0][1] + v[2] * ti.vecs[0][2] + ti.vecs[0][3];
            double t = v[0] * ti.vecs[1][0] + v[1] * ti.vecs[1][1] + v[2] * ti.vecs[1][2] + ti.vecs[1][3];
            smin = std::min(smin, s), smax = std::max(smax, s);
            tmin = std::min(tmin, t), tmax = std::max(tmax, t);
        }
        // Texture bounds are widened to multiples of 16 texels. With s from 10 to 70 the minimum
        // is 0 and the extent is (5 - 0) * 16 = 80.
        int texmins[2] = {(int)std::floor(smin / 16) * 16, (int)std::floor(tmin / 16) * 16};
        int extents[2] = {((int)std::ceil(smax / 16) - (int)std::floor(smin / 16)) * 16,
                          ((int)std::ceil(tmax / 16) - (int)std::floor(tmin / 16)) * 16};
        FaceLightInput in;
        in.axis = fx.axis;
        for (int k = 0; k < 3; ++k) in.normal[k] = fx.normal[k];
        in.dist = fx.dist;
        in.lo[0] = fx.lo[0], in.lo[1] = fx.lo[1], in.hi[0] = fx.hi[0], in.hi[1] = fx.hi[1];
        std::copy(&ti.vecs[0][0], &ti.vecs[0][0] + 8, &in.vecs[0][0]);
        // Faces of each model are lit against the world's tree, so brush entities cast no shadows
        // through this call.
        FaceLightResult r = light_face(models[0].tree, lights, ambient, in, texmins, extents, &out.warnings);
        for (size_t s = 0; s < r.styles.size(); ++s) ff.styles[s] = (uint8_t)r.styles[s];
        if (version == 30) {
            // Version 30 keeps the colours in the light data itself. In the other branch the file
            // gets grey samples and the colours go to lit_rgb, in the same face and style order,
            // so the two stay in step.
            ff.lightofs = (int32_t)bsp.lightdata.size();
            for (const auto& style : r.samples)
                for (const auto& px : style) bsp.lightdata.insert(bsp.lightdata.end(), px.begin(), px.end());
        } else {
            ff.lightofs = (int32_t)bsp.lightdata.size();
            for (const auto& style : r.grey) bsp.lightdata.insert(bsp.lightdata.end(), style.begin(), style.end());
            for (const auto& style : r.samples)
                for (const auto& px : style) lit_rgb.insert(lit_rgb.end(), px.begin(), px.end());
        }
        ++out.stats.lit_faces;
    }
    if (desc.lit) {
        out.lit = {'K', 'L', 'I', 'T'};
        put_i32(out.lit, 1);
        out.lit.insert(out.lit.end(), lit_rgb.begin(), lit_rgb.end());
    }

    // Visibility of the world's leaves.
    {
        const Tree& wt = models[0].tree;
        std::vector<std::vector<uint8_t>> rows;
        std::vector<Portal> portals = tree_portals(wt, true);
        out.stats.portals = (int)portals.size();
        // With any mode other than these two the rows stay empty, and the leaves keep visofs -1
        // and ambient levels of 0.
        if (desc.vis == VisMode::Full) {
            rows = compute_vis(wt, portals, world_visible_index, numvis, kVisBudget, &out.stats.vis_fallback);
            if (out.stats.vis_fallback)
                out.warnings.push_back(std::to_string(out.stats.vis_fallback) +
                                       " portals ran over the visibility budget and keep a coarse row");
        } else if (desc.vis == VisMode::All) {
            rows.assign(wt.leaves.size(), {});
            for (size_t L = 0; L < wt.leaves.size(); ++L)
                if (world_visible_index[L] >= 0) {
                    // One bit per open leaf, rounded up to whole bytes: 9 leaves take 2 bytes. The
                    // unused bits of the last byte stay 0.
                    rows[L].assign((numvis + 7) / 8, 0);
                    for (int i = 0; i < numvis; ++i) rows[L][i >> 3] |= (uint8_t)(1 << (i & 7));
                }
        }
        if (!rows.empty()) {
            // Maps a compressed row to its offset, so leaves that see the same set share one copy.
            std::map<std::vector<uint8_t>, int> shared;
            for (size_t L = 0; L < wt.leaves.size(); ++L) {
                if (world_visible_index[L] < 0) continue;
                std::vector<uint8_t> c = compress_row(rows[L]);
                auto it = shared.find(c);
                if (it == shared.end()) {
                    it = shared.emplace(c, (int)bsp.visdata.size()).first;
                    bsp.visdata.insert(bsp.visdata.end(), c.begin(), c.end());
                }
                int fl = models[0].leaf_file[L];
                bsp.leafs[fl].visofs = it->second;
            }
            // Ambient sound levels: water seen, sky seen.
            std::vector<char> has_sky(bsp.leafs.size(), 0);
            for (size_t fi = 0; fi < bsp.faces.size(); ++fi) {
                if (face_model[fi] != 0) continue;
                const std::string& n = tex_names[bsp.texinfo[bsp.faces[fi].texinfo].miptex];
                // Of the special names, those not starting with '*' or '!' are the sky ones.
                if (is_special_name(n) && n[0] != '*' && n[0] != '!') {
                    int fl = models[0].leaf_file[face_extra[fi].tree_leaf];
                    if (fl > 0) has_sky[fl] = 1;
                }
            }
            for (size_t L = 0; L < wt.leaves.size(); ++L) {
                if (world_visible_index[L] < 0) continue;
                int fl = models[0].leaf_file[L];
                bool water = false, sky = false;
                for (int i = 0; i < numvis; ++i) {
                    if (!(rows[L][i >> 3] & (1 << (i & 7)))) continue;
                    int c = bsp.leafs[i + 1].contents;
                    // Contents codes are negative, so this range runs from water down to lava and
                    // takes in what lies between.
                    if (c <= CONTENTS_WATER && c >= CONTENTS_LAVA) water = true;
                    if (has_sky[i + 1]) sky = true;
                }
                int own = bsp.leafs[fl].contents;
                // Louder inside a liquid than when water is only in view. Slot 0 is for water and
                // slot 1 for sky.
                bsp.leafs[fl].ambient[0] = water ? (own != CONTENTS_EMPTY ? 128 : 48) : 0;
                bsp.leafs[fl].ambient[1] = sky ? 48 : 0;
            }
        }
    }

    // Clip hulls: the boxes grown by each hull's size.
    const int nhulls = version == 30 ? 3 : 2;
    // A grown box can swallow an entity's origin or close a narrow passage, so the centre of each
    // open world leaf becomes a further starting point for the fill.
    std::vector<std::array<double, 3>> hull_seeds = seeds;
    for (const auto& l : models[0].tree.leaves)
        if (!l.outside && passable(l.contents))
            hull_seeds.push_back({(l.region.mn[0] + l.region.mx[0]) / 2, (l.region.mn[1] + l.region.mx[1]) / 2,
                                  (l.region.mn[2] + l.region.mx[2]) / 2});
    for (size_t mi = 0; mi < models.size(); ++mi) {
        ModelBuild& m = models[mi];
        for (int h = 1; h <= nhulls; ++h) {
            double hmin[3], hmax[3];
            hull_size(version, h, hmin, hmax);
            std::vector<SBox> grown;
            for (const auto& b : m.boxes) {
                // Liquids don't stop movement, so they have no part in the clip hulls. Sky does
                // and is turned into solid below.
                if (b.contents != CONTENTS_SOLID && b.contents != CONTENTS_SKY) continue;
                SBox g = b;
                for (int k = 0; k < 3; ++k) {
                    // The box grows by the mover's opposite side, so testing the mover's origin
                    // against it equals testing the whole mover against the original. For v29 hull
                    // 1 a box from 0 to 64 in z becomes -32 to 88.
                    g.b.mn[k] = b.b.mn[k] - hmax[k];
                    g.b.mx[k] = b.b.mx[k] - hmin[k];
                }
                // The slope has to move out along with the box, or a mover would sink into the
                // ramp.
                if (g.sloped) g.sd += hull_support(g.sn, hmin, hmax);
                g.contents = CONTENTS_SOLID;
                g.owner = -1;  // no faces here: any solid merges with any solid
                grown.push_back(g);
            }
            // Read before anything is pushed. An inner root node is emitted first, so it lands at
            // this index.
            int head = (int)bsp.clipnodes.size();
            if (grown.empty()) {
                // A model with nothing to collide with still needs a head node; this one gives
                // empty on both sides.
                bsp.clipnodes.push_back(FClipNode{em.plane(0, 0), {CONTENTS_EMPTY, CONTENTS_EMPTY}});
            } else {
                Tree t = build_tree(grown, mi == 0 ? CONTENTS_SOLID : CONTENTS_EMPTY);
                if (mi == 0) tree_fill_outside(t, hull_seeds, nullptr);
                t = tree_prune(t);
                struct Item {
                    int c, parent, which;
                };
                std::vector<Item> items{{t.root, -1, 0}};
                while (!items.empty()) {
                    Item it = items.back();
                    items.pop_back();
                    int value;
                    if (is_leaf(it.c)) {
                        const TLeaf& tl = t.leaves[leaf_of(it.c)];
                        // In clip nodes a negative child is a contents value, not a leaf number.
                        // Whatever isn't solid counts as empty here.
                        value = tl.contents == CONTENTS_SOLID ? CONTENTS_SOLID : CONTENTS_EMPTY;
                        if (open_slope(tl)) {
                            // One node per ramp plane: solid below any of them.
                            for (size_t r = tl.more_slopes.size(); r-- > 0;) {
                                const auto& q = tl.more_slopes[r];
                                bsp.clipnodes.push_back(FClipNode{em.plane(q.data(), q[3]), {(int16_t)value, CONTENTS_SOLID}});
                                value = (int)bsp.clipnodes.size() - 1;
                            }
                            bsp.clipnodes.push_back(FClipNode{em.plane(tl.sn, tl.sd), {(int16_t)value, CONTENTS_SOLID}});
                            value = (int)bsp.clipnodes.size() - 1;
                        }
                    } else {
                        const TNode& tn = t.nodes[it.c];
                        value = (int)bsp.clipnodes.size();
                        bsp.clipnodes.push_back(FClipNode{em.plane(tn.axis, tn.dist), {0, 0}});
                        items.push_back({tn.child[1], value, 1});
                        items.push_back({tn.child[0], value, 0});
                    }
                    // The parent was pushed with zeros as children and is completed here.
                    if (it.parent >= 0) bsp.clipnodes[it.parent].children[it.which] = (int16_t)value;
                }
            }
            bsp.models[mi].headnode[h] = head;
        }
        // The v29 sizes of hulls 1 and 3 are equal, so the tree is shared.
        if (nhulls == 2) bsp.models[mi].headnode[3] = bsp.models[mi].headnode[1];
    }
    // Checked again because the hulls add clip nodes and planes after the first test, and both are
    // stored as 16-bit numbers.
    if (bsp.clipnodes.size() > 32767 || bsp.planes.size() > 32767) {
        error = "the map is too large for the file format (clip nodes " + std::to_string(bsp.clipnodes.size()) + ")";
        return false;
    }

    // Textures.
    {
        std::vector<std::vector<uint8_t>> mips;
        std::vector<TexImage> wad;
        for (const auto& name : tex_names) {
            const TextureDesc* decl = nullptr;
            for (const auto& t : desc.textures)
                if (t.name == name) decl = &t;
            TexImage img = make_texture(decl, name, version);
            if (version == 29) {
                mips.push_back(miptex_v29(img));
            } else if (!desc.wad.empty() && !(decl && decl->inmap)) {
                mips.push_back(miptex_v30(img, false));
                wad.push_back(img);
            } else {
                mips.push_back(miptex_v30(img, true));
            }
        }
        bsp.textures = texture_lump(mips);
        if (!desc.wad.empty()) out.wad = wad3_file(wad);
    }

    // Entity text.
    {
        std::string text;
        int sub = 1;
        for (size_t i = 0; i < desc.entities.size(); ++i) {
            const EntityDesc& e = desc.entities[i];
            text += "{\n";
            for (const auto& kv : e.keys) text += "\"" + kv.first + "\" \"" + kv.second + "\"\n";
            // Counts entities with boxes after the world, which is the order in which models were
            // pushed, so "*1" names model 1.
            if (i > 0 && !e.boxes.empty()) text += "\"model\" \"*" + std::to_string(sub++) + "\"\n";
            text += "}\n";
        }
        bsp.entities = text;
    }

    out.stats.nodes = (int)bsp.nodes.size();
    out.stats.leafs = (int)bsp.leafs.size();
    out.stats.faces = (int)bsp.faces.size();
    out.stats.clipnodes = (int)bsp.clipnodes.size();
    out.stats.models = (int)bsp.models.size();
    out.bsp = write_bsp(bsp);
    return true;
}

}  // namespace mkmap
