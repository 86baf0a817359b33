// Vector math shared by the renderer, the server, the client and the effects.
// Angles are in degrees: pitch, yaw, roll.
#pragma once

typedef float vec_t;
typedef vec_t vec3_t[3];

#define PITCH 0
#define YAW 1
#define ROLL 2

extern vec3_t vec3_origin;

// A plane: normal, distance, axial type and the sign bits of the normal
// (bit i set when normal[i] < 0).
struct plane_t {
    vec3_t normal;
    float dist;
    unsigned char type;
    unsigned char signbits;
    unsigned char pad[2];
};

void Math_Init();

inline vec_t DotProduct(const vec3_t a, const vec3_t b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void VectorSubtract(const vec3_t a, const vec3_t b, vec3_t out) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}
inline void VectorAdd(const vec3_t a, const vec3_t b, vec3_t out) {
    out[0] = a[0] + b[0];
    out[1] = a[1] + b[1];
    out[2] = a[2] + b[2];
}
inline void VectorCopy(const vec3_t in, vec3_t out) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}
inline void VectorClear(vec3_t v) { v[0] = v[1] = v[2] = 0; }
inline void VectorScale(const vec3_t in, vec_t scale, vec3_t out) {
    out[0] = in[0] * scale;
    out[1] = in[1] * scale;
    out[2] = in[2] * scale;
}
inline void VectorMA(const vec3_t start, float scale, const vec3_t dir, vec3_t out) {
    out[0] = start[0] + scale * dir[0];
    out[1] = start[1] + scale * dir[1];
    out[2] = start[2] + scale * dir[2];
}
void CrossProduct(const vec3_t v1, const vec3_t v2, vec3_t cross);
vec_t Length(const vec3_t v);

void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up);
void AngleVectorsForwardLeftUp(const vec3_t angles, vec3_t forward, vec3_t left, vec3_t up);
float AngleMod(float a);
float VectorNormalize(vec3_t v);  // returns the old length
int BoxOnPlaneSide(const vec3_t emins, const vec3_t emaxs, const plane_t *p);  // 1 front, 2 back, 3 both
void MakeNormalVectors(const vec3_t forward, vec3_t right, vec3_t up);
void RotatePointAroundVector(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees);
