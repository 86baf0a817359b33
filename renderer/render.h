// Renderer start-up and the frame state others read (placeholder interface).
#pragma once
#include "core/mathlib.h"

extern vec3_t view_origin, view_forward, view_right, view_up;

void R_Init();
void R_InitNoTexture();
