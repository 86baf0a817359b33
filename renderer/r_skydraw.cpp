// Placeholder sky drawing: sky surfaces are left undrawn.
#include "renderer/r_skydraw.h"

char skybox_name[64];
void R_DrawSkyBox() {}
void R_DrawSkyChain(surface_t *) {}
