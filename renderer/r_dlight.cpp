// Placeholder light styles and dynamic-light marking; the module's own issue
// replaces this file.
#include "renderer/r_dlight.h"

#include "client/client.h"

int light_style_values[256];
int light_visit_count;

void R_AnimateLight() {
    int i = (int)(cl.time * 10);
    for (int s = 0; s < MAX_LIGHTSTYLES; s++) {
        const lightstyle_t &ls = cl_lightstyles[s];
        if (ls.length <= 0 || ls.length > MAX_STYLESTRING) {
            light_style_values[s] = 256;
            continue;
        }
        light_style_values[s] = (ls.map[i % ls.length] - 'a') * 25;
    }
}

void R_PushDlights() {}
void R_MarkLights(dlight_t *, int, node_t *) {}
void R_StoreEfrags(efrag_t **) {}
