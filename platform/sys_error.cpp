// Fatal errors and the normal exit.
#include "core/host.h"
#include "core/khost.h"
#include "core/sys.h"
#include "platform/sys_console.h"
#include "platform/sys_platform.h"
#include "renderer/vid.h"
#include <SDL.h>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

sys_error_hook_t error_hook;
bool error_box_shown;   // the first box was shown: later ones are "Double Korvo Error"
bool shutdown_called;   // Host_Shutdown ran (or is running) for this exit
bool khost_stopped;     // the console host was told to finish

bool HaveDisplay() {
    const char *x = getenv("DISPLAY"), *w = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

void ShowErrorBox(const char *caption, const char *text) {
    if (!getenv("MIRADORE_NONINTERACTIVE") && HaveDisplay() &&
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) == 0)
        return;
    fprintf(stderr, "%s: %s\n", caption, text);
    fflush(stderr);
}

void WaitForEnter() {
    Sys_SetErrorWait(true);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        if (Sys_ConsoleInput()) break;
        if (Sys_ConsoleAtEnd()) break;  // nobody can press Enter any more
        Sys_ConsoleWaitInput(10);
    }
    Sys_SetErrorWait(false);
}

}  // namespace

void Sys_SetErrorHook(sys_error_hook_t hook) { error_hook = hook; }

void Sys_Error(const char *fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);

    if (error_hook) error_hook(text);

    if (sys_dedicated) {
        const char *stars = "***********************************\n";
        Sys_ConsoleWrite("\n");
        Sys_ConsoleWrite(stars);
        Sys_ConsoleWrite("ERROR: ");
        Sys_ConsoleWrite(text);
        Sys_ConsoleWrite("\n");
        Sys_ConsoleWrite("Press Enter to exit\n");
        Sys_ConsoleWrite(stars);
        WaitForEnter();
    } else {
        const char *caption = "Double Korvo Error";
        if (!error_box_shown) {
            error_box_shown = true;
            VID_ReleaseMouse();
            caption = "Korvo Error";
        }
        ShowErrorBox(caption, text);
    }

    if (!shutdown_called) {
        shutdown_called = true;
        Host_Shutdown();
    }
    if (!khost_stopped) {
        khost_stopped = true;
        KHost_Shutdown();
    }
    exit(1);
}

void Sys_Quit() {
    if (!shutdown_called) {
        shutdown_called = true;
        Host_Shutdown();
    }
    if (sys_dedicated) Sys_ConsoleClose();
    if (!khost_stopped) {
        khost_stopped = true;
        KHost_Shutdown();
    }
    Sys_FreeMemoryBlock();
    exit(0);
}
