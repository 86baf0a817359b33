// OpenGL start-up: pixel format, processor and driver report, entry points,
// fixed drawing state; the palette table and gamma.
#include "renderer/gl_vid.h"

#include <GL/gl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define MIRADORE_X86 1
#endif

#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include "platform/sdl_gl.h"
#include "renderer/vid.h"
#include "server/pr_ext.h"

// Each entry holds the bytes red, green, blue, alpha in that memory order, and VID_SetPalette
// fills the table. Index 255 is the transparent one.
unsigned int palette_rgba[256];

gl_bind_texture_t gl_bind_texture;
// Set to 1 only once both multitexture entry points below are non-null, so code must test it
// before calling either pointer.
int mtex_enabled;
gl_mtexcoord_t gl_mtexcoord;
gl_select_texture_t gl_select_texture;
// Written only when a multitexture variant is accepted. A failed choice leaves the old values in
// place, so they mean something only while mtex_enabled is 1.
unsigned int target_texture0, target_texture1;

static std::string gl_extensions;
static cpu_report_t cpu;

const std::string &GL_ExtensionString() { return gl_extensions; }
const cpu_report_t &Sys_CPUReport() { return cpu; }

int VID_SetupPixelFormat() {
    // The window system picks the closest format when the window is made; 32 depth
    // bits are asked for first and the window code retries with 24.
    SDLGL_RequestPixelFormat(32);
    return 1;
}

// Scales the processor ticks by the reference counter: 3,000,000 ticks over 1,000,000 counts of a
// 1,000,000,000 Hz counter is 3,000,000,000 Hz, so 3000 is returned. The product needs 128 bits,
// since 20,000,000,000 ticks at that frequency already exceeds 64.
long long Sys_CPUSpeedMHz(unsigned long long tsc_ticks, unsigned long long counter_frequency,
                          unsigned long long counter_ticks) {
    if (counter_ticks == 0) return 0;
    const unsigned __int128 hz =
        static_cast<unsigned __int128>(tsc_ticks) * counter_frequency / counter_ticks;
    return static_cast<long long>(hz / 1000000u);
}

void Sys_MeasureCPUSpeed() {
#ifdef MIRADORE_X86
    using clock = std::chrono::steady_clock;
    // The clock's period is a fraction of a second, so turning it over gives ticks per second: a
    // period of 1/1000000000 gives 1000000000.
    const unsigned long long freq = static_cast<unsigned long long>(clock::period::den) /
                                    static_cast<unsigned long long>(clock::period::num);
    const auto c0 = clock::now();
    const unsigned long long t0 = __rdtsc();
    // The volatile counter keeps the empty loop from being optimised away; without it the two
    // readings could lie too close together to give a usable ratio.
    for (volatile int i = 0; i < 5000000; i = i + 1) {
    }
    const unsigned long long t1 = __rdtsc();
    const auto c1 = clock::now();
    const long long mhz = Sys_CPUSpeedMHz(
        t1 - t0, freq, static_cast<unsigned long long>((c1 - c0).count()));
    if (mhz > 0) Con_Printf("\nCPU Speed: %d MHz\n", static_cast<int>(mhz));
#endif
}

void Sys_DetectCPU() {
    // Cleared first because the early return below, and builds for other processors, leave most
    // fields unset; they then read as zero and an empty vendor.
    std::memset(&cpu, 0, sizeof(cpu));
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    // sysconf reports failure as -1, which leaves memory_kb at 0. The product is taken in 64 bits
    // before dividing: 4194304 pages of 4096 bytes give 16777216 Kb.
    if (pages > 0 && page_size > 0)
        cpu.memory_kb = static_cast<int>(static_cast<long long>(pages) * page_size / 1024);
#ifdef MIRADORE_X86
    unsigned a, b, c, d;
    if (!__get_cpuid(0, &a, &b, &c, &d)) return;  // no identification instruction
    // The twelve vendor letters come back in the registers in the order b, d, c, not b, c, d, and
    // carry no terminator of their own.
    std::memcpy(cpu.vendor, &b, 4);
    std::memcpy(cpu.vendor + 4, &d, 4);
    std::memcpy(cpu.vendor + 8, &c, 4);
    cpu.vendor[12] = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        cpu.has_mmx = (d >> 23) & 1;
        cpu.family = (a >> 8) & 15;
        cpu.has_tsc = (d >> 4) & 1;
        // Sys_MeasureCPUSpeed reads the time-stamp counter without checking for it, so the feature
        // bit has to be tested here first.
        if (cpu.has_tsc) Sys_MeasureCPUSpeed();
    }
    // Extended leaves have their own upper limit. Leaf 0x80000001 may be read only when that limit
    // lies above 0x80000000; otherwise the three extended flags stay 0.
    const unsigned highest = __get_cpuid_max(0x80000000u, nullptr);
    if (highest > 0x80000000u && __get_cpuid(0x80000001u, &a, &b, &c, &d)) {
        cpu.has_3dnow = (d >> 31) & 1;
        cpu.has_3dnow_ext = (d >> 30) & 1;
        cpu.has_mmx_ext = (d >> 22) & 1;
    }
#endif
}

// glGetString returns null on an error, and neither %s nor a std::string assignment may be given
// null.
static const char *GLText(GLenum name) {
    const GLubyte *s = glGetString(name);
    return s ? reinterpret_cast<const char *>(s) : "";
}

// Searches gl_extensions, so GL_Init must have filled it already. The extension's entry point is
// used when it is advertised and -gl11 is absent, otherwise the core one. There is no fallback
// between them: a failed lookup on the chosen path ends in Sys_Error.
void GL_CheckTextureObjects() {
    if (gl_extensions.find("GL_EXT_texture_object") != std::string::npos &&
        !COM_CheckParm("-gl11")) {
        gl_bind_texture =
            reinterpret_cast<gl_bind_texture_t>(SDLGL_GetProcAddress("glBindTextureEXT"));
        if (!gl_bind_texture) Sys_Error("GetProcAddress for BindTextureEXT failed");
        return;
    }
    // The core binding lives in the GL library the window system has loaded.
    gl_bind_texture = reinterpret_cast<gl_bind_texture_t>(SDLGL_GetProcAddress("glBindTexture"));
    if (!gl_bind_texture) Sys_Error("No texture objects!");
}

// Clears the three globals before anything else, so every path that returns without a match leaves
// multitexture off. The lookup is a parameter, which lets the choice run without a GL context.
const char *GL_ChooseMultitexture(const char *extensions, bool nomtex, gl_proc_lookup_t lookup) {
    mtex_enabled = 0;
    gl_mtexcoord = nullptr;
    gl_select_texture = nullptr;
    if (nomtex) return "&f9001 Multitexture Disabled\n\n &r";
    const char *ext = extensions ? extensions : "";
    struct variant_t {
        const char *name, *coord, *select, *line;
        unsigned unit0, unit1;
    };
    // Listed in order of preference: the first one both advertised and callable wins. The unit
    // numbers differ between the extensions, so they travel with the function names.
    static const variant_t variants[2] = {
        {"GL_ARB_multitexture ", "glMultiTexCoord2fARB", "glActiveTextureARB",
         "&f9001 GL_ARB_multitexture enabled &r \n\n", 0x84C0, 0x84C1},
        {"GL_SGIS_multitexture ", "glMTexCoord2fSGIS", "glSelectTextureSGIS",
         "&f9001 GL_SGIS_multitexture enabled\n\n &r", 0x835E, 0x835F},
    };
    for (const variant_t &v : variants) {
        if (!std::strstr(ext, v.name)) continue;
        gl_mtexcoord = reinterpret_cast<gl_mtexcoord_t>(lookup(v.coord));
        gl_select_texture = reinterpret_cast<gl_select_texture_t>(lookup(v.select));
        if (!gl_mtexcoord || !gl_select_texture) {
            // Advertised but not callable: draw without it rather than call null.
            gl_mtexcoord = nullptr;
            gl_select_texture = nullptr;
            // Goes on to the next variant, so a driver whose first extension cannot be called may
            // still get the second.
            continue;
        }
        target_texture0 = v.unit0;
        target_texture1 = v.unit1;
        mtex_enabled = 1;
        return v.line;
    }
    return "\n&f9001 Multitexture Not Found\n &r";
}

void GL_CheckMultitexture() {
    Con_Printf("%s", GL_ChooseMultitexture(gl_extensions.c_str(), COM_CheckParm("-nomtex") != 0,
                                           SDLGL_GetProcAddress));
}

// Needs a current GL context, as it reads driver strings and sets state.
void GL_Init() {
    Sys_DetectCPU();
    Con_Printf("CPU Family: %i\n", cpu.family);
    Con_Printf("CPU Vendor: %s\n", cpu.vendor);
    Con_Printf("Memory: %i Kb\n\n", cpu.memory_kb);
    Con_Printf("Detecting CPU extensions:\n");
    if (cpu.has_3dnow) Con_Printf(" *3DNow detected\n");
    if (cpu.has_3dnow_ext) Con_Printf(" *3DNow extensions detected\n");
    if (cpu.has_mmx) Con_Printf(" *MMX detected\n");
    if (cpu.has_mmx_ext) Con_Printf(" *MMX extensions detected\n");

    Con_Printf("\nGL_VENDOR: %s\n", GLText(GL_VENDOR));
    Con_Printf("GL_RENDERER: %s\n", GLText(GL_RENDERER));
    Con_Printf("GL_VERSION: %s\n\n", GLText(GL_VERSION));
    // Has to be saved before GL_CheckTextureObjects and GL_CheckMultitexture run, because both
    // search this copy instead of asking the driver again.
    gl_extensions = GLText(GL_EXTENSIONS);  // a core-profile driver gives none
    Con_Printf("GL_EXTENSIONS:\n%s\n", gl_extensions.c_str());
    Con_Printf("\nKSG extensions: %s\n", PR_ExtensionList());

    GL_CheckTextureObjects();
    GL_CheckMultitexture();

    glLineWidth(2);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearColor(0, 0, 0, 0);
    glCullFace(GL_FRONT);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DITHER);
    glAlphaFunc(GL_GREATER, 0);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    // These four settings belong to the texture object bound at this moment. Textures bound later
    // carry their own filters and wrap modes.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);

    Con_Printf("Forcing glFinish\n");
    glFinish();
}

void GL_ClearToBlack() {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDLGL_SwapBuffers();
}

// The 1 added to each byte maps 0..255 onto 1/256..1, so the power is never taken of zero. With
// gamma 0.5, byte 127 gives the square root of 0.5 times 256, about 181.02, and is stored as 181.
void VID_GammaCorrect(unsigned char *palette, double gamma) {
    for (int i = 0; i < 768; i++) {
        const double v = std::pow((palette[i] + 1) / 256.0, gamma) * 256.0;
        // Compared before the cast: a wild -gamma gives huge or NaN values.
        const int b = !(v > 0) ? 0 : v >= 255 ? 255 : static_cast<int>(v);
        palette[i] = static_cast<unsigned char>(b);
    }
}

// A -gamma given as the last argument has no value after it, and the default of 1.0 is used.
void VID_ApplyGamma(unsigned char *palette) {
    double gamma = 1.0;
    const int i = COM_CheckParm("-gamma");
    if (i && i + 1 < com_argc) gamma = Com_atof(com_argv[i + 1]);
    VID_GammaCorrect(palette, gamma);
}

// Expects 256 triples of red, green and blue. Copying bytes instead of shifting keeps the memory
// order the same on either endianness.
void VID_SetPalette(unsigned char *palette) {
    for (int i = 0; i < 256; i++) {
        const unsigned char *p = palette + 3 * i;
        const unsigned char rgba[4] = {p[0], p[1], p[2], 255};
        std::memcpy(&palette_rgba[i], rgba, 4);
    }
    // Must follow the loop, which has just given this entry an alpha of 255; zero clears its
    // colour and alpha together.
    palette_rgba[255] = 0;
}
