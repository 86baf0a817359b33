// Window events: the system layer's message pump hands every SDL event here.
#pragma once
#include <SDL.h>

void VID_HandleEvent(const SDL_Event *event);
