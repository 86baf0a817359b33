// Coronas (placeholder interface until their own module is built).
#pragma once
#include "core/mathlib.h"

int Flare_Add(const vec3_t origin, int size, int type, int alpha, float red, float green, float blue);
int Flare_AddWhite(const vec3_t origin, int size, int type, int alpha);
void Flare_DrawAll();
// Coronas queued since the last Flare_DrawAll (for tests of the callers).
int Flare_PendingCount();
