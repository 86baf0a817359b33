// Light samples of one face: point lights with linear fall-off, an angle
// term and a shadow ray through the world's partition tree.
#include "mkmap/mm_internal.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace mkmap {

// Computes the light samples of one face on a grid of 16 texture units. Each grid point is turned
// back into a world position on the face's plane, then every light that faces it, reaches it and
// is not blocked in the world tree adds to the sums of its style. The sums stay in floating point
// until the end, when up to four styles are rounded to bytes.
FaceLightResult light_face(const Tree& world, const std::vector<LightSource>& lights, double ambient,
                           const FaceLightInput& f, const int texmins[2], const int extents[2],
                           std::vector<std::string>* warnings) {
    FaceLightResult r;
    // Both ends of the extent get a sample: an extent of 32 gives three, at 0, 16 and 32.
    r.smax = extents[0] / 16 + 1;
    r.tmax = extents[1] / 16 + 1;
    const int count = r.smax * r.tmax;
    const double* n = f.normal;
    int ks = 0, kt = 0;
    for (int k = 0; k < 3; ++k) {
        // Finds the world axis each texture vector runs along. The position below is complete only
        // if these two axes and f.axis all differ.
        if (f.vecs[0][k] != 0) ks = k;
        if (f.vecs[1][k] != 0) kt = k;
    }
    const int u = (f.axis + 1) % 3;
    auto range = [&](int k, double& lo, double& hi) {
        int i = k == u ? 0 : 1;
        lo = f.lo[i];
        hi = f.hi[i];
        // Pulls samples up to one unit inside the face's edges. The quarter limit keeps narrow
        // ranges in order: 0..2 becomes 0.5..1.5.
        double margin = std::min(1.0, (hi - lo) * 0.25);
        lo += margin;
        hi -= margin;
    };
    double slo, shi, tlo, thi;
    range(ks, slo, shi);
    range(kt, tlo, thi);

    struct Acc {
        std::vector<std::array<double, 3>> rgb;
        std::vector<double> grey;
        bool any = false;
    };
    std::map<int, Acc> acc;
    // Style 0 exists even without lights, and it alone starts from the ambient level.
    acc[0].rgb.assign(count, {ambient, ambient, ambient});
    acc[0].grey.assign(count, ambient);
    for (int j = 0; j < r.tmax; ++j)
        for (int i = 0; i < r.smax; ++i) {
            double s = texmins[0] + 16.0 * i, t = texmins[1] + 16.0 * j;
            double p[3];
            // Inverts s = vec * p + offset: with scale 1 and offset 8, s = 16 gives p = 8, before
            // clamping.
            p[ks] = std::clamp((s - f.vecs[0][3]) / f.vecs[0][ks], slo, shi);
            p[kt] = std::clamp((t - f.vecs[1][3]) / f.vecs[1][kt], tlo, thi);
            // Solves the plane equation for the remaining axis, so the normal's component there
            // must not be zero.
            p[f.axis] = (f.dist - n[ks] * p[ks] - n[kt] * p[kt]) / n[f.axis];
            // Starts the shadow ray off the surface, not on the plane itself.
            double eye[3] = {p[0] + n[0], p[1] + n[1], p[2] + n[2]};
            for (const auto& L : lights) {
                double d[3] = {L.org[0] - p[0], L.org[1] - p[1], L.org[2] - p[2]};
                double along = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
                // Drops lights behind or in the plane, which also keeps len above zero for the
                // division below.
                if (along <= 0) continue;
                double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                // Intensity 300 with wait 1 leaves 100 at distance 200.
                double v = L.intensity - len * L.wait;
                if (v <= 0) continue;
                // With a unit normal, a light straight ahead keeps its full value and a grazing
                // one about half.
                v *= 0.5 + 0.5 * along / len;
                if (tree_segment_blocked(world, eye, L.org)) continue;
                Acc& a = acc[L.style];
                if (a.rgb.empty()) {
                    a.rgb.assign(count, {0, 0, 0});
                    a.grey.assign(count, 0);
                }
                a.any = true;
                int idx = j * r.smax + i;
                for (int k = 0; k < 3; ++k) a.rgb[idx][k] += v * L.colour[k];
                a.grey[idx] += v;
            }
        }
    for (auto& kv : acc) {
        if (kv.first != 0 && !kv.second.any) continue;
        // The map runs in ascending style order, so the highest numbers are dropped: of 0, 1, 3, 5
        // and 9, style 9 goes.
        if (r.styles.size() == 4) {
            if (warnings) warnings->push_back("a face is reached by more than four light styles; style " +
                                              std::to_string(kv.first) + " is left out");
            continue;
        }
        r.styles.push_back(kv.first);
        std::vector<std::array<uint8_t, 3>> rgb(count);
        std::vector<uint8_t> grey(count);
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < 3; ++k)
                rgb[i][k] = (uint8_t)std::clamp(std::lround(kv.second.rgb[i][k]), 0L, 255L);
            grey[i] = (uint8_t)std::clamp(std::lround(kv.second.grey[i]), 0L, 255L);
        }
        r.samples.push_back(std::move(rgb));
        r.grey.push_back(std::move(grey));
    }
    return r;
}

}  // namespace mkmap
