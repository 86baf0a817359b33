// Idle waits and the window-message pump.
#include "core/sys.h"
#include "platform/sdl_events.h"
#include <SDL.h>
#include <unistd.h>

int scr_skipupdate;

void Sys_Sleep() { usleep(1000); }

void Sys_SleepUntilInput(int milliseconds) {
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_WaitEventTimeout(nullptr, milliseconds);
    else
        usleep((useconds_t)milliseconds * 1000);
}

void Sys_PumpMessages() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        scr_skipupdate = 0;
        VID_HandleEvent(&event);
    }
}
