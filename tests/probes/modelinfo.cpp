// Starts a headless (dedicated) host, loads models or maps by name and prints
// their records after the console output of the load.
//
//   probe_modelinfo [-basedir DIR] [engine switches...] -- NAME...
//
// Exit code 0 when every name loaded, 1 when one was missing, 2 after an error.
#include "core/common.h"
#include "core/host.h"
#include "probe_host.h"
#include "core/sys.h"
#include "renderer/gl_model.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Loads each named model through Mod_Require in a host started by Probe_StartHost, and prints its
// fields as indented text on stdout. PrintModel writes the general fields for any model, then the
// counts, hulls, submodels, textures and surface totals for brush models. A name that can't be
// loaded is reported and the loop moves on to the next.
void Vec(const char *label, const float *v) { printf(" %s (%g %g %g)", label, v[0], v[1], v[2]); }

void PrintModel(const model_t *m) {
    printf("model %s\n", m->name);
    printf("  type %d halflife %d needload %d numframes %d flags %d effect %d drawmesh %d builtin %d\n", m->type,
           m->halflife, m->needload, m->numframes, m->flags, m->effect, m->drawmesh, m->builtin);
    // This space and the one Vec puts first make up the two-space indent.
    printf(" ");
    Vec("mins", m->mins);
    Vec("maxs", m->maxs);
    printf(" radius %g\n", m->radius);
    if (m->type != MOD_BRUSH) return;
    // A negative vertex count marks a map refused for its version; returning here keeps the loops
    // below off its arrays.
    if (m->numvertexes < 0) {
        printf("  refused for its version\n");
        return;
    }
    printf("  counts planes %d vertexes %d edges %d surfedges %d texinfo %d faces %d marksurfaces %d leafs %d "
           "visleafs %d nodes %d clipnodes %d models %d textures %d\n",
           m->numplanes, m->numvertexes, m->numedges, m->numsurfedges, m->numtexinfo, m->numsurfaces,
           m->nummarksurfaces, m->numallleafs, m->numleafs, m->numnodes, m->numclipnodes, m->numsubmodels,
           m->numtextures);
    // The entity text may be null, which prints as 0; its length leaves out the terminating zero.
    printf("  bytes entities %d visibility %d lighting %d\n", m->entities ? (int)strlen(m->entities) : 0,
           m->visdatasize, m->lightdatasize);
    for (int h = 0; h < 4; h++) {
        const hull_t *hull = &m->hulls[h];
        printf("  hull %d first %d last %d", h, hull->firstclipnode, hull->lastclipnode);
        Vec("box", hull->box_mins);
        Vec("to", hull->box_maxs);
        printf("\n");
    }
    for (int i = 0; i < m->numsubmodels; i++) {
        const submodel_t *s = &m->submodels[i];
        printf("  submodel %d faces %d+%d heads %d %d %d %d visleafs %d", i, s->firstface, s->numfaces, s->headnode[0],
               s->headnode[1], s->headnode[2], s->headnode[3], s->visleafs);
        Vec("mins", s->mins);
        Vec("maxs", s->maxs);
        printf("\n");
    }
    for (int i = 0; i < m->numtextures; i++) {
        const texture_t *t = m->textures[i];
        // A texture slot can be null; it still gets a line, so the printed numbers match the
        // indices in the map.
        if (!t) {
            printf("  texture %d none\n", i);
            continue;
        }
        printf("  texture %d %s %dx%d texnum %d fullbright %d alpha %d", i, t->name, t->width, t->height, t->texnum,
               t->fullbright_texturenum, t->has_alpha);
        // Printed for animated textures as start-end/cycle: start 0, end 2 and cycle 4 give "anim
        // 0-2/4". A cycle of 0 means no animation.
        if (t->anim_cycle) printf(" anim %d-%d/%d", t->anim_start, t->anim_end, t->anim_cycle);
        if (t->waterfx || t->lavafx || t->telefx || t->nodraw)
            printf(" fx %s%s%s%s color %d %d %d", t->waterfx ? "water" : "", t->lavafx ? "lava" : "",
                   t->telefx ? "tele" : "", t->nodraw ? "nodraw" : "", t->fx_color[0], t->fx_color[1], t->fx_color[2]);
        if (t->skyrain || t->skylight || t->skysnow)
            printf(" sky %s%s%s", t->skyrain ? "rain" : "", t->skylight ? "light" : "", t->skysnow ? "snow" : "");
        printf("\n");
    }
    // Totals in the order sky, liquid, submerged, window, lit. A surface with several flags adds
    // to several totals, so they need not sum to numsurfaces.
    int flagged[5] = {};
    for (int i = 0; i < m->numsurfaces; i++) {
        int f = m->surfaces[i].flags;
        flagged[0] += (f & SURF_SKY) != 0;
        flagged[1] += (f & SURF_LIQUID) != 0;
        flagged[2] += (f & SURF_SUBMERGED) != 0;
        flagged[3] += (f & SURF_WINDOW) != 0;
        // Lit means that the surface has a light sample pointer, whatever the brightness of the
        // samples.
        flagged[4] += m->surfaces[i].light_samples != nullptr;
    }
    printf("  surfaces sky %d liquid %d submerged %d window %d lit %d\n", flagged[0], flagged[1], flagged[2],
           flagged[3], flagged[4]);
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> names;
    if (!Probe_StartHost(argc, argv, &names)) return 2;

    int missing = 0;
    for (const std::string &name : names) {
        printf("---- loading %s\n", name.c_str());
        // Flushed before and after the load, so that this heading and text buffered during the
        // load go out in order, even if the process ends inside Mod_Require.
        fflush(stdout);
        model_t *m = Mod_Require(name.c_str(), 0);
        fflush(stdout);
        if (!m) {
            printf("not found: %s\n", name.c_str());
            // Stays 1 whatever loads later, as it becomes the exit code.
            missing = 1;
            continue;
        }
        PrintModel(m);
    }
    // _exit doesn't flush stdio buffers, so without this the last records could be lost. It also
    // skips static destructors and atexit handlers, so the host is not shut down through them.
    fflush(stdout);
    _exit(missing);
}
