// Liquid surfaces (placeholder interface until their own module is built).
#pragma once
struct surface_t;
void R_DrawWaterPolys(surface_t *surf);
