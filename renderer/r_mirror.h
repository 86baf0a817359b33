// Mirrors (placeholder interface until their own module is built).
#pragma once
struct surface_t;
extern surface_t *mirror_chain;
void R_MirrorPass();
