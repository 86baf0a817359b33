// Placeholder overlay passes: nothing is drawn over the surfaces yet.
#include "renderer/r_overlay.h"

void R_DrawCaustics(surface_t *) {}
void R_SurfaceParticles(surface_t *) {}
void R_DrawGeoCaustics(surface_t *) {}
void R_GrxSurfaceGrass(surface_t *) {}
void R_DrawDetailTexture(surface_t *) {}
