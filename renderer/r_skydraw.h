// Sky drawing entry points of the world walk (placeholder interface until the
// sky module is built; it then offers them with the sky layers).
#pragma once
struct surface_t;
extern char skybox_name[64];  // base name of the loaded sky box, empty when none
void R_DrawSkyBox();
void R_DrawSkyChain(surface_t *chain);
