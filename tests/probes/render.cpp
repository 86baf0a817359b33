// Starts the windowed engine, loads a map into the renderer as the client does,
// places the camera, renders frames through R_NewMap / R_RenderView and writes
// the last one as a PNG.
//
//   probe_render [-basedir DIR] [engine switches...] -- MAP X Y Z PITCH YAW ROLL OUT.png
//                [time=T] [frames=N] [fov=F] [cmd="console line"]...
//
// Prints "wpoly N" (surfaces drawn in the last frame), "leaf N" (the view leaf)
// and "fps F" (frames per second over the frames). Exit code 0 on success, 1 when
// the map is missing, 2 after an error.
#include <GL/gl.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/cl_records.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/host.h"
#include "core/sys.h"
#include "renderer/gl_model.h"
#include "renderer/model.h"
#include "renderer/render.h"
#include "renderer/vid.h"

namespace {

void OnError(const char *message) {
    fflush(stdout);
    printf("ERROR: %s\n", message);
    fflush(stdout);
    _exit(2);
}

bool WritePng(const char *path, int w, int h, const std::vector<unsigned char> &rgb) {
    FILE *f = fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; y++) png_write_row(png, (png_bytep)&rgb[(size_t)(h - 1 - y) * w * 3]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<const char *> engine_args = {""};
    std::vector<std::string> rest;
    static char basedir[1024];
    if (!getcwd(basedir, sizeof basedir)) return 2;
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--"); i++) {
        if (!strcmp(argv[i], "-basedir") && i + 1 < argc) {
            snprintf(basedir, sizeof basedir, "%s", argv[++i]);
            continue;
        }
        engine_args.push_back(argv[i]);
    }
    for (i++; i < argc; i++) rest.push_back(argv[i]);
    if (rest.size() < 8) {
        fprintf(stderr, "usage: probe_render [-basedir DIR] [switches] -- MAP X Y Z PITCH YAW ROLL OUT.png ...\n");
        return 2;
    }
    double time = 0;
    int frames = 1;
    float fov = 90;
    std::vector<std::string> commands;
    for (size_t k = 8; k < rest.size(); k++) {
        const std::string &o = rest[k];
        if (!o.compare(0, 5, "time=")) time = atof(o.c_str() + 5);
        else if (!o.compare(0, 7, "frames=")) frames = atoi(o.c_str() + 7);
        else if (!o.compare(0, 4, "fov=")) fov = (float)atof(o.c_str() + 4);
        else if (!o.compare(0, 4, "cmd=")) commands.push_back(o.substr(4));
    }
    if (frames < 1) frames = 1;

    Sys_SetErrorHook(OnError);
    COM_InitArgv((int)engine_args.size(), engine_args.data());
    static hostparms_t parms;
    parms.basedir = basedir;
    parms.argc = com_argc;
    parms.argv = com_argv;
    parms.memsize = 128 << 20;
    parms.membase = malloc((size_t)parms.memsize);
    Sys_Init();
    Host_Init(&parms);
    Cbuf_Execute();
    for (const std::string &c : commands) {
        Cbuf_AddText(c.c_str());
        Cbuf_AddText("\n");
    }
    Cbuf_Execute();

    model_t *world = Mod_Require(rest[0].c_str(), 0);
    if (!world) {
        printf("missing %s\n", rest[0].c_str());
        return 1;
    }
    memset(&cl_level, 0, sizeof cl_level);
    cl_level.model_precache[1] = world;
    cl_level.worldmodel = world;
    cls.state = ca_connected;
    cl.time = time;
    R_NewMap();

    int x, y, w, h;
    view_refdef.vrect = {0, 0, screen_width, screen_height};
    for (int k = 0; k < 3; k++) {
        view_refdef.vieworg[k] = (float)atof(rest[1 + k].c_str());
        view_refdef.viewangles[k] = (float)atof(rest[4 + k].c_str());
    }
    view_refdef.fov_x = fov;
    {
        // The vertical field of view of the view code: from fov_x and the rectangle's aspect.
        double a = (double)screen_width / std::tan(fov / 360.0 * 3.14159265358979);
        view_refdef.fov_y = (float)(std::atan((double)screen_height / a) * 360.0 / 3.14159265358979);
    }
    double start = Sys_FloatTime();
    for (int f = 0; f < frames; f++) {
        GL_BeginRendering(&x, &y, &w, &h);
        R_RenderView();
        if (f + 1 < frames) GL_EndRendering();
    }
    glFinish();
    double elapsed = Sys_FloatTime() - start;
    std::vector<unsigned char> rgb((size_t)window_width * window_height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, window_width, window_height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    GL_EndRendering();
    if (!WritePng(rest[7].c_str(), window_width, window_height, rgb)) {
        printf("cannot write %s\n", rest[7].c_str());
        return 2;
    }
    int leaf = view_leaf ? (int)(view_leaf - world->leafs) : -1;
    printf("wpoly %d\nleaf %d\nsize %d %d\nfps %f\n", brush_poly_count, leaf, window_width, window_height,
           elapsed > 0 ? frames / elapsed : 0.0);
    fflush(stdout);
    _exit(0);
}
