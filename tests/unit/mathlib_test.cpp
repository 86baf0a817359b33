// Vector math.
#include "core/mathlib.h"
#include "support/core_fatal.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

// Checks the vector and angle helpers against hand-worked results, identities such as
// perpendicular axes, and a brute-force corner count. Tests that turn angles into vectors or wrap
// them call Math_Init themselves first, so each can run alone or in any order. Vector results go
// through ExpectVec, which compares each component within a tolerance.
constexpr float kStep = 360.0f / 65536;

void ExpectVec(const vec3_t v, float x, float y, float z, float eps = 1e-5f) {
    EXPECT_NEAR(v[0], x, eps);
    EXPECT_NEAR(v[1], y, eps);
    EXPECT_NEAR(v[2], z, eps);
}

TEST(Mathlib, AngleMod) {
    Math_Init();
    // A step is 360/65536, about 0.0055 degrees. 359.999 is about 65535.8 steps; dropping the
    // fraction gives 65535, or 359.9945, while rounding up would wrap to 0.
    struct { float in, out; } cases[] = {{-90, 270}, {720.5f, 0.5f}, {0, 0}, {360, 0}, {359.999f, 359.9945f},
                                         {-360.0f * 1000, 0}, {1e20f, 0}};
    for (auto c : cases) EXPECT_NEAR(AngleMod(c.in), c.out, kStep) << c.in;
    EXPECT_EQ(AngleMod(std::numeric_limits<float>::quiet_NaN()), 0);
    for (float a = -1000; a < 1000; a += 7.3f) {
        float m = AngleMod(a);
        EXPECT_GE(m, 0);
        EXPECT_LT(m, 360);
    }
}

TEST(Mathlib, AngleVectors) {
    Math_Init();
    vec3_t f, r, u;
    // Angles are pitch, yaw, roll in degrees. Positive yaw turns forward from +x towards +y, and
    // positive pitch tips it down.
    vec3_t yaw90 = {0, 90, 0};
    AngleVectors(yaw90, f, r, u);
    ExpectVec(f, 0, 1, 0);
    ExpectVec(r, 1, 0, 0);
    ExpectVec(u, 0, 0, 1);
    vec3_t pitch90 = {90, 0, 0};
    AngleVectors(pitch90, f, nullptr, nullptr);
    ExpectVec(f, 0, 0, -1);
    vec3_t any = {30, 40, 50};
    vec3_t l, u2;
    AngleVectors(any, f, r, u);
    vec3_t f2;
    AngleVectorsForwardLeftUp(any, f2, l, u2);
    ExpectVec(f2, f[0], f[1], f[2]);
    ExpectVec(l, -r[0], -r[1], -r[2]);
    ExpectVec(u2, u[0], u[1], u[2]);
    EXPECT_NEAR(DotProduct(f, r), 0, 1e-6);
    EXPECT_NEAR(DotProduct(f, u), 0, 1e-6);
    AngleVectorsForwardLeftUp(any, nullptr, nullptr, u2);  // every output optional
}

TEST(Mathlib, VectorNormalize) {
    vec3_t zero = {0, 0, 0};
    EXPECT_EQ(VectorNormalize(zero), 0);
    // A tolerance of 0 demands that the zero vector stay exactly zero, with no NaN from dividing
    // by its length.
    ExpectVec(zero, 0, 0, 0, 0);
    vec3_t v = {3, 4, 0};
    EXPECT_FLOAT_EQ(VectorNormalize(v), 5);
    ExpectVec(v, 0.6f, 0.8f, 0);
}

TEST(Mathlib, BoxOnPlaneSide) {
    plane_t x0 = {{1, 0, 0}, 0, 0, 0, {0, 0}};
    vec3_t mins = {-1, -1, -1}, maxs = {1, 1, 1};
    // The result is a bit mask: 1 for in front, 2 for behind, 3 when the box straddles the plane.
    EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &x0), 3);
    vec3_t fmins = {1, 0, 0}, fmaxs = {2, 1, 1};
    EXPECT_EQ(BoxOnPlaneSide(fmins, fmaxs, &x0), 1);
    vec3_t bmins = {-3, 0, 0}, bmaxs = {-2, 1, 1};
    EXPECT_EQ(BoxOnPlaneSide(bmins, bmaxs, &x0), 2);
    // Every sign combination against a brute-force check of all eight corners.
    for (int bits = 0; bits < 8; bits++) {
        // Each set bit makes that axis of the normal negative, so signbits must equal bits. For
        // bits 3 the normal is (-0.5, -0.6, 0.7); the largest corner product is 0.18, below 0.3,
        // so the answer is 2.
        plane_t p = {{bits & 1 ? -0.5f : 0.5f, bits & 2 ? -0.6f : 0.6f, bits & 4 ? -0.7f : 0.7f}, 0.3f, 3,
                     (unsigned char)bits, {0, 0}};
        vec3_t lo = {-0.2f, 0.1f, -0.4f}, hi = {0.5f, 0.9f, 0.2f};
        bool front = false, back = false;
        for (int c = 0; c < 8; c++) {
            vec3_t corner = {c & 1 ? hi[0] : lo[0], c & 2 ? hi[1] : lo[1], c & 4 ? hi[2] : lo[2]};
            float d = DotProduct(p.normal, corner);
            if (d >= p.dist) front = true;
            if (d < p.dist) back = true;
        }
        EXPECT_EQ(BoxOnPlaneSide(lo, hi, &p), (front ? 1 : 0) | (back ? 2 : 0)) << bits;
    }
    plane_t bad = x0;
    // Three sign bits give 0 to 7, so 8 is the first invalid value.
    bad.signbits = 8;
    EXPECT_EQ(FatalText([&] { BoxOnPlaneSide(mins, maxs, &bad); }), "BoxOnPlaneSide:  Bad signbits");
}

TEST(Mathlib, RotatePointAroundVector) {
    Math_Init();
    vec3_t dst, z = {0, 0, 1}, p = {1, 0, 0};
    RotatePointAroundVector(dst, z, p, 90);
    ExpectVec(dst, 0, 1, 0);
    vec3_t axis = {1, 1, 1};
    VectorNormalize(axis);
    vec3_t q = {1, 0, 0};
    // This turn cycles the axes, x to y to z, so (1, 0, 0) lands on (0, 1, 0).
    RotatePointAroundVector(dst, axis, q, 120);  // a third of a turn about the diagonal
    ExpectVec(dst, 0, 1, 0, 1e-5f);
    vec3_t f = {0, 1, 0}, r, u;
    MakeNormalVectors(f, r, u);
    EXPECT_NEAR(DotProduct(r, f), 0, 1e-6);
    EXPECT_NEAR(DotProduct(u, f), 0, 1e-6);
    EXPECT_NEAR(Length(r), 1, 1e-6);
}

}  // namespace
