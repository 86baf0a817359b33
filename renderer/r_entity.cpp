// Placeholder entity drawing; the module's own issue replaces this file. Brush
// entities are drawn so that doors and platforms show in the meantime.
#include "renderer/r_entity.h"

#include "renderer/model.h"
#include "renderer/r_surf.h"
#include "renderer/render.h"

entity_t *current_entity;
vec3_t model_org;

int R_CullBox(const vec3_t mins, const vec3_t maxs) {
    for (int i = 0; i < 4; i++)
        if (BoxOnPlaneSide(mins, maxs, &frustum[i]) == 2) return 1;
    return 0;
}

void R_PrepareEntities() {
    for (int i = 0; i < cl_num_visible; i++) cl_visible_entities[i]->drawn = 0;
}

void R_DrawEntityPass(int pass) {
    for (int i = 0; i < cl_num_visible; i++) {
        entity_t *e = cl_visible_entities[i];
        if (e->drawn || !e->model || e->model->type != MOD_BRUSH) continue;
        if ((e->leaf_contents == CONTENTS_EMPTY) != (pass == 0)) continue;
        e->drawn = 1;
        current_entity = e;
        R_DrawBrushModel(e);
    }
}

void R_DrawViewModel() {}
void R_EmitModelEffects(entity_t *) {}

// The alias model loader keeps no 8-bit skins yet.
player_skin_t R_PlayerSkin(const model_t *, int, int *numskins) {
    *numskins = 0;
    return player_skin_t{nullptr, 0, 0};
}
