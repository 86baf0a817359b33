// The map compiler: compiled maps walked with the checker's own tree walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "mkmap/mkmap.h"

using namespace mkmap;

namespace {

CompileOutput compile_or_die(const std::string& text, MapDesc* desc = nullptr) {
    MapDesc d;
    std::string err;
    EXPECT_TRUE(parse_description(text, d, err)) << err;
    CompileOutput out;
    EXPECT_TRUE(compile_map(d, out, err)) << err;
    if (desc) *desc = d;
    return out;
}

// Standard maps are compiled once per test program.
const CompileOutput& standard(const std::string& text, MapDesc* desc = nullptr) {
    static std::map<std::string, std::pair<CompileOutput, MapDesc>> cache;
    auto it = cache.find(text);
    if (it == cache.end()) {
        MapDesc d;
        CompileOutput out = compile_or_die(text, &d);
        it = cache.emplace(text, std::make_pair(std::move(out), d)).first;
    }
    if (desc) *desc = it->second.second;
    return it->second.first;
}

std::string standard_text(const std::string& name) {
    for (const auto& m : standard_maps())
        if (m.name == name) return m.text;
    ADD_FAILURE() << "no standard map " << name;
    return "";
}

int contents_at(const BspFile& b, int hull, double x, double y, double z) {
    double p[3] = {x, y, z};
    return point_contents(b, 0, hull, p);
}

int leaf_at(const BspFile& b, double x, double y, double z) {
    double p[3] = {x, y, z};
    return point_leaf(b, p);
}

// Vertex positions of a face in winding order.
std::vector<std::array<float, 3>> face_points(const BspFile& b, const FFace& f) {
    std::vector<std::array<float, 3>> pts;
    for (int i = 0; i < f.numedges; ++i) {
        int e = b.surfedges[f.firstedge + i];
        pts.push_back(b.vertexes[e >= 0 ? b.edges[e].v[0] : b.edges[-e].v[1]]);
    }
    return pts;
}

const char* kTwoRooms = R"(
worldspawn {
  room -256 -128 0 0 128 128 16 wall1
  room 16 -128 0 272 128 128 16 wall2
}
info_player_start { origin -128 0 24 }
info_null { origin 144 0 64 }
light { origin -128 0 100 "light" "300" }
)";

}  // namespace

std::string soup_text(uint32_t& seed, int version, const char* vis);

// Every standard map compiles without warnings, passes the structural
// checker and agrees with its description at sampled points of every box and
// open volume, in every hull; the build wrote the same bytes into the game.
TEST(MkmapStandard, CompileCheckAndMatchTheGameFolder) {
    for (const auto& m : standard_maps()) {
        SCOPED_TRACE(m.name);
        MapDesc d;
        const CompileOutput& out = standard(m.text, &d);
        EXPECT_TRUE(out.warnings.empty()) << out.warnings[0];
        auto problems = check_bsp(out.bsp);
        EXPECT_TRUE(problems.empty()) << problems[0];
        auto wrong = check_contents(out.file, d);
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first: " << wrong[0];
        if (d.lit) {
            auto lp = check_lit(out.lit, out.file);
            EXPECT_TRUE(lp.empty()) << lp[0];
        }
        std::ifstream in(std::string(MIRADORE_GAME_ROOT) + "/zv1/maps/" + m.name + ".bsp", std::ios::binary);
        std::vector<uint8_t> disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(disk, out.bsp) << "the game folder's map differs from a fresh compile";
    }
}

// A grid of points over each standard map: wherever the description decides
// the contents (inside a box, or in a room's open interior), hull 0 and every
// box hull give exactly that.
TEST(MkmapStandard, PointContentsOnAGridMatchTheDescription) {
    for (const auto& m : standard_maps()) {
        SCOPED_TRACE(m.name);
        MapDesc d;
        const CompileOutput& out = standard(m.text, &d);
        const FModel& w = out.file.models[0];
        int hulls = d.version == 30 ? 4 : 3, checked = 0, bad = 0;
        for (double x = w.mins[0] - 8.3; x < w.maxs[0] + 8; x += 13.7)
            for (double y = w.mins[1] - 8.3; y < w.maxs[1] + 8; y += 13.7)
                for (double z = w.mins[2] - 8.3; z < w.maxs[2] + 8; z += 9.1)
                    for (int h = 0; h < hulls; ++h) {
                        double p[3] = {x, y, z};
                        int want = expected_contents(d, h, p);
                        if (!want) continue;
                        ++checked;
                        int got = point_contents(out.file, 0, h, p);
                        if (got != want && ++bad < 5)
                            ADD_FAILURE() << "hull " << h << " at " << x << " " << y << " " << z << ": " << got
                                          << " want " << want;
                    }
        EXPECT_GT(checked, 1000);
        EXPECT_EQ(bad, 0);
        // Outside the world everything is solid.
        EXPECT_EQ(contents_at(out.file, 0, w.maxs[0] + 100, 0, 0), CONTENTS_SOLID);
        EXPECT_EQ(contents_at(out.file, 1, w.mins[0] - 100, 0, 0), CONTENTS_SOLID);
    }
}

// The box hulls stand for the player boxes of each version: a room with its
// floor at 0, ceiling at 128 and walls at x = +-128, probed half a unit on
// each side of where the grown walls must be.
TEST(MkmapHulls, BoxSizesPerVersion) {
    struct Case {
        int version, hull;
        double mins[3], maxs[3];
    } cases[] = {
        {29, 1, {-16, -16, -24}, {16, 16, 32}}, {29, 2, {-32, -32, -24}, {32, 32, 64}},
        {29, 3, {-16, -16, -24}, {16, 16, 32}}, {30, 1, {-16, -16, -36}, {16, 16, 36}},
        {30, 2, {-32, -32, -32}, {32, 32, 32}}, {30, 3, {-16, -16, -18}, {16, 16, 18}},
    };
    for (int version : {29, 30}) {
        std::string text = "version " + std::to_string(version) +
                           "\nworldspawn {\n room -128 -128 0 128 128 160 16 wall1\n}\n"
                           "info_player_start { origin 0 0 40 }\n";
        CompileOutput out = compile_or_die(text);
        for (const auto& c : cases) {
            if (c.version != version) continue;
            SCOPED_TRACE("version " + std::to_string(version) + " hull " + std::to_string(c.hull));
            double floor_z = -c.mins[2], ceil_z = 160 - c.maxs[2], wall_x = 128 - c.maxs[0];
            EXPECT_EQ(contents_at(out.file, c.hull, 0, 0, floor_z - 0.5), CONTENTS_SOLID);
            EXPECT_EQ(contents_at(out.file, c.hull, 0, 0, floor_z + 0.5), CONTENTS_EMPTY);
            EXPECT_EQ(contents_at(out.file, c.hull, 0, 0, ceil_z - 0.5), CONTENTS_EMPTY);
            EXPECT_EQ(contents_at(out.file, c.hull, 0, 0, ceil_z + 0.5), CONTENTS_SOLID);
            EXPECT_EQ(contents_at(out.file, c.hull, wall_x - 0.5, 0, 80), CONTENTS_EMPTY);
            EXPECT_EQ(contents_at(out.file, c.hull, wall_x + 0.5, 0, 80), CONTENTS_SOLID);
        }
        if (version == 29) EXPECT_EQ(out.file.models[0].headnode[3], out.file.models[0].headnode[1]);
        else EXPECT_NE(out.file.models[0].headnode[3], out.file.models[0].headnode[1]);
    }
}

// The standard rooms: steps, liquids, sky and the door as the other helpers
// expect to find them.
TEST(MkmapStandard, RoomsMapFeatures) {
    MapDesc d;
    const CompileOutput& out = standard(standard_text("rooms"), &d);
    const BspFile& b = out.file;
    EXPECT_EQ(contents_at(b, 0, 380, 264, 100), CONTENTS_WATER);  // window between B and C
    EXPECT_EQ(contents_at(b, 0, 500, 400, 16), CONTENTS_LAVA);    // pool in C
    EXPECT_EQ(contents_at(b, 0, 384, 0, 264), CONTENTS_SKY);      // B's ceiling
    EXPECT_EQ(contents_at(b, 0, -464, -144, 17.5), CONTENTS_SOLID);  // the 18-unit step
    EXPECT_EQ(contents_at(b, 0, -464, -144, 18.5), CONTENTS_EMPTY);
    EXPECT_EQ(contents_at(b, 0, -464, 144, 18.5), CONTENTS_SOLID);  // the 19-unit step
    EXPECT_EQ(contents_at(b, 0, -464, 144, 19.5), CONTENTS_EMPTY);
    EXPECT_EQ(contents_at(b, 0, 120, 0, 50), CONTENTS_EMPTY);  // the door is no part of the world
    double door[3] = {120, 0, 50};
    EXPECT_EQ(point_contents(b, 1, 0, door), CONTENTS_SOLID);
    EXPECT_EQ(point_contents(b, 1, 1, door), CONTENTS_SOLID);
    double by_door[3] = {100, 0, 50};
    EXPECT_EQ(point_contents(b, 1, 0, by_door), CONTENTS_EMPTY);
    EXPECT_EQ(point_contents(b, 1, 1, by_door), CONTENTS_SOLID);  // a player box 16 from the door's face
    double far[3] = {-300, 0, 50};
    EXPECT_EQ(point_contents(b, 1, 2, far), CONTENTS_EMPTY);
    ASSERT_EQ(b.models.size(), 3u);
    EXPECT_NE(b.entities.find("\"classname\" \"func_door\"\n\"angle\" \"-1\"\n\"speed\" \"100\"\n\"wait\" \"3\"\n"
                              "\"lip\" \"8\"\n\"model\" \"*1\""),
              std::string::npos);
    EXPECT_NE(b.entities.find("\"model\" \"*2\""), std::string::npos);
    EXPECT_EQ(b.entities.rfind("{\n\"classname\" \"worldspawn\"\n", 0), 0u);
    // Submodel faces are the door's own and its bounds are its box.
    EXPECT_GE(b.models[1].numfaces, 6);
    EXPECT_FLOAT_EQ(b.models[1].mins[0], 112);
    EXPECT_FLOAT_EQ(b.models[1].maxs[2], 112);
    // The player start stands free in hull 1.
    EXPECT_EQ(contents_at(b, 1, -384, 96, 24), CONTENTS_EMPTY);
    EXPECT_EQ(contents_at(b, 1, -384, 96, 23), CONTENTS_SOLID);
}

// Faces: wound clockwise seen from the front, on their node's plane, seen
// from an open leaf that lists them, and looking at something denser behind.
TEST(MkmapFaces, WindingPlaneAndLeafLists) {
    for (const auto& m : standard_maps()) {
        SCOPED_TRACE(m.name);
        const CompileOutput& out = standard(m.text);
        const BspFile& b = out.file;
        std::vector<int> face_node(b.faces.size(), -1);
        for (size_t n = 0; n < b.nodes.size(); ++n)
            for (int i = 0; i < b.nodes[n].numfaces; ++i) face_node[b.nodes[n].firstface + i] = (int)n;
        int world_faces = b.models[0].numfaces;
        for (int fi = 0; fi < world_faces; ++fi) {
            const FFace& f = b.faces[fi];
            const FPlane& pl = b.planes[f.plane];
            ASSERT_GE(face_node[fi], 0);
            EXPECT_EQ(b.nodes[face_node[fi]].plane, f.plane);
            auto pts = face_points(b, f);
            double n[3] = {0, 0, 0}, c[3] = {0, 0, 0};
            for (size_t i = 0; i < pts.size(); ++i) {
                const auto& p = pts[i];
                const auto& q = pts[(i + 1) % pts.size()];
                // Newell's normal: counter-clockwise order gives the front normal.
                n[0] += (p[1] - q[1]) * (p[2] + q[2]);
                n[1] += (p[2] - q[2]) * (p[0] + q[0]);
                n[2] += (p[0] - q[0]) * (p[1] + q[1]);
                for (int k = 0; k < 3; ++k) c[k] += p[k] / pts.size();
                EXPECT_FLOAT_EQ(p[0] * pl.normal[0] + p[1] * pl.normal[1] + p[2] * pl.normal[2], pl.dist);
            }
            double sign = f.side ? -1 : 1;
            for (int k = 0; k < 3; ++k) EXPECT_LE(n[k] * pl.normal[k] * sign, 0) << "face " << fi;
            double front[3], back[3];
            for (int k = 0; k < 3; ++k) {
                front[k] = c[k] + pl.normal[k] * sign * 0.5;
                back[k] = c[k] - pl.normal[k] * sign * 0.5;
            }
            int lf = point_leaf(b, front);
            ASSERT_GT(lf, 0) << "face " << fi << " looks into solid";
            const FLeaf& leaf = b.leafs[lf];
            bool listed = false;
            for (int i = 0; i < leaf.nummarks; ++i) listed |= b.marksurfaces[leaf.firstmark + i] == fi;
            EXPECT_TRUE(listed) << "face " << fi << " missing from its leaf's list";
            EXPECT_NE(point_contents(b, 0, 0, back), leaf.contents == CONTENTS_EMPTY ? CONTENTS_EMPTY : 0);
        }
    }
}

// No face edge runs past a corner of another face (a T-junction, which the
// renderer would show as a crack).
TEST(MkmapFaces, NoTJunctions) {
    for (const auto& m : standard_maps()) {
        SCOPED_TRACE(m.name);
        const BspFile& b = standard(m.text).file;
        std::map<std::tuple<int, float, float>, std::set<float>> lines;
        const int n = b.models[0].numfaces;
        for (int fi = 0; fi < n; ++fi)
            for (const auto& p : face_points(b, b.faces[fi]))
                for (int k = 0; k < 3; ++k) lines[std::make_tuple(k, p[(k + 1) % 3], p[(k + 2) % 3])].insert(p[k]);
        int edges = 0;
        for (int fi = 0; fi < n; ++fi) {
            auto pts = face_points(b, b.faces[fi]);
            for (size_t i = 0; i < pts.size(); ++i) {
                const auto& p = pts[i];
                const auto& q = pts[(i + 1) % pts.size()];
                int k = p[0] != q[0] ? 0 : p[1] != q[1] ? 1 : 2;
                if ((p[0] != q[0]) + (p[1] != q[1]) + (p[2] != q[2]) != 1) continue;  // a ramp's sloped edge
                const auto& on = lines[std::make_tuple(k, p[(k + 1) % 3], p[(k + 2) % 3])];
                auto it = on.upper_bound(std::min(p[k], q[k]));
                EXPECT_TRUE(it == on.end() || *it >= std::max(p[k], q[k])) << "face " << fi << " edge " << i;
                ++edges;
            }
        }
        if (m.name == "rooms") {
            EXPECT_GT(edges, 4 * n);  // some edges were split
        }
    }
}

// Light stays in its room: the closed room behind a wall gets nothing.
TEST(MkmapLight, ShadowsKeepLightInItsRoom) {
    CompileOutput out = compile_or_die(kTwoRooms);
    const BspFile& b = out.file;
    int lit_near = 0, lit_far = 0, far_faces = 0;
    for (size_t fi = 0; fi < b.faces.size(); ++fi) {
        auto pts = face_points(b, b.faces[fi]);
        double cx = 0;
        for (const auto& p : pts) cx += p[0] / pts.size();
        int v = face_max_light(b, (int)fi);
        ASSERT_GE(v, 0);
        if (cx > 16) {
            ++far_faces;
            if (v > 0) ++lit_far;
        } else if (cx < 0 && v > 0) {
            ++lit_near;
        }
    }
    EXPECT_GT(far_faces, 5);
    EXPECT_EQ(lit_far, 0);
    EXPECT_GT(lit_near, 5);
    // The floor under the light gets nearly its full strength.
    int under = -1;
    for (size_t fi = 0; fi < b.faces.size(); ++fi) {
        auto pts = face_points(b, b.faces[fi]);
        bool floor = true;
        double cx = 0, cy = 0;
        for (const auto& p : pts) floor &= p[2] == 0, cx += p[0] / 4, cy += p[1] / 4;
        if (!floor) continue;
        if (cx < 0 && std::fabs(cx + 128) < 128) under = std::max(under, face_max_light(b, (int)fi));
    }
    EXPECT_GT(under, 150);
}

// Light samples: 16-unit grid over the face's texture extents, grey bytes
// for version 29 (with a matching coloured file), RGB for version 30, and at
// most four styles with style 0 first.
TEST(MkmapLight, SamplesStylesAndColour) {
    const char* text = R"(
version %V
%LIT
worldspawn {
  room -128 -128 0 128 128 128 16 wall1
}
info_player_start { origin 0 0 24 }
light { origin 0 0 64 "light" "250" "_color" "1 0 0" }
light { origin 10 0 64 "light" "100" "style" "3" }
light { origin 20 0 64 "light" "100" "style" "7" }
light { origin 30 0 64 "light" "100" "style" "1" }
light { origin 40 0 64 "light" "100" "style" "9" }
)";
    for (int version : {29, 30}) {
        std::string t = text;
        t.replace(t.find("%V"), 2, std::to_string(version));
        t.replace(t.find("%LIT"), 4, version == 29 ? "lit" : "");
        CompileOutput out = compile_or_die(t);
        const BspFile& b = out.file;
        EXPECT_FALSE(out.warnings.empty());  // a fifth style was left out
        int floors = 0, brightest = 0;
        for (size_t fi = 0; fi < b.faces.size(); ++fi) {
            auto pts = face_points(b, b.faces[fi]);
            float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
            bool on_floor = true;
            for (const auto& p : pts) {
                on_floor &= p[2] == 0;
                for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
            }
            if (!on_floor) continue;
            ++floors;
            const FFace& f = b.faces[fi];
            EXPECT_EQ(f.styles[0], 0);
            EXPECT_EQ(f.styles[1], 1);
            EXPECT_EQ(f.styles[2], 3);
            EXPECT_EQ(f.styles[3], 7);
            // One sample every 16 units, edges included, per style.
            size_t per_style = (size_t)((hi[0] - lo[0]) / 16 + 1) * (size_t)((hi[1] - lo[1]) / 16 + 1);
            size_t next = b.lightdata.size();
            for (const auto& g : b.faces)
                if (g.lightofs > f.lightofs && (size_t)g.lightofs < next) next = g.lightofs;
            size_t bytes = version == 30 ? 3 : 1;
            EXPECT_EQ(next - f.lightofs, 4 * per_style * bytes);
            // Style 0 holds the red light alone.
            for (size_t i = 0; i < per_style; ++i) {
                if (version == 30) {
                    const uint8_t* s = &b.lightdata[f.lightofs + 3 * i];
                    brightest = std::max(brightest, (int)s[0]);
                    EXPECT_EQ(s[1], 0);
                    EXPECT_EQ(s[2], 0);
                } else {
                    uint8_t g = b.lightdata[f.lightofs + i];
                    brightest = std::max(brightest, (int)g);
                    const uint8_t* s = &out.lit[8 + 3 * (f.lightofs + i)];
                    EXPECT_EQ(s[0], g);
                    EXPECT_EQ(s[1], 0);
                }
            }
        }
        EXPECT_GT(floors, 0);
        EXPECT_GT(brightest, 150);
        if (version == 29) {
            ASSERT_EQ(out.lit.size(), 8 + 3 * b.lightdata.size());
            EXPECT_EQ(std::memcmp(out.lit.data(), "KLIT\1\0\0\0", 8), 0);
        } else {
            EXPECT_TRUE(out.lit.empty());
        }
    }
}

// Visibility: rooms behind closed walls or around a corner are culled,
// rooms that see each other through an opening or liquid are not.
TEST(MkmapVis, CullsWhatCannotBeSeen) {
    {
        const CompileOutput& out = standard(standard_text("rooms"));
        const BspFile& b = out.file;
        int start = leaf_at(b, -384, 96, 24);
        int closed = leaf_at(b, -320, -336, 64);
        int room_b = leaf_at(b, 384, 0, 100);
        int room_c = leaf_at(b, 384, 400, 100);
        ASSERT_GT(start, 0);
        ASSERT_GT(closed, 0);
        auto row = leaf_pvs(b, start);
        EXPECT_FALSE(pvs_has(row, closed));
        EXPECT_TRUE(pvs_has(row, start));
        EXPECT_FALSE(pvs_has(leaf_pvs(b, closed), start));
        EXPECT_TRUE(pvs_has(leaf_pvs(b, room_b), room_c));  // through the water window
        EXPECT_TRUE(pvs_has(leaf_pvs(b, room_c), room_b));
    }
    {
        // Two rooms joined by a corridor with a right-angle bend.
        const char* text = R"(
worldspawn {
  room -512 -128 0 -256 128 128 16 wall1
  room -240 -32 0 240 32 96 16 wall1
  room 256 -32 0 320 512 96 16 wall1
  room 336 384 0 592 640 128 16 wall1
  cut -256 -32 0 -240 32 96
  cut 240 -32 0 256 32 96
  cut 320 400 0 336 496 96
}
info_player_start { origin -384 0 24 }
info_null { origin 464 512 24 }
)";
        CompileOutput out = compile_or_die(text);
        const BspFile& b = out.file;
        int a = leaf_at(b, -384, 0, 60), c = leaf_at(b, 464, 512, 60), bend = leaf_at(b, 288, 0, 60);
        EXPECT_FALSE(pvs_has(leaf_pvs(b, a), c));
        EXPECT_FALSE(pvs_has(leaf_pvs(b, c), a));
        EXPECT_TRUE(pvs_has(leaf_pvs(b, a), bend));
        EXPECT_TRUE(pvs_has(leaf_pvs(b, c), bend));
    }
}

// Never too much culling: for random pairs of open points with a clear line
// between them (marched in half-unit steps through hull 0), each one's leaf
// is in the other's row.
TEST(MkmapVis, ClearLinesOfSightAreNeverCulled) {
    uint32_t soup_seed = 7;
    const std::string soup = soup_text(soup_seed, 29, "full");
    for (const char* name : {"rooms", "hlroom", "soup"}) {
        SCOPED_TRACE(name);
        MapDesc d;
        const BspFile& b = standard(name == std::string("soup") ? soup : standard_text(name), &d).file;
        uint32_t seed = 12345;
        auto rnd = [&]() {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) / 16777216.0;
        };
        auto point_in_air = [&](double p[3]) {
            const AirDesc& a = d.air[(size_t)(rnd() * d.air.size()) % d.air.size()];
            for (int k = 0; k < 3; ++k) p[k] = a.mins[k] + 0.5 + rnd() * (a.maxs[k] - a.mins[k] - 1);
        };
        int clear = 0;
        for (int i = 0; i < 3000; ++i) {
            double p[3], q[3];
            point_in_air(p);
            point_in_air(q);
            int lp = point_leaf(b, p), lq = point_leaf(b, q);
            if (lp <= 0 || lq <= 0) continue;
            double len = std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) +
                                   (q[2] - p[2]) * (q[2] - p[2]));
            bool blocked = false;
            for (double t = 0; t <= len && !blocked; t += 0.5) {
                double r[3];
                for (int k = 0; k < 3; ++k) r[k] = p[k] + (q[k] - p[k]) * (len > 0 ? t / len : 0);
                int c = point_contents(b, 0, 0, r);
                blocked = c == CONTENTS_SOLID || c == CONTENTS_SKY;
            }
            if (blocked) continue;
            ++clear;
            EXPECT_TRUE(pvs_has(leaf_pvs(b, lp), lq)) << p[0] << " " << p[1] << " " << p[2] << " -> " << q[0] << " "
                                                      << q[1] << " " << q[2];
        }
        EXPECT_GT(clear, 300);
    }
}

TEST(MkmapVis, AllVisibleAndNoVisibilityModes) {
    std::string base = kTwoRooms;
    CompileOutput all = compile_or_die("vis all\n" + base);
    int vl = all.file.models[0].visleafs;
    ASSERT_GT(vl, 1);
    for (int l = 1; l <= vl; ++l) {
        auto row = all.file.leafs[l].visofs >= 0 ? leaf_pvs(all.file, l) : std::vector<uint8_t>();
        ASSERT_FALSE(row.empty());
        for (int m = 1; m <= vl; ++m) EXPECT_TRUE(pvs_has(row, m));
    }
    CompileOutput none = compile_or_die("vis none\n" + base);
    EXPECT_TRUE(none.file.visdata.empty());
    for (const auto& l : none.file.leafs) EXPECT_EQ(l.visofs, -1);
    // Full vis separates the two closed rooms.
    CompileOutput full = compile_or_die(base);
    int a = leaf_at(full.file, -128, 0, 60), c = leaf_at(full.file, 144, 0, 60);
    EXPECT_FALSE(pvs_has(leaf_pvs(full.file, a), c));
}

// Textures: four mip levels of version 29 in the game palette, version 30
// with its own palette, or names only with a generated WAD3.
TEST(MkmapTextures, MiptexRecordsAndWad3) {
    auto miptex = [](const BspFile& b, int i, uint32_t* w, uint32_t* h, uint32_t ofs[4], std::string* name) {
        int32_t at;
        std::memcpy(&at, &b.textures[4 + 4 * i], 4);
        name->assign((const char*)&b.textures[at], strnlen((const char*)&b.textures[at], 16));
        std::memcpy(w, &b.textures[at + 16], 4);
        std::memcpy(h, &b.textures[at + 20], 4);
        std::memcpy(ofs, &b.textures[at + 24], 16);
        return at;
    };
    const CompileOutput& v29 = standard(standard_text("rooms"));
    int32_t n;
    std::memcpy(&n, v29.file.textures.data(), 4);
    ASSERT_GE(n, 5);
    std::set<std::string> names;
    for (int i = 0; i < n; ++i) {
        uint32_t w, h, ofs[4];
        std::string name;
        miptex(v29.file, i, &w, &h, ofs, &name);
        names.insert(name);
        EXPECT_EQ(ofs[0], 40u);
        EXPECT_EQ(ofs[1], 40 + w * h);
        EXPECT_EQ(ofs[3], 40 + w * h + w * h / 4 + w * h / 16);
        if (name == "sky1") {
            EXPECT_EQ(w, 256u);
            EXPECT_EQ(h, 128u);
        }
    }
    for (const char* want : {"+0button", "+1button", "+2button", "+abutton", "sky1", "*water1", "*lava1", "light1"})
        EXPECT_TRUE(names.count(want)) << want;

    MapDesc d;
    const CompileOutput& v30 = standard(standard_text("hlroom"), &d);
    EXPECT_NE(v30.file.entities.find("\"wad\" \"mkmap_hl.wad\""), std::string::npos);
    std::memcpy(&n, v30.file.textures.data(), 4);
    int wad_names = 0, inmap = 0;
    for (int i = 0; i < n; ++i) {
        uint32_t w, h, ofs[4];
        std::string name;
        int at = miptex(v30.file, i, &w, &h, ofs, &name);
        if (ofs[0] == 0) {
            ++wad_names;
        } else {
            ++inmap;
            EXPECT_EQ(name, "hlinmap1");
            uint16_t colours;
            std::memcpy(&colours, &v30.file.textures[at + 40 + w * h * 85 / 64], 2);
            EXPECT_EQ(colours, 256);
        }
    }
    EXPECT_EQ(inmap, 1);
    ASSERT_GE(wad_names, 4);
    const auto& wad = v30.wad;
    ASSERT_GE(wad.size(), 12u);
    EXPECT_EQ(std::memcmp(wad.data(), "WAD3", 4), 0);
    int32_t count, dir;
    std::memcpy(&count, &wad[4], 4);
    std::memcpy(&dir, &wad[8], 4);
    EXPECT_EQ(count, wad_names);
    ASSERT_EQ((size_t)dir + 32 * count, wad.size());
    bool fence = false;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = &wad[dir + 32 * i];
        int32_t pos, size;
        std::memcpy(&pos, e, 4);
        std::memcpy(&size, e + 8, 4);
        EXPECT_EQ(e[12], 0x43);
        std::string name((const char*)e + 16, strnlen((const char*)e + 16, 16));
        uint32_t w, h;
        std::memcpy(&w, &wad[pos + 16], 4);
        std::memcpy(&h, &wad[pos + 20], 4);
        EXPECT_GE((size_t)size, 40 + w * h * 85 / 64 + 2 + 768);
        if (name == "{fence1") {
            fence = true;
            bool transparent = false;
            for (uint32_t p = 0; p < w * h; ++p) transparent |= wad[pos + 40 + p] == 255;
            EXPECT_TRUE(transparent);
        }
    }
    EXPECT_TRUE(fence);
}

// Descriptions that cannot be compiled name their line and the problem.
TEST(MkmapDescription, ErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"worldspawn {\n box 0 0 0 10 10 10 w\n", "not closed"},
        {"light {\n}\n", "first entity must be worldspawn"},
        {"worldspawn {\n box 0 0 0 0 10 10 w\n}\n", "line 2: a box needs its minimum below"},
        {"worldspawn {\n box 0 0 0 10 10 10 w contents mud\n}\n", "line 2: unknown contents 'mud'"},
        {"version 31\n", "line 1: version must be 29 or 30"},
        {"texture odd size 24 16\n", "multiples of 16"},
        {"worldspawn {\n \"model\" \"*3\"\n}\n", "model key is set by the compiler"},
        {"worldspawn {\n}\n", "the world has no boxes"},
        {"version 29\nwad x.wad\nworldspawn {\n box 0 0 0 8 8 8 w\n}\n", "wad files are for version 30"},
        {"worldspawn {\n box 0 0 0 8 8 8 averyveryverylongname\n}\n", "1 to 15 characters"},
        {"worldspawn {\n box 0 0 0 8 8 8 w face +w t\n}\n", "face directions"},
        {"worldspawn {\n box 0 0 0 8 8 40000 w\n}\n", "coordinate out of range"},
        {"worldspawn {\n box 0 0 0 8 8 8 w slope +z\n}\n", "line 2: slope directions are +x -x +y -y"},
        {"worldspawn {\n box 0 0 0 8 8 8 w contents water slope +x\n}\n", "line 2: a ramp must be solid"},
        {"worldspawn {\n box 0 0 0 8 8 8 w slope -y\n cut 4 4 4 6 6 6\n}\n", "line 3: a cut must not touch a ramp"},
    };
    for (const auto& c : cases) {
        MapDesc d;
        std::string err;
        EXPECT_FALSE(parse_description(c.text, d, err)) << c.text;
        EXPECT_NE(err.find(c.want), std::string::npos) << err;
    }
    std::string err;
    CompileOutput out;
    EXPECT_FALSE(compile_text("worldspawn {\n box 0 0 0 8 8 8 w\n}\nlight { origin 1 2 \"x\" }\n", out, err));
    EXPECT_FALSE(compile_text("worldspawn {\n box 0 0 0 8 8 8 w slope +x\n box 4 0 0 12 8 8 w slope -x\n}\n", out, err));
    EXPECT_NE(err.find("line 3: ramps must not overlap (line 2)"), std::string::npos) << err;
}

// The example of the help text compiles cleanly.
TEST(MkmapDescription, HelpExampleCompiles) {
    std::string help = description_help();
    size_t at = help.find("example:\n");
    ASSERT_NE(at, std::string::npos);
    std::string example = help.substr(at + 9);
    CompileOutput out;
    std::string err;
    ASSERT_TRUE(compile_text(example, out, err)) << err;
    EXPECT_TRUE(out.warnings.empty());
    EXPECT_TRUE(check_bsp(out.bsp).empty());
    EXPECT_NE(out.file.entities.find("\"message\" \"one room\""), std::string::npos);
}

// Each bad fixture trips the checker with the fault it was made for.
TEST(MkmapFixtures, CheckerFindsEveryPlantedFault) {
    struct Case {
        const char* file;
        const char* want;
    } cases[] = {
        {"version28.bsp", "version 28"},
        {"lump_past_end.bsp", "lump 7 lies outside the file"},
        {"odd_lump.bsp", "lump 3 length"},
        {"bad_marksurface.bsp", "marksurface 0 out of range"},
        {"bad_miptex.bsp", "texinfo 0: texture out of range"},
        {"bad_plane.bsp", "node 0: plane out of range"},
        {"bad_surfedge.bsp", "face 0: edges out of range"},
        {"bad_child.bsp", "node 0: child node out of range"},
        {"bad_texture_size.bsp", "size 24 x"},
    };
    const std::string dir = std::string(MIRADORE_GAME_ROOT) + "/fixtures/maps/";
    for (const auto& c : cases) {
        std::ifstream in(dir + c.file, std::ios::binary);
        ASSERT_TRUE(in) << c.file;
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto problems = check_bsp(data);
        bool found = false;
        for (const auto& p : problems) found |= p.find(c.want) != std::string::npos;
        EXPECT_TRUE(found) << c.file << ": " << (problems.empty() ? "no problem found" : problems[0]);
    }
    auto load = [&](const std::string& name) {
        std::ifstream in(dir + name, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    BspFile b;
    std::string err;
    ASSERT_TRUE(read_bsp(load("lit_ok.bsp"), b, err)) << err;
    EXPECT_TRUE(check_bsp(load("lit_ok.bsp")).empty());
    EXPECT_TRUE(check_lit(load("lit_ok.lit"), b).empty());
    auto v2 = check_lit(load("lit_v2.lit"), b);
    ASSERT_EQ(v2.size(), 1u);
    EXPECT_EQ(v2[0], "coloured light file version 2");
    auto magic = check_lit(load("lit_magic.lit"), b);
    ASSERT_EQ(magic.size(), 1u);
    EXPECT_EQ(magic[0], "coloured light file has a bad magic");
    // The animation fixture is well-formed; only its frames are missing.
    EXPECT_TRUE(check_bsp(load("missing_frame.bsp")).empty());
}

// Many boxes: the partition stays exact and every hull agrees.
TEST(MkmapStress, ManyBoxesStayConsistent) {
    MapDesc d;
    std::string err;
    ASSERT_TRUE(parse_description(stress_description(400), d, err)) << err;
    CompileOutput out;
    ASSERT_TRUE(compile_map(d, out, err)) << err;
    EXPECT_TRUE(check_bsp(out.bsp).empty());
    auto wrong = check_contents(out.file, d);
    EXPECT_TRUE(wrong.empty()) << wrong[0];
}

// A sealed room with random overlapping boxes of every contents and a brush
// entity.
std::string soup_text(uint32_t& seed, int version, const char* vis) {
    static const char* contents[] = {"solid", "water", "slime", "lava", "sky", "solid"};
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 8) % (uint32_t)n);
    };
    std::string text = "version " + std::to_string(version) + "\nvis " + vis + "\n";
    text += "worldspawn {\n  room -256 -256 0 256 256 256 16 wall1\n";
    for (int i = 0; i < 25; ++i) {
        // Inside the room: liquids poking out into the void would be filled.
        int w = 8 + rnd(120), d = 8 + rnd(120), h = 4 + rnd(100);
        int x = rnd(512 - w) - 256, y = rnd(512 - d) - 256, z = rnd(256 - h);
        const char* c = contents[rnd(6)];
        text += "  box " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " " +
                std::to_string(x + w) + " " + std::to_string(y + d) + " " + std::to_string(z + h) + " " +
                (std::string(c) == "solid" ? "b" : std::string(c) == "sky" ? "sky1" : "*l") + std::to_string(i % 3) +
                " contents " + c + "\n";
    }
    text += "}\nfunc_wall {\n  box -40 -40 100 40 40 140 w1\n  box 0 0 120 80 20 200 w2\n}\n";
    text += "info_player_start { origin 0 0 24 }\nlight { origin 10 10 200 }\n";
    return text;
}

// Random box soups: the checker and the description agree in every hull
// (visibility has its own tests).
TEST(MkmapStress, RandomBoxSoupsStayConsistent) {
    uint32_t seed = 99;
    for (int round = 0; round < 12; ++round) {
        std::string text = soup_text(seed, round % 2 ? 30 : 29, "none");
        SCOPED_TRACE(text);
        MapDesc d;
        std::string err;
        ASSERT_TRUE(parse_description(text, d, err)) << err;
        CompileOutput out;
        ASSERT_TRUE(compile_map(d, out, err)) << err;
        auto problems = check_bsp(out.bsp);
        EXPECT_TRUE(problems.empty()) << problems[0];
        auto wrong = check_contents(out.file, d);
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first: " << wrong[0];
    }
}

namespace {

// A room with one ramp 128 long, 64 wide and 32 high in its middle, rising
// along `dir`.
std::string ramp_room(int version, const char* dir) {
    const bool along_x = dir[1] == 'x';
    std::string box = along_x ? "box -64 -32 0 64 32 32" : "box -32 -64 0 32 64 32";
    return "version " + std::to_string(version) +
           "\nworldspawn {\n room -256 -256 0 256 256 256 16 wall1\n " + box + " ramp1 slope " + dir +
           "\n}\ninfo_player_start { origin -200 -200 40 }\nlight { origin 0 0 128 \"light\" \"300\" }\n";
}

// Where a point of the ramp's own frame (`a` along the rise from -64 to 64,
// `c` across it) lies in the world.
void ramp_to_world(const char* dir, double a, double c, double z, double p[3]) {
    const double s = dir[0] == '+' ? 1 : -1;
    if (dir[1] == 'x') p[0] = s * a, p[1] = c;
    else p[0] = c, p[1] = s * a;
    p[2] = z;
}

double face_area(const BspFile& b, const FFace& f, double centre[3]) {
    auto pts = face_points(b, f);
    double n[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) centre[k] = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const auto& p = pts[i];
        const auto& q = pts[(i + 1) % pts.size()];
        n[0] += (p[1] - q[1]) * (p[2] + q[2]);
        n[1] += (p[2] - q[2]) * (p[0] + q[0]);
        n[2] += (p[0] - q[0]) * (p[1] + q[1]);
        for (int k = 0; k < 3; ++k) centre[k] += p[k] / pts.size();
    }
    return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

}  // namespace

// Box collision against a ramp is exact: a hull box resting on the slope
// touches it with its lowest corner on the uphill side, so the box centre
// may come down to the slope's height at (centre + the box's reach uphill)
// less the box's depth below its centre; past the top edge the ramp's flat
// top holds. Probed half a unit above and below that height for every
// direction, hull and version.
TEST(MkmapRamp, PointContentsAboveAndBelowTheSlopeForEveryHull) {
    for (int version : {29, 30}) {
        for (const char* dir : {"+x", "-x", "+y", "-y"}) {
            SCOPED_TRACE(std::to_string(version) + " " + dir);
            MapDesc d;
            CompileOutput out = compile_or_die(ramp_room(version, dir), &d);
            EXPECT_TRUE(check_bsp(out.bsp).empty());
            auto wrong = check_contents(out.file, d);
            EXPECT_TRUE(wrong.empty()) << wrong[0];
            for (int h = 0; h < (version == 30 ? 4 : 3); ++h) {
                double hmin[3], hmax[3];
                hull_size(version, h, hmin, hmax);
                for (double a : {-70.0, -48.0, -20.0, 10.0, 25.0, 60.0}) {
                    double reach = std::min(a + hmax[0], 64.0);
                    if (reach < -64) continue;  // the box misses the ramp
                    double rest = (reach + 64) / 4 - hmin[2];
                    for (double c : {0.0, 20.0, -31.0}) {
                        double above[3], below[3];
                        ramp_to_world(dir, a, c, rest + 0.5, above);
                        ramp_to_world(dir, a, c, rest - 0.5, below);
                        EXPECT_EQ(point_contents(out.file, 0, h, above), CONTENTS_EMPTY)
                            << "hull " << h << " a " << a << " c " << c;
                        EXPECT_EQ(point_contents(out.file, 0, h, below), CONTENTS_SOLID)
                            << "hull " << h << " a " << a << " c " << c;
                    }
                }
                // Beside the ramp the floor holds, beyond the box's reach sideways.
                double beside[3];
                ramp_to_world(dir, 0, 32 - hmin[1] + 0.5, -hmin[2] + 0.5, beside);
                EXPECT_EQ(point_contents(out.file, 0, h, beside), CONTENTS_EMPTY) << "hull " << h;
            }
        }
    }
}

// The slope is one non-axial node plane; its faces cover it exactly, take the
// ramp's top texture projected along z, carry lightmaps of the extents their
// texture coordinates give, and the ramp's open sides are triangles.
TEST(MkmapRamp, FacesTexturesAndLightmapsOnTheSlope) {
    MapDesc d;
    const CompileOutput& out = standard(standard_text("rooms"), &d);
    const BspFile& b = out.file;
    const double len = std::sqrt(17.0);
    double top = 0, sides[2] = {0, 0}, under = 0;
    int sloped_nodes = 0;
    for (const auto& n : b.nodes) {
        const FPlane& pl = b.planes[n.plane];
        if (pl.type < 3) continue;
        ++sloped_nodes;
        EXPECT_EQ(pl.type, 5);
        EXPECT_NEAR(pl.normal[0], -1 / len, 1e-6);
        EXPECT_EQ(pl.normal[1], 0);
        EXPECT_NEAR(pl.normal[2], 4 / len, 1e-6);
        EXPECT_NEAR(pl.dist, 400 / len, 1e-4);
        EXPECT_EQ(n.children[1], -1) << "below the slope is solid";
    }
    EXPECT_GT(sloped_nodes, 0);
    for (int fi = 0; fi < b.models[0].numfaces; ++fi) {
        const FFace& f = b.faces[fi];
        const FPlane& pl = b.planes[f.plane];
        double c[3];
        double area = face_area(b, f, c);
        if (pl.type >= 3) {
            top += area;
            const FTexinfo& ti = b.texinfo[f.texinfo];
            EXPECT_EQ(f.side, 0);
            EXPECT_FLOAT_EQ(ti.vecs[0][0], 1);
            EXPECT_FLOAT_EQ(ti.vecs[1][1], -1);
            EXPECT_EQ(ti.vecs[0][2], 0);
            EXPECT_EQ(ti.vecs[1][2], 0);
            // Lightmap extents from the texture coordinates of the corners.
            double smin = 1e9, smax = -1e9, tmin = 1e9, tmax = -1e9;
            for (const auto& p : face_points(b, f)) {
                double s = p[0] * ti.vecs[0][0] + p[1] * ti.vecs[0][1] + p[2] * ti.vecs[0][2] + ti.vecs[0][3];
                double t = p[0] * ti.vecs[1][0] + p[1] * ti.vecs[1][1] + p[2] * ti.vecs[1][2] + ti.vecs[1][3];
                smin = std::min(smin, s), smax = std::max(smax, s), tmin = std::min(tmin, t), tmax = std::max(tmax, t);
            }
            int ns = (int)(std::ceil(smax / 16) - std::floor(smin / 16)) + 1;
            int nt = (int)(std::ceil(tmax / 16) - std::floor(tmin / 16)) + 1;
            int styles = 0;
            while (styles < 4 && f.styles[styles] != 255) ++styles;
            ASSERT_GE(styles, 1);
            ASSERT_GE(f.lightofs, 0);
            EXPECT_LE((size_t)f.lightofs + (size_t)ns * nt * styles, b.lightdata.size());
            EXPECT_GT(face_max_light(b, fi), 8) << "the slope is lit above the ambient level";
            int32_t at;
            std::memcpy(&at, &b.textures[4 + 4 * ti.miptex], 4);
            EXPECT_STREQ((const char*)&b.textures[at], "ramp1");
        } else if (pl.type == 1 && std::fabs(std::fabs(pl.dist) - 32) < 1e-6 && c[0] > -400 && c[0] < -272 &&
                   c[2] < 32) {
            sides[pl.dist > 0 ? 1 : 0] += area;
        } else if (pl.type == 2 && pl.dist == 0 && c[0] > -400 && c[0] < -272 && std::fabs(c[1]) < 32) {
            under += area;
        }
    }
    EXPECT_NEAR(top, 128 * 64 * len / 4, 0.5);
    EXPECT_NEAR(sides[0], 128 * 32 / 2, 0.5);
    EXPECT_NEAR(sides[1], 128 * 32 / 2, 0.5);
    EXPECT_EQ(under, 0) << "no floor is left under the ramp";
    // The slope stands 25 high at x -300.
    EXPECT_EQ(contents_at(b, 0, -300, 0, 20), CONTENTS_SOLID);
    EXPECT_EQ(contents_at(b, 0, -300, 0, 26), CONTENTS_EMPTY);
}

// The checker looks at sloped planes too: a moved slope shows in the
// contents check, a type that names the wrong axis in the structure check.
TEST(MkmapRamp, CheckerCatchesBrokenSlopes) {
    MapDesc d;
    CompileOutput out = compile_or_die(ramp_room(29, "+x"), &d);
    ASSERT_TRUE(check_bsp(out.bsp).empty());
    ASSERT_TRUE(check_contents(out.file, d).empty());
    // One slope plane for hull 0 and one for each box hull, each moved in turn.
    int sloped = -1, count = 0;
    for (size_t i = 0; i < out.file.planes.size(); ++i) {
        if (out.file.planes[i].type < 3) continue;
        sloped = (int)i;
        ++count;
        BspFile moved = out.file;
        moved.planes[i].dist += 3;
        EXPECT_FALSE(check_contents(moved, d).empty()) << "plane " << i;
    }
    EXPECT_EQ(count, 3);
    BspFile typed = out.file;
    typed.planes[sloped].type = 3;  // names x, the normal is nearest to z
    bool found = false;
    for (const auto& p : check_bsp(write_bsp(typed))) found |= p.find("type does not match its normal") != std::string::npos;
    EXPECT_TRUE(found);
    typed.planes[sloped].type = 6;
    found = false;
    for (const auto& p : check_bsp(write_bsp(typed))) found |= p.find("type 6 is out of range") != std::string::npos;
    EXPECT_TRUE(found);
}

// Ramps of every direction and size, one per quarter of a room, among random
// boxes of every contents: the grown ramps of the big hulls overlap each
// other and the boxes, and every hull still agrees with the description on a
// grid and right by each slope (the contents check probes both sides).
TEST(MkmapRamp, RandomRampsAmongBoxesStayConsistent) {
    static const char* dirs[] = {"+x", "-x", "+y", "-y"};
    static const char* contents[] = {"solid", "water", "lava", "sky"};
    uint32_t seed = 7;
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 8) % (uint32_t)n);
    };
    for (int round = 0; round < 8; ++round) {
        const int version = round % 2 ? 30 : 29;
        std::string text = "version " + std::to_string(version) + "\nvis none\nworldspawn {\n";
        text += "  room -256 -256 0 256 256 256 16 wall1\n";
        for (int q = 0; q < 4; ++q) {
            int w = 24 + rnd(200), d = 24 + rnd(200), h = 8 + rnd(80), z = rnd(80);
            int x = (q & 1 ? 4 : -252) + rnd(248 - w), y = (q & 2 ? 4 : -252) + rnd(248 - d);
            text += "  box " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " " +
                    std::to_string(x + w) + " " + std::to_string(y + d) + " " + std::to_string(z + h) + " r" +
                    std::to_string(q) + " slope " + dirs[rnd(4)] + "\n";
        }
        for (int i = 0; i < 10; ++i) {
            int w = 8 + rnd(120), d = 8 + rnd(120), h = 4 + rnd(100);
            int x = rnd(512 - w) - 256, y = rnd(512 - d) - 256, z = rnd(256 - h);
            const char* c = contents[rnd(4)];
            text += "  box " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " " +
                    std::to_string(x + w) + " " + std::to_string(y + d) + " " + std::to_string(z + h) + " " +
                    (c[0] == 's' ? (c[1] == 'o' ? "b" : "sky1") : "*l") + " contents " + c + "\n";
        }
        text += "}\ninfo_player_start { origin -250 -250 250 }\nlight { origin 10 10 250 }\n";
        SCOPED_TRACE(text);
        MapDesc d;
        CompileOutput out = compile_or_die(text, &d);
        auto problems = check_bsp(out.bsp);
        EXPECT_TRUE(problems.empty()) << problems[0];
        auto wrong = check_contents(out.file, d);
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first: " << wrong[0];
        int bad = 0;
        for (double x = -260.3; x < 260; x += 11.3)
            for (double y = -260.3; y < 260; y += 11.3)
                for (double z = -4.3; z < 260; z += 7.9)
                    for (int h = 0; h < (version == 30 ? 4 : 3); ++h) {
                        double p[3] = {x, y, z};
                        int want = expected_contents(d, h, p);
                        if (want && point_contents(out.file, 0, h, p) != want && ++bad < 4)
                            ADD_FAILURE() << "hull " << h << " at " << x << " " << y << " " << z;
                    }
        EXPECT_EQ(bad, 0);
    }
}

// Two ramps rising away from a narrow gap between them: a hull box in the gap
// rests on whichever slope reaches higher under it, so the clip hulls must
// keep both planes where the grown ramps overlap.
TEST(MkmapRamp, FacingRampsBothHoldInTheGap) {
    for (int version : {29, 30}) {
        SCOPED_TRACE(version);
        std::string text = "version " + std::to_string(version) +
                           "\nworldspawn {\n room -256 -256 0 256 256 256 16 wall1\n"
                           " box -72 -32 0 -8 32 40 r1 slope -x\n box 8 -32 0 72 32 40 r2 slope +x\n}\n"
                           "info_player_start { origin -200 -200 40 }\n";
        MapDesc d;
        CompileOutput out = compile_or_die(text, &d);
        EXPECT_TRUE(check_contents(out.file, d).empty());
        int checked = 0, bad = 0;
        for (int h = 0; h < (version == 30 ? 4 : 3); ++h)
            for (double x = -40.25; x < 40; x += 1.5)
                for (double z = 0.15; z < 120; z += 0.7) {
                    double p[3] = {x, 3.3, z};
                    int want = expected_contents(d, h, p);
                    if (!want) continue;
                    ++checked;
                    if (point_contents(out.file, 0, h, p) != want && ++bad < 4)
                        ADD_FAILURE() << "hull " << h << " at " << x << " " << z;
                }
        EXPECT_GT(checked, 5000);
        EXPECT_EQ(bad, 0);
    }
}
