// Client records the renderer reads: entities, dynamic lights, entity fragments,
// light styles, colour shifts and the level fields of the client state that the
// placeholder client record does not carry yet. Placeholder until the client
// module is built; it then moves these into its own records.
#pragma once
#include "core/mathlib.h"

struct model_t;
struct leaf_t;
struct node_t;
struct efrag_t;

constexpr int MAX_CL_ENTITIES = 2048;
constexpr int MAX_DLIGHTS = 256;
constexpr int MAX_LIGHTSTYLES = 64;
constexpr int MAX_STYLESTRING = 64;
constexpr int MAX_VISEDICTS = 1024;
constexpr int MAX_CL_MODELS = 256;
constexpr int NUM_CSHIFTS = 4;
constexpr int CSHIFT_CONTENTS = 0;

struct entity_t {
    vec3_t origin;
    vec3_t angles;
    model_t *model;
    efrag_t *efrag;
    int frame;
    float sync_base;
    unsigned char *colormap;
    int effects;
    int skin;
    int visframe;
    node_t *topnode;
    int drawn;
    float alpha;
    float scale;
    float glow_size;
    float glow_color[3];
    int leaf_contents;
    int effects2;
    int effect_type;
};

struct dlight_t {
    vec3_t origin;
    float radius;
    float die;
    float decay;
    float minlight;
    int key;
    float color[3];
};

struct efrag_t {
    leaf_t *leaf;
    efrag_t *leafnext;
    entity_t *entity;
    efrag_t *entnext;
};

struct lightstyle_t {
    int length;
    char map[MAX_STYLESTRING];
};

struct cshift_t {
    int destcolor[3];
    int percent;
};

struct scoreboard_t {
    char name[32];
    int frags;
    int colors;  // top colour in the high nibble, bottom in the low one
};

// The level fields of the client state read by the renderer.
struct client_level_t {
    model_t *worldmodel;
    model_t *model_precache[MAX_CL_MODELS];
    vec3_t viewangles;
    int viewentity;
    cshift_t cshifts[NUM_CSHIFTS];
    scoreboard_t *scores;
    int demo_playback;
};
extern client_level_t cl_level;

extern entity_t cl_entities[MAX_CL_ENTITIES];
extern dlight_t cl_dlights[MAX_DLIGHTS];
extern lightstyle_t cl_lightstyles[MAX_LIGHTSTYLES];
extern entity_t *cl_visible_entities[MAX_VISEDICTS];
extern int cl_num_visible;

// The view blend colour (red, green, blue, alpha 0..1) of the frame.
extern float view_blend[4];

dlight_t *CL_AllocDlight(int key);
int CL_PointContents(const vec3_t point);
float CL_TraceWorld(const vec3_t start, const vec3_t end, vec3_t endpoint, vec3_t normal);
void V_SetContentsColor(int contents);
void V_CalcBlend();

// HUD pictures placed in the world (placeholder).
void SCR_ClearLmps();
