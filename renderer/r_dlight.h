// Efrags, dynamic lights and light styles (placeholder interface until their own
// module is built: light style values, the visit counter and empty light marking).
#pragma once
#include "client/cl_records.h"

struct node_t;
struct efrag_t;
struct model_t;

extern int light_style_values[256];
extern int light_visit_count;

void R_AnimateLight();
void R_PushDlights();
void R_MarkLights(dlight_t *light, int bit, node_t *node);
void R_StoreEfrags(efrag_t **list);
