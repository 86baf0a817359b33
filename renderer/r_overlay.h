// Surface overlay passes (placeholder interface until their own module is built).
#pragma once
struct surface_t;
void R_DrawCaustics(surface_t *surf);
void R_SurfaceParticles(surface_t *surf);
void R_DrawGeoCaustics(surface_t *surf);
void R_GrxSurfaceGrass(surface_t *surf);
void R_DrawDetailTexture(surface_t *surf);
