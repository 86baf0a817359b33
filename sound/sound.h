// Sound (placeholder interface).
#pragma once
#include "core/mathlib.h"

void S_Init();
void S_Shutdown();
// Output held off while the window is inactive, and let go again.
void SNDDMA_Block();
void SNDDMA_Unblock();
void S_Update(const vec3_t origin, const vec3_t forward, const vec3_t right, const vec3_t up);
