// Placeholder particle systems: no particles exist yet.
#include "particles/particles.h"

int cloud_texture;

void R_InitParticles() {}
void R_ClearParticles() {}
void R_UpdateParticles() {}
void R_DrawParticles(int) {}
void R_PointFile_f() {}
void R_Part2Init() {}
void R_Part2Clear() {}
void R_Part2Frame() {}
