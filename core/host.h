// The host: start-up of every module, the frame, errors and shutdown.
#pragma once
#include "core/cvar.h"

struct client_t;

// Start-up parameters filled by the system layer.
struct hostparms_t {
    const char *basedir;
    const char *cachedir;
    int argc;
    const char **argv;
    void *membase;
    int memsize;
};

extern hostparms_t host_parms;
extern int host_initialized;
extern int host_hunklevel;
extern double realtime;        // seconds of real time
extern double host_frametime;  // filtered length of the current frame
extern double host_time;       // host clock, 1.0 after start-up
extern int host_framecount;
extern client_t *host_client;  // the client served by the current command or server step
extern unsigned char *host_basepal;    // gfx/palette.lmp (windowed engine)
extern unsigned char *host_colormap;   // gfx/colormap.lmp (windowed engine)

extern cvar_t show_fps, max_fps, host_framerate, slowmo, host_speeds, sys_ticrate, serverprofile,
    fraglimit, timelimit, teamplay, samelevel, noexit, skill, mod_turbo, developer, debug_textures_open,
    debug_textures_fail, deathmatch, coop, pausable, temp1, temp2;

#define HOST_MIN_MEMORY 0x550000        // 5.3 MB
#define HOST_MIN_MEMORY_MPACK 0x650000  // 6.3 MB with a mission pack

void Host_Init(hostparms_t *parms);
void Host_Frame(float time);
[[noreturn]] void Host_Error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Host_EndGame(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Host_Shutdown();
void Host_ShutdownServer(bool crash);
void Host_ClearMemory();
void Host_DropClient(bool crash);
void Host_ClientPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Host_BroadcastPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Host_ClientStuffText(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Host_WriteConfig();

// Steps of the above, offered for the modules and tests that drive them.
void Host_InitLocal();
void Host_InitMaxClients();
bool Host_FilterTime(float time);  // false: the frame is refused
void Host_RunFrame(float time);
void Host_ResetFrameClock();       // realtime and the last frame time back to 0
// Test seam: called by Host_Shutdown once it has marked itself done and before any
// module stops, so a test can raise a fatal error in the middle of a shutdown.
// Null (the default) calls nothing.
void Host_SetShutdownHook(void (*hook)());
