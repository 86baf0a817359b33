// Entity drawing (placeholder interface until its own module is built: the
// frustum box test, the current entity and a pass that draws brush entities).
#pragma once
#include "client/cl_records.h"

extern entity_t *current_entity;
extern vec3_t model_org;

// 1 when the box lies entirely behind one of the four frustum planes.
int R_CullBox(const vec3_t mins, const vec3_t maxs);
void R_PrepareEntities();
void R_DrawEntityPass(int pass);
void R_DrawViewModel();
void R_EmitModelEffects(entity_t *e);
