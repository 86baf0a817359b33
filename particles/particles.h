// Particle systems (placeholder interface until their own modules are built).
#pragma once

extern int cloud_texture;  // texture of the cloud layer, 0 when none

void R_InitParticles();
void R_ClearParticles();
void R_UpdateParticles();
void R_DrawParticles(int pass);
void R_PointFile_f();
void R_Part2Init();
void R_Part2Clear();
void R_Part2Frame();
