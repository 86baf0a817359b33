// Placeholder liquid drawing: the subdivided polygons are drawn flat, unwarped.
#include "renderer/r_liquid.h"

#include <GL/gl.h>

#include "renderer/model.h"
#include "renderer/r_lightmap.h"

void R_DrawWaterPolys(surface_t *surf) {
    for (poly_t *p = surf->polys; p; p = p->next) {
        glBegin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++) {
            glTexCoord2f(p->vert(i)[3], p->vert(i)[4]);
            glVertex3fv(p->vert(i));
        }
        glEnd();
    }
}
