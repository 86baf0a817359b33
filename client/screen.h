// Screen composition (placeholder interface).
#pragma once

extern int updates_disabled;  // no screen updates (set at shutdown)
extern int refdef_dirty;      // the view rectangle must be computed again

void SCR_Init();
void SCR_UpdateScreen();
void SCR_EndLoadingPlaque();
