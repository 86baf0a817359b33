// Vector math.
#include "core/mathlib.h"
#include "core/sys.h"
#include <cmath>

// Provides the float vector, angle and plane math declared in mathlib.h, writing results into
// arrays the caller supplies. Directions are built from pitch, yaw and roll in degrees, and the
// rotation code goes the other way round: it completes a basis from one direction and turns a
// point inside it. The conversion factors are shared file state that Math_Init sets again.
// Out-of-range input is either folded to a defined result, as with a zero vector or a non-finite
// angle, or fatal, as with bad plane sign bits.
vec3_t vec3_origin = {0, 0, 0};

namespace {
// These start with usable values, so the functions below give sensible results even before
// Math_Init runs.
float deg2rad = 0.017453292f;
double angle_to_short = 65536.0 / 360.0;
double short_to_angle = 360.0 / 65536.0;
}  // namespace

void Math_Init() {
    deg2rad = (float)(M_PI / 180.0);
    angle_to_short = 65536.0 / 360.0;
    short_to_angle = 360.0 / 65536.0;
}

// Each component is written while the inputs are still being read, so cross must not be the same
// array as v1 or v2. The order is right-handed: (1,0,0) by (0,1,0) gives (0,0,1).
void CrossProduct(const vec3_t v1, const vec3_t v2, vec3_t cross) {
    cross[0] = v1[1] * v2[2] - v1[2] * v2[1];
    cross[1] = v1[2] * v2[0] - v1[0] * v2[2];
    cross[2] = v1[0] * v2[1] - v1[1] * v2[0];
}

vec_t Length(const vec3_t v) { return std::sqrt(DotProduct(v, v)); }

// Zero angles give forward (1,0,0), right (0,-1,0) and up (0,0,1); positive pitch tilts forward
// down. forward is required, right and up may each be null.
void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up) {
    float angle = angles[YAW] * deg2rad;
    float sy = std::sin(angle), cy = std::cos(angle);
    angle = angles[PITCH] * deg2rad;
    float sp = std::sin(angle), cp = std::cos(angle);
    forward[0] = cp * cy;
    forward[1] = cp * sy;
    forward[2] = -sp;
    // Roll turns around forward and so cannot change it; its sine and cosine are skipped when
    // nobody wants the other two.
    if (!right && !up) return;
    angle = angles[ROLL] * deg2rad;
    float sr = std::sin(angle), cr = std::cos(angle);
    if (right) {
        right[0] = -sr * sp * cy + cr * sy;
        right[1] = -sr * sp * sy - cr * cy;
        right[2] = -sr * cp;
    }
    if (up) {
        up[0] = cr * sp * cy + sr * sy;
        up[1] = cr * sp * sy - sr * cy;
        up[2] = cr * cp;
    }
}

// Works in double and rounds once at the end. left is the negation of the right vector from
// AngleVectors, and each of the three outputs may be null.
void AngleVectorsForwardLeftUp(const vec3_t angles, vec3_t forward, vec3_t left, vec3_t up) {
    const double d2r = M_PI / 180.0;
    double sy = std::sin(angles[YAW] * d2r), cy = std::cos(angles[YAW] * d2r);
    double sp = std::sin(angles[PITCH] * d2r), cp = std::cos(angles[PITCH] * d2r);
    double sr = std::sin(angles[ROLL] * d2r), cr = std::cos(angles[ROLL] * d2r);
    if (forward) {
        forward[0] = (float)(cp * cy);
        forward[1] = (float)(cp * sy);
        forward[2] = (float)-sp;
    }
    if (left) {
        left[0] = (float)(sr * sp * cy - cr * sy);
        left[1] = (float)(sr * sp * sy + cr * cy);
        left[2] = (float)(sr * cp);
    }
    if (up) {
        up[0] = (float)(cr * sp * cy + sr * sy);
        up[1] = (float)(cr * sp * sy - sr * cy);
        up[2] = (float)(cr * cp);
    }
}

// Wraps an angle into 0 up to but excluding 360, in 65536 steps. For -90 the step count is -16384,
// the mask makes it 49152, and the result is 270.
float AngleMod(float a) {
    double steps = std::trunc(a * angle_to_short);
    // NaN and infinities stop here, because converting them to int is undefined.
    if (!std::isfinite(steps)) return 0;
    // Only the low 16 bits count; fmod keeps them exactly for any magnitude.
    steps = std::fmod(steps, 65536.0);
    int s = (int)steps & 65535;
    return (float)(short_to_angle * s);
}

// Scales v to unit length in place: (3,4,0) becomes about (0.6,0.8,0) and returns 5. A zero vector
// is left as it is and returns 0, which avoids the division.
float VectorNormalize(vec3_t v) {
    float length = DotProduct(v, v);
    if (length == 0) return 0;
    length = std::sqrt(length);
    float ilength = 1 / length;
    v[0] *= ilength;
    v[1] *= ilength;
    v[2] *= ilength;
    return length;
}

// dist1 belongs to the box corner farthest along the normal and dist2 to the opposite one, so two
// dot products decide for all eight corners. A set sign bit picks the minimum on that axis for
// dist1; signbits must therefore match the normal.
int BoxOnPlaneSide(const vec3_t emins, const vec3_t emaxs, const plane_t *p) {
    float dist1, dist2;
    const float *n = p->normal;
    switch (p->signbits) {
    case 0:
        dist1 = n[0] * emaxs[0] + n[1] * emaxs[1] + n[2] * emaxs[2];
        dist2 = n[0] * emins[0] + n[1] * emins[1] + n[2] * emins[2];
        break;
    case 1:
        dist1 = n[0] * emins[0] + n[1] * emaxs[1] + n[2] * emaxs[2];
        dist2 = n[0] * emaxs[0] + n[1] * emins[1] + n[2] * emins[2];
        break;
    case 2:
        dist1 = n[0] * emaxs[0] + n[1] * emins[1] + n[2] * emaxs[2];
        dist2 = n[0] * emins[0] + n[1] * emaxs[1] + n[2] * emins[2];
        break;
    case 3:
        dist1 = n[0] * emins[0] + n[1] * emins[1] + n[2] * emaxs[2];
        dist2 = n[0] * emaxs[0] + n[1] * emaxs[1] + n[2] * emins[2];
        break;
    case 4:
        dist1 = n[0] * emaxs[0] + n[1] * emaxs[1] + n[2] * emins[2];
        dist2 = n[0] * emins[0] + n[1] * emins[1] + n[2] * emaxs[2];
        break;
    case 5:
        dist1 = n[0] * emins[0] + n[1] * emaxs[1] + n[2] * emins[2];
        dist2 = n[0] * emaxs[0] + n[1] * emins[1] + n[2] * emaxs[2];
        break;
    case 6:
        dist1 = n[0] * emaxs[0] + n[1] * emins[1] + n[2] * emins[2];
        dist2 = n[0] * emins[0] + n[1] * emaxs[1] + n[2] * emaxs[2];
        break;
    case 7:
        dist1 = n[0] * emins[0] + n[1] * emins[1] + n[2] * emins[2];
        dist2 = n[0] * emaxs[0] + n[1] * emaxs[1] + n[2] * emaxs[2];
        break;
    default:
        Sys_Error("BoxOnPlaneSide:  Bad signbits");
    }
    // A box from -1 to 1 against normal (1,0,0) and dist 0 has dist1 1 and dist2 -1, giving 3. A
    // box that just touches the plane from the front gives 1.
    int sides = 0;
    if (dist1 >= p->dist) sides = 1;
    if (dist2 < p->dist) sides |= 2;
    return sides;
}

// Begins with a shuffled copy of forward, removes its part along forward and normalizes the rest.
// forward must have unit length for that, and must not share storage with right. For (1,0,0) this
// gives right (0,-1,0) and up (0,0,1).
void MakeNormalVectors(const vec3_t forward, vec3_t right, vec3_t up) {
    right[1] = -forward[0];
    right[2] = forward[1];
    right[0] = forward[2];
    float d = DotProduct(right, forward);
    VectorMA(right, -d, forward, right);
    VectorNormalize(right);
    CrossProduct(right, forward, up);
}

// Expresses the point in a basis whose third axis is dir, turns it about that axis and converts
// back. dir must have unit length. Turning (1,0,0) by 90 degrees around (0,0,1) gives about
// (0,1,0).
void RotatePointAroundVector(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees) {
    vec3_t vr, vup;
    MakeNormalVectors(dir, vr, vup);
    float m[3][3], im[3][3], zrot[3][3], tmp[3][3], rot[3][3];
    for (int i = 0; i < 3; i++) {
        m[i][0] = vr[i];
        m[i][1] = vup[i];
        m[i][2] = dir[i];
    }
    // The columns of m are perpendicular unit vectors, so the transpose serves as the inverse.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) im[i][j] = m[j][i];
    float a = degrees * deg2rad;
    float c = std::cos(a), s = std::sin(a);
    zrot[0][0] = c;
    zrot[0][1] = s;
    zrot[0][2] = 0;
    zrot[1][0] = -s;
    zrot[1][1] = c;
    zrot[1][2] = 0;
    zrot[2][0] = 0;
    zrot[2][1] = 0;
    zrot[2][2] = 1;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) tmp[i][j] = m[i][0] * zrot[0][j] + m[i][1] * zrot[1][j] + m[i][2] * zrot[2][j];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) rot[i][j] = tmp[i][0] * im[0][j] + tmp[i][1] * im[1][j] + tmp[i][2] * im[2][j];
    // dst is filled while point is still being read, so the two must be different arrays.
    for (int i = 0; i < 3; i++) dst[i] = rot[i][0] * point[0] + rot[i][1] * point[1] + rot[i][2] * point[2];
}
