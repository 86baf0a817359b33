// The axial partition tree: every leaf is a box, every split plane a face
// plane of some input box. A leaf a ramp's top plane passes through keeps
// that plane (and any further ramps') for the file's tree to split it by.
#include "mkmap/mm_internal.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>

namespace mkmap {

namespace {

// Divides space into boxes with axis-aligned planes and answers questions about the result.
// build_tree wraps six planes around the tree that Builder makes by recursion. tree_portals finds
// the openings between touching leaves, tree_fill_outside floods through them from the seeds and
// turns unreached space solid, and tree_prune then merges leaves that have become alike. A child
// is a node index or a leaf coded by enc_leaf, and child 0 is the side at or above the plane.
// Pruning renumbers nodes and leaves, so portals fit only the tree they were made from.
const double kInf = 1e9;

// Decides which contents win where boxes overlap. Anything not listed gets 0 and so never replaces
// the empty default.
int priority(int contents) {
    switch (contents) {
    case CONTENTS_SOLID: return 5;
    case CONTENTS_SKY: return 4;
    case CONTENTS_LAVA: return 3;
    case CONTENTS_SLIME: return 2;
    case CONTENTS_WATER: return 1;
    default: return 0;
    }
}

struct Builder {
    const std::vector<SBox>& boxes;
    Tree& t;

    // build calls this when no listed box has a face strictly inside the region, so the bounds of
    // a listed box with any volume cover the leaf whole. That is why no overlap test is needed
    // here.
    int make_leaf(const Bounds& region, const std::vector<int>& idx) {
        TLeaf l;
        l.contents = CONTENTS_EMPTY;
        l.owner = -1;
        l.region = region;
        l.parent = -1;
        l.outside = false;
        int best = 0;
        int ramp = -1;
        for (int i : idx) {
            if (boxes[i].sloped) {
                if (ramp < 0) ramp = i;
                continue;
            }
            int p = priority(boxes[i].contents);
            // With equal priority the earlier box keeps the leaf, because the test is strict and
            // build preserves the input order of idx.
            if (p > best) {
                best = p;
                l.contents = boxes[i].contents;
                l.owner = boxes[i].owner;
            }
        }
        // Under a solid box a ramp changes nothing, so it is skipped. Over water, lava or sky it
        // still counts.
        if (ramp >= 0 && priority(CONTENTS_SOLID) > best) {
            // Every ramp over the leaf: one wholly above the leaf fills it, one
            // wholly below it is left out, the others cut it.
            for (int i : idx) {
                const SBox& r = boxes[i];
                if (!r.sloped) continue;
                double lo = 1e30, hi = -1e30;
                // The three bits of c pick the low or high bound on each axis, which gives the
                // eight corners; lo and hi are their extreme distances from the ramp's plane.
                for (int c = 0; c < 8; ++c) {
                    double q = -r.sd;
                    for (int k = 0; k < 3; ++k) q += r.sn[k] * (c >> k & 1 ? region.mx[k] : region.mn[k]);
                    lo = std::min(lo, q), hi = std::max(hi, q);
                }
                // No corner lies above the slope, so the leaf is all ramp. Slopes stored by
                // earlier ramps are dropped, since they no longer divide anything.
                if (hi <= 0) {
                    l.contents = r.contents;
                    l.owner = r.owner;
                    l.sloped = false;
                    l.more_slopes.clear();
                    break;
                }
                if (lo >= 0) continue;
                // The first cutting ramp goes into the leaf's own plane fields and later ones into
                // more_slopes. The contents stay those of the space above the ramp.
                if (!l.sloped) {
                    l.sloped = true;
                    for (int k = 0; k < 3; ++k) l.sn[k] = r.sn[k];
                    l.sd = r.sd;
                    l.slope_owner = r.owner;
                } else {
                    l.more_slopes.push_back({r.sn[0], r.sn[1], r.sn[2], r.sd});
                }
            }
        }
        t.leaves.push_back(l);
        return enc_leaf((int)t.leaves.size() - 1);
    }

    // Returns a child code, not always a node index. idx is used up by the call. The recursion
    // ends because each split lies strictly inside the region and the boxes have a limited number
    // of faces.
    int build(const Bounds& region, std::vector<int>& idx) {
        const size_t n = idx.size();
        int best_axis = -1;
        double best_c = 0, best_cost = 0;
        std::vector<double> mins(n), maxs(n);
        for (int a = 0; a < 3; ++a) {
            for (size_t i = 0; i < n; ++i) {
                mins[i] = boxes[idx[i]].b.mn[a];
                maxs[i] = boxes[idx[i]].b.mx[a];
            }
            std::sort(mins.begin(), mins.end());
            std::sort(maxs.begin(), maxs.end());
            auto consider = [&](double c) {
                // A face on the region's border would give a child of no thickness and a split
                // that never ends.
                if (!(c > region.mn[a] && c < region.mx[a])) return;
                // back counts boxes starting below c, below those ending at or under it, and front
                // those ending above it. back - below is then the number cut. For 0-4, 2-6 and 6-8
                // with c = 4: back 2, below 1, front 2 and one box cut, a cost of 4 before the
                // small axis term.
                double back = (double)(std::lower_bound(mins.begin(), mins.end(), c) - mins.begin());
                double below = (double)(std::upper_bound(maxs.begin(), maxs.end(), c) - maxs.begin());
                double front = (double)n - below;
                double span = back - below;
                // Few cut boxes first, then balance, then the longer axis.
                double cost = span * 4 + std::fabs(front - back) -
                              1e-6 * (region.mx[a] - region.mn[a]);
                if (best_axis < 0 || cost < best_cost) {
                    best_axis = a;
                    best_c = c;
                    best_cost = cost;
                }
            };
            for (size_t i = 0; i < n; ++i) {
                // The lists are sorted, so comparing with the previous entry skips repeated faces.
                if (i == 0 || mins[i] != mins[i - 1]) consider(mins[i]);
                if (i == 0 || maxs[i] != maxs[i - 1]) consider(maxs[i]);
            }
        }
        if (best_axis < 0) return make_leaf(region, idx);

        std::vector<int> front, back;
        for (int i : idx) {
            // A box that crosses the plane goes to both sides; one that only touches it goes to
            // one, as the tests are strict.
            if (boxes[i].b.mx[best_axis] > best_c) front.push_back(i);
            if (boxes[i].b.mn[best_axis] < best_c) back.push_back(i);
        }
        // Frees the list before going deeper, so a deep tree does not hold one for every level.
        idx.clear();
        idx.shrink_to_fit();
        // The node takes its place before its children are built, so parents come before children
        // in the array.
        int node = (int)t.nodes.size();
        t.nodes.push_back(TNode{best_axis, best_c, {0, 0}, region, -1});
        Bounds rf = region, rb = region;
        rf.mn[best_axis] = best_c;
        rb.mx[best_axis] = best_c;
        int cf = build(rf, front);
        int cb = build(rb, back);
        // The node is looked up again by index because the recursion may have moved the array
        // while adding nodes.
        t.nodes[node].child[0] = cf;
        t.nodes[node].child[1] = cb;
        return node;
    }
};

// The outside leaf hangs under several nodes and so has no single parent; it keeps -1. The root
// keeps -1 too, which ends the climb in tree_portal_node.
void set_parents(Tree& t) {
    for (auto& n : t.nodes) n.parent = -1;
    for (auto& l : t.leaves) l.parent = -1;
    for (int i = 0; i < (int)t.nodes.size(); ++i)
        for (int c : t.nodes[i].child) {
            if (is_leaf(c)) {
                if (!t.leaves[leaf_of(c)].outside) t.leaves[leaf_of(c)].parent = i;
            } else {
                t.nodes[c].parent = i;
            }
        }
}

}  // namespace

Tree build_tree(const std::vector<SBox>& boxes, int outside_contents) {
    Tree t;
    Bounds bb;
    for (int k = 0; k < 3; ++k) bb.mn[k] = kInf, bb.mx[k] = -kInf;
    for (const auto& b : boxes)
        for (int k = 0; k < 3; ++k) {
            bb.mn[k] = std::min(bb.mn[k], b.b.mn[k]);
            bb.mx[k] = std::max(bb.mx[k], b.b.mx[k]);
        }
    t.bounds = bb;
    // The outside leaf and the six planes of the bounding box around the rest.
    TLeaf out;
    out.contents = outside_contents;
    out.owner = -1;
    for (int k = 0; k < 3; ++k) out.region.mn[k] = -kInf, out.region.mx[k] = kInf;
    out.parent = -1;
    out.outside = true;
    t.leaves.push_back(out);
    t.outside_leaf = 0;
    int wrap_first = 0;
    for (int k = 0; k < 3; ++k) {
        int hi = (int)t.nodes.size();
        // Each axis adds two nodes: at or above the maximum is outside, then below the minimum is
        // outside, and the rest passes on to the next pair. Both sides share leaf 0.
        t.nodes.push_back(TNode{k, bb.mx[k], {enc_leaf(0), hi + 1}, bb, -1});
        t.nodes.push_back(TNode{k, bb.mn[k], {hi + 2, enc_leaf(0)}, bb, -1});
    }
    std::vector<int> idx(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) idx[i] = (int)i;
    Builder b{boxes, t};
    int inner = b.build(bb, idx);
    // The last wrapping node points at index 6 until now. That has to be replaced, because the
    // inner tree may be a single leaf, whose code is no node index.
    t.nodes[5].child[0] = inner;
    t.root = wrap_first;
    set_parents(t);
    return t;
}

// A point exactly on a plane goes to child 0, so a point on the upper face of the bounds counts as
// outside and one on the lower face as inside.
int tree_find_leaf(const Tree& t, const double p[3]) {
    int c = t.root;
    while (!is_leaf(c)) {
        const TNode& n = t.nodes[c];
        c = n.child[p[n.axis] >= n.dist ? 0 : 1];
    }
    return leaf_of(c);
}

// For each side of each leaf, walks down from the root to the leaves touching that side. Without
// with_solid_pairs both leaves must be passable; with it, only pairs of two solid leaves are left
// out.
std::vector<Portal> tree_portals(const Tree& t, bool with_solid_pairs) {
    std::vector<Portal> out;
    std::vector<int> stack;
    for (int L = 0; L < (int)t.leaves.size(); ++L) {
        const TLeaf& leaf = t.leaves[L];
        if (leaf.outside) continue;
        if (!with_solid_pairs && !passable(leaf.contents)) continue;
        for (int d = 0; d < 3; ++d) {
            int u = (d + 1) % 3, v = (d + 2) % 3;
            for (int s = 0; s < 2; ++s) {  // s 0: the + side, 1: the - side
                double q = s == 0 ? leaf.region.mx[d] : leaf.region.mn[d];
                stack.clear();
                stack.push_back(t.root);
                while (!stack.empty()) {
                    int c = stack.back();
                    stack.pop_back();
                    if (!is_leaf(c)) {
                        const TNode& n = t.nodes[c];
                        // On the side's own axis the walk takes the far side of a plane that
                        // coincides with the face, so it arrives at the neighbour and not back in
                        // the leaf.
                        if (n.axis == d) {
                            if (s == 0) stack.push_back(n.child[q >= n.dist ? 0 : 1]);
                            else stack.push_back(n.child[q <= n.dist ? 1 : 0]);
                        } else {
                            // On the other two axes it follows the leaf's extent, into both
                            // children if the plane cuts through it.
                            if (leaf.region.mx[n.axis] <= n.dist) stack.push_back(n.child[1]);
                            else if (leaf.region.mn[n.axis] >= n.dist) stack.push_back(n.child[0]);
                            else {
                                stack.push_back(n.child[0]);
                                stack.push_back(n.child[1]);
                            }
                        }
                        continue;
                    }
                    int M = leaf_of(c);
                    if (M == L) continue;
                    const TLeaf& m = t.leaves[M];
                    // Inner pairs are recorded once, from the lower leaf. The outside leaf is
                    // never scanned itself, so its portals on minus sides have to be taken here.
                    if (s == 1 && !m.outside) continue;  // found from M's + side
                    if (!with_solid_pairs && !passable(m.contents)) continue;
                    if (leaf.contents == CONTENTS_SOLID && m.contents == CONTENTS_SOLID) continue;
                    Portal p;
                    p.axis = d;
                    p.coord = q;
                    // Index 0 runs along axis u and 1 along v. The outside region is unbounded, so
                    // against it the opening is the leaf's full side.
                    p.lo[0] = std::max(leaf.region.mn[u], m.region.mn[u]);
                    p.hi[0] = std::min(leaf.region.mx[u], m.region.mx[u]);
                    p.lo[1] = std::max(leaf.region.mn[v], m.region.mn[v]);
                    p.hi[1] = std::min(leaf.region.mx[v], m.region.mx[v]);
                    // Leaves that meet only along an edge or at a corner share no area and get no
                    // portal.
                    if (!(p.lo[0] < p.hi[0] && p.lo[1] < p.hi[1])) continue;
                    // leaf[0] is always on the low side of the plane and leaf[1] on the high side.
                    if (s == 0) p.leaf[0] = L, p.leaf[1] = M;
                    else p.leaf[0] = M, p.leaf[1] = L;
                    out.push_back(p);
                }
            }
        }
    }
    return out;
}

// Returns false on a leak and then leaves the tree unchanged. If no seed lies in passable space it
// returns true, also without a change, and only reached_count, then 0, tells this apart from a
// sealed map.
bool tree_fill_outside(Tree& t, const std::vector<std::array<double, 3>>& seeds, int* reached_count) {
    std::vector<Portal> portals = tree_portals(t, false);
    std::vector<std::vector<int>> adj(t.leaves.size());
    for (const auto& p : portals) {
        adj[p.leaf[0]].push_back(p.leaf[1]);
        adj[p.leaf[1]].push_back(p.leaf[0]);
    }
    std::vector<char> reached(t.leaves.size(), 0);
    std::deque<int> q;
    for (const auto& s : seeds) {
        int l = tree_find_leaf(t, s.data());
        // Seeds in solid space are ignored, and several in one leaf count once.
        if (passable(t.leaves[l].contents) && !reached[l]) {
            reached[l] = 1;
            q.push_back(l);
        }
    }
    int count = 0;
    bool leak = false;
    while (!q.empty()) {
        int l = q.front();
        q.pop_front();
        ++count;
        if (t.leaves[l].outside) leak = true;
        for (int m : adj[l])
            if (!reached[m]) {
                reached[m] = 1;
                q.push_back(m);
            }
    }
    // A reached leaf on the bounding box: open to the outside.
    for (size_t l = 0; l < t.leaves.size() && !leak; ++l) {
        if (!reached[l] || t.leaves[l].outside) continue;
        for (int k = 0; k < 3; ++k)
            if (t.leaves[l].region.mn[k] <= t.bounds.mn[k] || t.leaves[l].region.mx[k] >= t.bounds.mx[k]) leak = true;
    }
    if (reached_count) *reached_count = count;
    if (leak || count == 0) return !leak;
    for (size_t l = 0; l < t.leaves.size(); ++l)
        if (!reached[l] && !t.leaves[l].outside && passable(t.leaves[l].contents)) {
            t.leaves[l].contents = CONTENTS_SOLID;
            t.leaves[l].owner = -1;
        }
    return true;
}

// Works from the bottom up, so a merged leaf can merge again with its neighbour one level higher.
// The input tree is not changed.
Tree tree_prune(const Tree& t) {
    Tree o;
    o.bounds = t.bounds;
    o.leaves.push_back(t.leaves[t.outside_leaf]);
    o.outside_leaf = 0;
    std::function<int(int)> copy = [&](int c) -> int {
        if (is_leaf(c)) {
            const TLeaf& l = t.leaves[leaf_of(c)];
            // All links to the outside must lead to the one leaf 0, which was copied first.
            if (l.outside) return enc_leaf(0);
            o.leaves.push_back(l);
            return enc_leaf((int)o.leaves.size() - 1);
        }
        const TNode n = t.nodes[c];
        int idx = (int)o.nodes.size();
        o.nodes.push_back(n);
        int a = copy(n.child[0]);
        int b = copy(n.child[1]);
        if (is_leaf(a) && is_leaf(b) && leaf_of(a) != 0 && leaf_of(b) != 0) {
            const TLeaf& la = o.leaves[leaf_of(a)];
            const TLeaf& lb = o.leaves[leaf_of(b)];
            // The last test makes sure that no node was kept below this one. The two leaves are
            // then the last in the list and can be popped together with the node.
            if (la.contents == lb.contents && la.owner == lb.owner && !la.sloped && !lb.sloped &&
                idx == (int)o.nodes.size() - 1) {
                // Copied before the pops, because la refers to an element they remove.
                TLeaf merged = la;
                merged.region = n.region;
                o.leaves.pop_back();
                o.leaves.pop_back();
                o.leaves.push_back(merged);
                o.nodes.pop_back();
                return enc_leaf((int)o.leaves.size() - 1);
            }
        }
        o.nodes[idx].child[0] = a;
        o.nodes[idx].child[1] = b;
        return idx;
    };
    o.root = copy(t.root);
    // The copied parent numbers still belong to the old tree.
    set_parents(o);
    return o;
}

// Follows the segment from a to b, cutting it at each plane it crosses. The far part waits on the
// stack while the near part goes down, so leaves are visited in order along the segment.
bool tree_segment_blocked(const Tree& t, const double a[3], const double b[3]) {
    struct Seg {
        int c;
        double p[3], q[3];
    };
    Seg stack[1024];
    int sp = 0;
    stack[sp++] = Seg{t.root, {a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
    while (sp > 0) {
        Seg s = stack[--sp];
        while (!is_leaf(s.c)) {
            const TNode& n = t.nodes[s.c];
            double t1 = s.p[n.axis] - n.dist, t2 = s.q[n.axis] - n.dist;
            if (t1 >= 0 && t2 >= 0) {
                s.c = n.child[0];
                continue;
            }
            if (t1 < 0 && t2 < 0) {
                s.c = n.child[1];
                continue;
            }
            // The ends lie on different sides here, so the divisor is not zero: distances 3 and -1
            // give 0.75.
            double f = t1 / (t1 - t2);
            double mid[3];
            for (int k = 0; k < 3; ++k) mid[k] = s.p[k] + f * (s.q[k] - s.p[k]);
            // Puts the cut exactly on the plane, free of rounding.
            mid[n.axis] = n.dist;
            int side = t1 < 0 ? 1 : 0;
            if (sp < 1023) {
                Seg far{n.child[1 - side], {mid[0], mid[1], mid[2]}, {s.q[0], s.q[1], s.q[2]}};
                stack[sp++] = far;
            }
            s.c = n.child[side];
            for (int k = 0; k < 3; ++k) s.q[k] = mid[k];
        }
        const TLeaf& l = t.leaves[leaf_of(s.c)];
        if (l.contents == CONTENTS_SOLID || l.contents == CONTENTS_SKY) return true;
        // Distance to a plane changes evenly along a segment, so testing the two ends is enough.
        // The margin lets a segment graze the slope.
        if (l.sloped && std::min(slope_side(l, s.p), slope_side(l, s.q)) < -0.01) return true;
    }
    return false;
}

// Climbs from the leaf whose own side made the portal, or from the inner one if the other is
// outside. Comparing for equality works because region borders are copied unchanged from the split
// distances. Returns -1 if no node above the leaf has that plane.
int tree_portal_node(const Tree& t, const Portal& p) {
    int l = t.leaves[p.leaf[0]].outside ? p.leaf[1] : p.leaf[0];
    int n = t.leaves[l].parent;
    while (n >= 0) {
        if (t.nodes[n].axis == p.axis && t.nodes[n].dist == p.coord) return n;
        n = t.nodes[n].parent;
    }
    return -1;
}

}  // namespace mkmap
