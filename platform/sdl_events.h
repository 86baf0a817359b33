// The window's event dispatcher: Sys_PumpMessages hands it every SDL event.
#pragma once

union SDL_Event;

void VID_HandleEvent(const SDL_Event *event);

// The set-1 keyboard scan code of an SDL scan code (extended keys share the code of
// their main-block or keypad twin); 0 for keys that have none.
int VID_SDLScancodeToSet1(int sdl_scancode);
