// Placeholder client records and the few client queries the renderer makes; the
// client module's own issue replaces them.
#include "client/cl_records.h"

#include <cstring>

#include "client/client.h"

// Holds the shared arrays the renderer reads and hands out dynamic lights from a fixed pool; the
// world queries give fixed answers, and the view and HUD hooks do nothing.
client_level_t cl_level;
entity_t cl_entities[MAX_CL_ENTITIES];
dlight_t cl_dlights[MAX_DLIGHTS];
lightstyle_t cl_lightstyles[MAX_LIGHTSTYLES];
entity_t *cl_visible_entities[MAX_VISEDICTS];
int cl_num_visible;
float view_blend[4];

// Reuses the light with the same nonzero key, else the first one whose die time has passed, else
// slot 0 whatever it holds. The slot comes back zeroed apart from its key and default colour.
dlight_t *CL_AllocDlight(int key) {
    dlight_t *dl = nullptr;
    if (key) {
        for (int i = 0; i < MAX_DLIGHTS && !dl; i++)
            if (cl_dlights[i].key == key) dl = &cl_dlights[i];
    }
    for (int i = 0; i < MAX_DLIGHTS && !dl; i++)
        if (cl_dlights[i].die < cl.time) dl = &cl_dlights[i];
    if (!dl) dl = &cl_dlights[0];
    memset(dl, 0, sizeof *dl);
    dl->key = key;
    dl->color[0] = 1.0f;
    dl->color[1] = 0.5f;
    dl->color[2] = 0.25f;
    return dl;
}

int CL_PointContents(const vec3_t) { return -1; }

float CL_TraceWorld(const vec3_t, const vec3_t end, vec3_t endpoint, vec3_t normal) {
    VectorCopy(end, endpoint);
    VectorClear(normal);
    return 1.0f;
}

void V_SetContentsColor(int) {}
void V_CalcBlend() {}

void SCR_ClearLmps() {}
