/*
 * Runs the engine with a window inside the test process and lets tests compare drawn pixels with
 * the colours expected from the palette. The host must be started before a frame is begun or read
 * back, as those use its GL context and window size.
 */
#include "support/draw_support.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "core/host.h"
#include "core/sys.h"
#include "renderer/draw.h"
#include "renderer/vid.h"
#include "tools/lib/palette.h"

namespace draw_test {

namespace {
std::vector<std::string> args_store;
std::vector<const char *> argv_store;
std::string basedir_store;
bool started;
}  // namespace

bool StartHost(const std::vector<std::string> &args, const std::string &root) {
    if (started) return false;
    // Set before the start is attempted, so a failed start is not retried; any later call returns
    // false.
    started = true;
    args_store = {"", "-window", "-width", "640", "-height", "480", "-conwidth", "640", "-conheight", "480"};
    args_store.insert(args_store.end(), args.begin(), args.end());
    for (auto &a : args_store) argv_store.push_back(a.c_str());
    // The closing null is not counted in the size passed on.
    argv_store.push_back(nullptr);
    COM_InitArgv((int)args_store.size(), argv_store.data());
    basedir_store = root;
    static hostparms_t parms;
    parms.basedir = basedir_store.c_str();
    parms.cachedir = nullptr;
    parms.argc = com_argc;
    parms.argv = com_argv;
    parms.memsize = 64 * 1024 * 1024;
    parms.membase = std::malloc((size_t)parms.memsize);
    Sys_Init();
    Host_Init(&parms);
    return host_initialized != 0;
}

Rgb Frame::at(int x, int y) const {
    // Three bytes per pixel with no range check: in a frame 640 wide, (2, 1) starts at (640 + 2) *
    // 3 = 1926.
    const uint8_t *p = &rgb[((size_t)y * width + x) * 3];
    return {p[0], p[1], p[2]};
}

Frame ReadBack() {
    Frame f;
    f.width = window_width;
    f.height = window_height;
    std::vector<uint8_t> raw((size_t)f.width * f.height * 3);
    glFinish();
    glReadBuffer(GL_BACK);
    // Rows must be packed tightly to fit raw: with GL's default alignment of 4, a width of 639
    // would pad 1917 bytes to 1920.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, f.width, f.height, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
    f.rgb.resize(raw.size());
    // GL returns the bottom row first, so at height 480 row 0 is copied from raw row 479.
    for (int y = 0; y < f.height; y++)
        std::memcpy(&f.rgb[(size_t)y * f.width * 3], &raw[(size_t)(f.height - 1 - y) * f.width * 3], (size_t)f.width * 3);
    return f;
}

Rgb PaletteColour(int index) {
    const content::Palette &pal = content::game_palette();
    auto up = [](int v) { return std::min(v + 1, 255); };  // gamma 1 lifts every value by one
    return {up(pal[index * 3]), up(pal[index * 3 + 1]), up(pal[index * 3 + 2])};
}

// For example (10, 20, 30) and (12, 15, 30) differ by 5.
int Diff(Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

void BeginFrame() {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GL_Set2D();
}

}  // namespace draw_test
