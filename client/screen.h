// Screen composition: builds and presents each frame.
#pragma once

extern int updates_disabled;   // no screen updates (set at shutdown)
extern int refdef_dirty;       // the view rectangle must be computed again
extern int console_forced_up;  // the console covers the screen (no level entered)

void SCR_Init();
void SCR_UpdateScreen();
void SCR_EndLoadingPlaque();
