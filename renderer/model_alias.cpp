// Placeholder for the alias model module (its own issue replaces this file):
// the model name table that every loader ends with.
#include "renderer/gl_model.h"
#include <cstring>

void Mod_SetModelEffects(model_t *mod) {
    mod->drawmesh = 1;
    mod->glow_radius = 0;
    mod->glow_color[0] = mod->glow_color[1] = mod->glow_color[2] = 0;
    // Effect-only models draw nothing of their own mesh.
    if (!strncmp(mod->name, "progs/fx_", 9)) mod->drawmesh = 0;
}
