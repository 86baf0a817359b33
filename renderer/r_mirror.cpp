// Placeholder mirror pass: the waiting mirror surfaces are dropped.
#include "renderer/r_mirror.h"

#include "renderer/render.h"

surface_t *mirror_chain;
plane_t *mirror_plane;

void R_MirrorPass() {
    mirror_chain = nullptr;
    mirror_seen = 0;
}
