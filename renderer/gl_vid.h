// OpenGL start-up: pixel format, processor and driver report, entry points,
// fixed drawing state; the palette table and gamma.
#pragma once
#include <string>

typedef void (*gl_bind_texture_t)(unsigned int target, unsigned int texture);
typedef void (*gl_mtexcoord_t)(unsigned int unit, float s, float t);
typedef void (*gl_select_texture_t)(unsigned int unit);

extern gl_bind_texture_t gl_bind_texture;
extern int mtex_enabled;
extern gl_mtexcoord_t gl_mtexcoord;
extern gl_select_texture_t gl_select_texture;
extern unsigned int target_texture0, target_texture1;

// The driver's extension string as saved at start-up (empty when the driver gave none).
const std::string &GL_ExtensionString();

// Requests the pixel format for the window about to be made; 1 on success.
int VID_SetupPixelFormat();
void GL_Init();
void GL_CheckTextureObjects();
// Clears the window to black and presents it.
void GL_ClearToBlack();
void GL_CheckMultitexture();

// The multitexture choice for an extension string, with the entry points looked up
// through `lookup`; returns the console line to print and sets the mtex globals.
typedef void *(*gl_proc_lookup_t)(const char *name);
const char *GL_ChooseMultitexture(const char *extensions, bool nomtex, gl_proc_lookup_t lookup);

// Processor report.
struct cpu_report_t {
    int memory_kb;
    char vendor[13];
    int family;
    int has_3dnow, has_3dnow_ext, has_mmx, has_mmx_ext;
    int has_tsc;
};
void Sys_DetectCPU();
void Sys_MeasureCPUSpeed();
const cpu_report_t &Sys_CPUReport();
// Clock in MHz from the counter differences; 0 when the reference counter did not move.
long long Sys_CPUSpeedMHz(unsigned long long tsc_ticks, unsigned long long counter_frequency,
                          unsigned long long counter_ticks);

// Gamma: -gamma on the 768 palette bytes in place (once, before the table is built).
void VID_ApplyGamma(unsigned char *palette);
void VID_GammaCorrect(unsigned char *palette, double gamma);
