// Leaf-to-leaf visibility by portal flow: a leaf sees another when a straight
// line can pass through the chain of portals between them. Every test only
// drops leaves that no line can reach, so the result never hides a visible
// leaf; when a source portal runs over the work budget it keeps the coarse
// front-side flood instead.
#include "mkmap/mm_internal.h"

#include <cmath>
#include <algorithm>
#include <deque>

namespace mkmap {

namespace {

const double kEps = 0.01;

struct V3 {
    double x[3];
};

// A convex polygon; every clip adds at most one point, and a clip that would
// overflow is skipped (keeping more is always safe).
struct Winding {
    static const int kMax = 20;
    int n = 0;
    V3 p[kMax];
    bool empty() const { return n == 0; }
    const V3* begin() const { return p; }
    const V3* end() const { return p + n; }
    size_t size() const { return (size_t)n; }
    const V3& operator[](size_t i) const { return p[i]; }
    void clear() { n = 0; }
};

struct Plane {
    double n[3];
    double d;
    double side(const V3& p) const { return n[0] * p.x[0] + n[1] * p.x[1] + n[2] * p.x[2] - d; }
};

struct DPortal {
    int from, to;
    Plane plane;  // normal into `to`
    Winding w;
};

typedef std::vector<uint64_t> Bits;

inline bool bit(const Bits& b, int i) { return (b[i >> 6] >> (i & 63)) & 1; }
inline void setbit(Bits& b, int i) { b[i >> 6] |= 1ull << (i & 63); }

Winding clip(const Winding& w, const Plane& p) {
    if (w.n + 1 > Winding::kMax) return w;
    Winding out;
    const size_t n = w.size();
    for (size_t i = 0; i < n; ++i) {
        const V3& a = w[i];
        const V3& b = w[(i + 1) % n];
        double da = p.side(a), db = p.side(b);
        if (da >= -kEps) out.p[out.n++] = a;
        if ((da >= -kEps) != (db >= -kEps)) {
            double f = (da + kEps) / (da - db);
            V3 m;
            for (int k = 0; k < 3; ++k) m.x[k] = a.x[k] + f * (b.x[k] - a.x[k]);
            out.p[out.n++] = m;
        }
    }
    if (out.n < 3) out.clear();
    return out;
}

bool any_front(const Winding& w, const Plane& p) {
    for (const auto& v : w)
        if (p.side(v) > kEps) return true;
    return false;
}

// The planes that bound the lines passing from `src` through `pass`: every
// plane through an edge of one winding and a vertex of the other that has
// `src` behind it and `pass` in front. A target beyond `pass` can only be seen
// where it lies in front of all of them.
void separators(const Winding& edges_of, const Winding& verts_of, const Winding& src, const Winding& pass,
                std::vector<Plane>& out) {
    const size_t ne = edges_of.size();
    for (size_t i = 0; i < ne; ++i) {
        const V3& a = edges_of[i];
        const V3& b = edges_of[(i + 1) % ne];
        double e[3] = {b.x[0] - a.x[0], b.x[1] - a.x[1], b.x[2] - a.x[2]};
        for (const auto& c : verts_of) {
            double w[3] = {c.x[0] - a.x[0], c.x[1] - a.x[1], c.x[2] - a.x[2]};
            Plane p;
            p.n[0] = e[1] * w[2] - e[2] * w[1];
            p.n[1] = e[2] * w[0] - e[0] * w[2];
            p.n[2] = e[0] * w[1] - e[1] * w[0];
            double len = std::sqrt(p.n[0] * p.n[0] + p.n[1] * p.n[1] + p.n[2] * p.n[2]);
            if (len < 1e-6) continue;
            for (double& k : p.n) k /= len;
            p.d = p.n[0] * a.x[0] + p.n[1] * a.x[1] + p.n[2] * a.x[2];
            bool front = false, back = false;
            for (const auto& v : src) {
                double s = p.side(v);
                if (s > kEps) front = true;
                if (s < -kEps) back = true;
            }
            if (front && back) continue;
            if (front) {
                for (double& k : p.n) k = -k;
                p.d = -p.d;
            } else if (!back) {
                continue;  // the source lies in the plane
            }
            bool ok = true, strictly = false;
            for (const auto& v : pass) {
                double s = p.side(v);
                if (s < -kEps) ok = false;
                if (s > kEps) strictly = true;
            }
            if (ok && strictly) out.push_back(p);
        }
    }
}

struct Flow {
    const std::vector<DPortal>& dp;
    const std::vector<std::vector<int>>& out;
    const std::vector<Bits>& mightsee;  // a portal's final row once it is done
    size_t words;
    std::deque<Bits> depth_bits;  // references stay valid as it grows
    const DPortal* src = nullptr;
    Bits vis;
    std::vector<char> onstack;
    long long work = 0, budget = 0;
    bool over = false;

    void run(int leaf, const Winding* pass, const Bits& might, size_t depth) {
        if (depth_bits.size() <= depth) depth_bits.resize(depth + 1, Bits(words));
        std::vector<Plane> seps;
        if (pass) {
            separators(src->w, *pass, src->w, *pass, seps);
            separators(*pass, src->w, src->w, *pass, seps);
        }
        for (int qi : out[leaf]) {
            if (over) return;
            const DPortal& q = dp[qi];
            if (onstack[q.to]) continue;
            if (!bit(might, q.to)) continue;
            Bits& next = depth_bits[depth];
            bool more = false;
            const Bits& qm = mightsee[qi];
            for (size_t k = 0; k < words; ++k) {
                next[k] = might[k] & qm[k];
                if (next[k] & ~vis[k]) more = true;
            }
            setbit(next, q.to);
            if (!more && bit(vis, q.to)) continue;
            if (++work > budget) {
                over = true;
                return;
            }
            Winding w = clip(q.w, src->plane);
            if (w.empty() || !any_front(w, src->plane)) continue;
            for (size_t k = 0; k < seps.size() && !w.empty(); ++k) w = clip(w, seps[k]);
            if (w.empty()) continue;
            setbit(vis, q.to);
            onstack[q.to] = 1;
            run(q.to, &w, next, depth + 1);
            onstack[q.to] = 0;
        }
    }
};

}  // namespace

std::vector<std::vector<uint8_t>> compute_vis(const Tree& world, const std::vector<Portal>& portals,
                                              const std::vector<int>& visible_index, int numvis,
                                              long long budget, int* fallbacks) {
    const int nl = (int)world.leaves.size();
    const size_t words = (size_t)(nl + 63) / 64;
    std::vector<DPortal> dp;
    std::vector<std::vector<int>> out(nl);
    std::vector<std::vector<int>> neighbours(nl);
    for (const auto& p : portals) {
        const TLeaf& a = world.leaves[p.leaf[0]];
        const TLeaf& b = world.leaves[p.leaf[1]];
        if (a.outside || b.outside) continue;
        neighbours[p.leaf[0]].push_back(p.leaf[1]);
        neighbours[p.leaf[1]].push_back(p.leaf[0]);
        if (!passable(a.contents) || !passable(b.contents)) continue;
        int u = (p.axis + 1) % 3, v = (p.axis + 2) % 3;
        Winding w;
        w.n = 4;
        double cs[4][2] = {{p.lo[0], p.lo[1]}, {p.hi[0], p.lo[1]}, {p.hi[0], p.hi[1]}, {p.lo[0], p.hi[1]}};
        for (int i = 0; i < 4; ++i) {
            w.p[i].x[p.axis] = p.coord;
            w.p[i].x[u] = cs[i][0];
            w.p[i].x[v] = cs[i][1];
        }
        for (int dir = 0; dir < 2; ++dir) {
            DPortal d;
            d.from = p.leaf[dir];
            d.to = p.leaf[1 - dir];
            d.plane.n[0] = d.plane.n[1] = d.plane.n[2] = 0;
            d.plane.n[p.axis] = dir == 0 ? 1 : -1;
            d.plane.d = dir == 0 ? p.coord : -p.coord;
            d.w = w;
            out[d.from].push_back((int)dp.size());
            dp.push_back(d);
        }
    }

    // Coarse flood: through portals that lie partly in front of the source
    // and that do not face wholly away from it.
    std::vector<Bits> mightsee(dp.size(), Bits(words));
    for (size_t si = 0; si < dp.size(); ++si) {
        const DPortal& s = dp[si];
        Bits& m = mightsee[si];
        std::deque<int> q;
        setbit(m, s.to);
        q.push_back(s.to);
        while (!q.empty()) {
            int l = q.front();
            q.pop_front();
            for (int ti : out[l]) {
                const DPortal& t = dp[ti];
                if (bit(m, t.to)) continue;
                if (!any_front(t.w, s.plane)) continue;
                bool behind = false;
                for (const auto& v : s.w)
                    if (t.plane.side(v) < -kEps) behind = true;
                if (!behind) continue;
                setbit(m, t.to);
                q.push_back(t.to);
            }
        }
    }

    // Portals that might see little go first; a finished portal's row then
    // narrows the flows that pass through it.
    std::vector<int> order(dp.size());
    std::vector<size_t> seen(dp.size(), 0);
    for (size_t i = 0; i < dp.size(); ++i) {
        order[i] = (int)i;
        for (uint64_t w : mightsee[i]) seen[i] += (size_t)__builtin_popcountll(w);
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return seen[a] < seen[b]; });
    std::vector<Bits> leafvis(nl, Bits(words));
    int fell = 0;
    long long total_work = 0;
    for (int si : order) {
        const DPortal& s = dp[si];
        Flow f{dp, out, mightsee, words, {}, nullptr, {}, {}, 0, 0, false};
        f.src = &s;
        f.vis.assign(words, 0);
        f.onstack.assign(nl, 0);
        // Each portal may use a share of what is left of the whole budget.
        f.budget = std::min(budget / 16 + 1, std::max(0LL, budget - total_work));
        setbit(f.vis, s.to);
        f.onstack[s.from] = 1;
        f.onstack[s.to] = 1;
        f.run(s.to, nullptr, mightsee[si], 0);
        total_work += f.work;
        if (f.over) ++fell;
        else mightsee[si] = f.vis;
        Bits& lv = leafvis[s.from];
        for (size_t k = 0; k < words; ++k) lv[k] |= mightsee[si][k];
    }
    for (int l = 0; l < nl; ++l) setbit(leafvis[l], l);
    // Leaves that light cannot pass (sky) see what their neighbours see.
    for (int l = 0; l < nl; ++l) {
        if (visible_index[l] < 0 || passable(world.leaves[l].contents)) continue;
        for (int m : neighbours[l]) {
            if (!passable(world.leaves[m].contents)) continue;
            setbit(leafvis[l], m);
            for (size_t k = 0; k < words; ++k) leafvis[l][k] |= leafvis[m][k];
        }
    }
    // Make it symmetric.
    for (int a = 0; a < nl; ++a)
        for (int b = 0; b < nl; ++b)
            if (bit(leafvis[a], b) && !bit(leafvis[b], a)) setbit(leafvis[b], a);

    std::vector<std::vector<uint8_t>> rows(nl);
    const size_t rowbytes = (size_t)(numvis + 7) / 8;
    for (int l = 0; l < nl; ++l) {
        if (visible_index[l] < 0) continue;
        std::vector<uint8_t> row(rowbytes, 0);
        for (int m = 0; m < nl; ++m) {
            int vi = visible_index[m];
            if (vi >= 0 && bit(leafvis[l], m)) row[vi >> 3] |= (uint8_t)(1 << (vi & 7));
        }
        rows[l] = std::move(row);
    }
    if (fallbacks) *fallbacks = fell;
    return rows;
}

std::vector<uint8_t> compress_row(const std::vector<uint8_t>& row) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < row.size();) {
        if (row[i]) {
            out.push_back(row[i++]);
            continue;
        }
        size_t run = 0;
        while (i < row.size() && row[i] == 0 && run < 255) {
            ++i;
            ++run;
        }
        out.push_back(0);
        out.push_back((uint8_t)run);
    }
    return out;
}

}  // namespace mkmap
