// Placeholder renderer start-up; its own issue replaces this file.
#include "renderer/render.h"

vec3_t view_origin, view_forward, view_right, view_up;

void R_Init() {}
void R_InitNoTexture() {}
