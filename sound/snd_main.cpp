// Placeholder sound entry points; the sound issue replaces them.
#include "sound/sound.h"

void S_Init() {}
void S_Shutdown() {}
void SNDDMA_Block() {}
void SNDDMA_Unblock() {}
void S_Update(const vec3_t, const vec3_t, const vec3_t, const vec3_t) {}
