// Mirrors (placeholder interface until their own module is built).
#pragma once
struct surface_t;
struct plane_t;
extern surface_t *mirror_chain;
extern plane_t *mirror_plane;  // plane of the mirror being rendered, none outside the pass
void R_MirrorPass();
