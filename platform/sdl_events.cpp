// Placeholder window-event handler until the window module handles events.
#include "platform/sdl_events.h"
#include "core/sys.h"

void VID_HandleEvent(const SDL_Event *event) {
    if (event->type == SDL_QUIT) Sys_Quit();
}
