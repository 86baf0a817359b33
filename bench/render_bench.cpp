// Frames per second of the renderer on the largest generated map against a bare
// OpenGL loop that draws the same polygons with the same textures and
// lightmaps. Needs a display (run under xvfb-run); the "ratio" counter of the
// renderer's benchmark is its frame rate over the bare loop's.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/cl_records.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/host.h"
#include "core/sys.h"
#include "renderer/gl_model.h"
#include "renderer/gl_vid.h"
#include "renderer/model.h"
#include "renderer/r_lightmap.h"
#include "renderer/render.h"
#include "renderer/vid.h"

namespace {

// started records that start-up was tried, usable that it got all the way through. After a failure
// later calls return at once, and the benchmarks skip on usable being false.
bool started, usable;
model_t *world;
double bare_fps;

struct BareSurface {
    // Both are OpenGL texture names, ready for glBindTexture.
    int texnum, lightmap;
    // In each vertex, floats 0 to 2 are the position, 3 and 4 the texture coordinates, and 5 and 6
    // the lightmap coordinates.
    std::vector<float> verts;  // VERTEXSIZE floats each
};
std::vector<BareSurface> bare;
float projection[16];

void Start() {
    if (started) return;
    started = true;
    if (!getenv("DISPLAY")) return;
    static const char *args[] = {"", "-window", "-width", "640", "-height", "480"};
    // The count passed below must match this list: six entries, with the empty program name first.
    COM_InitArgv(6, args);
    static hostparms_t parms;
    parms.basedir = MIRADORE_GAME_ROOT;
    parms.argc = com_argc;
    parms.argv = com_argv;
    parms.memsize = 128 << 20;
    // This block backs the engine's memory for the rest of the process and is deliberately not
    // released here.
    parms.membase = malloc((size_t)parms.memsize);
    setenv("MIRADORE_NONINTERACTIVE", "1", 1);
    Sys_Init();
    Host_Init(&parms);
    Cbuf_Execute();
    world = Mod_Require("maps/rooms.bsp", 0);
    if (!world) return;
    // No server is connected, so the state that a connection would set up is filled in by hand. It
    // has to be complete before R_NewMap, which takes no arguments and so works from globals.
    cl_level.model_precache[1] = world;
    cl_level.worldmodel = world;
    cls.state = ca_connected;
    R_NewMap();
    view_refdef.vrect = {0, 0, screen_width, screen_height};
    view_refdef.vieworg[0] = -384;
    view_refdef.vieworg[1] = 96;
    view_refdef.vieworg[2] = 48;
    view_refdef.fov_x = 90;
    // The vertical angle that goes with 90 degrees across in a 640x480 view: 2 * atan(480 / 640)
    // is about 73.74. A different window shape needs a different value.
    view_refdef.fov_y = 73.74f;
    usable = true;
}

void RenderFrame() {
    int x, y, w, h;
    GL_BeginRendering(&x, &y, &w, &h);
    R_RenderView();
    // Waits until OpenGL has carried out the drawing, so that the time covers the work and not
    // just the queueing of commands. BareFrame does the same, which keeps the two comparable.
    glFinish();
    GL_EndRendering();
}

// The surfaces the renderer drew in its last frame, as plain vertex lists.
void CollectBare() {
    bare.clear();
    for (int i = 0; i < world->numsurfaces; i++) {
        surface_t *s = &world->surfaces[i];
        // Sky and liquid surfaces are left out, as are surfaces without polygons, so the bare loop
        // covers only the lightmapped walls and floors.
        if (s->visframe != frame_count || !s->polys || (s->flags & (SURF_SKY | SURF_LIQUID))) continue;
        BareSurface b;
        b.texnum = s->texinfo->texture->texnum;
        b.lightmap = lightmap_texture_base + s->lightmap_block;
        const poly_t *p = s->polys;
        // Copies the vertices of the first polygon in the surface's list into one flat array, so
        // the bare loop does not touch the model's data.
        b.verts.assign(p->vert(0), p->vert(0) + p->numverts * VERTEXSIZE);
        bare.push_back(std::move(b));
    }
    glMatrixMode(GL_PROJECTION);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
}

void BareFrame() {
    int x, y, w, h;
    GL_BeginRendering(&x, &y, &w, &h);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    // world_matrix is whatever the last R_RenderView left, so the bare loop draws from the same
    // viewpoint.
    glLoadMatrixf(world_matrix);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    for (const BareSurface &b : bare) {
        glBindTexture(GL_TEXTURE_2D, b.texnum);
        // Unit 1 carries the lightmap, which GL_MODULATE multiplies into the wall texture bound on
        // unit 0.
        gl_select_texture(target_texture1);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, b.lightmap);
        glBegin(GL_POLYGON);
        for (size_t v = 0; v < b.verts.size(); v += VERTEXSIZE) {
            gl_mtexcoord(target_texture0, b.verts[v + 3], b.verts[v + 4]);
            gl_mtexcoord(target_texture1, b.verts[v + 5], b.verts[v + 6]);
            glVertex3fv(&b.verts[v]);
        }
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        // Leaves unit 0 active. The next pass binds its wall texture without selecting a unit, so
        // it would otherwise replace the lightmap on unit 1.
        gl_select_texture(target_texture0);
    }
    glFinish();
    GL_EndRendering();
}

void BM_BareGLLoop(benchmark::State &state) {
    Start();
    if (!usable || !mtex_enabled) {
        state.SkipWithError("needs a display and multitexture");
        return;
    }
    // One real frame fills the surface list and both matrices before the clock starts.
    RenderFrame();
    CollectBare();
    double start = Sys_FloatTime();
    for (auto _ : state) BareFrame();
    double seconds = Sys_FloatTime() - start;
    // Kept for BM_RenderView, which is registered later and divides its own rate by this one. If
    // this benchmark is skipped or filtered out, bare_fps stays 0 and no ratio is reported.
    bare_fps = seconds > 0 ? (double)state.iterations() / seconds : 0;
    state.counters["fps"] = bare_fps;
    state.counters["surfaces"] = (double)bare.size();
}
// Real time is used because waiting in glFinish costs little CPU time and would hardly show in the
// default measure.
BENCHMARK(BM_BareGLLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderView(benchmark::State &state) {
    Start();
    if (!usable) {
        state.SkipWithError("needs a display");
        return;
    }
    double start = Sys_FloatTime();
    for (auto _ : state) RenderFrame();
    double seconds = Sys_FloatTime() - start;
    double fps = seconds > 0 ? (double)state.iterations() / seconds : 0;
    state.counters["fps"] = fps;
    state.counters["wpoly"] = brush_poly_count;
    if (bare_fps > 0) state.counters["ratio"] = fps / bare_fps;
}
BENCHMARK(BM_RenderView)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
