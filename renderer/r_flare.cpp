// Placeholder coronas: requests are counted and dropped at each draw; the
// module's own issue replaces this file.
#include "renderer/r_flare.h"

namespace {
int pending;
}

int Flare_Add(const vec3_t, int, int, int, float, float, float) {
    if (pending >= 127) return 0;
    pending++;
    return 1;
}
int Flare_AddWhite(const vec3_t origin, int size, int type, int alpha) {
    return Flare_Add(origin, size, type, alpha, 255, 255, 255);
}
void Flare_DrawAll() { pending = 0; }
int Flare_PendingCount() { return pending; }
