// Screen composition (placeholder interface).
#pragma once

extern int updates_disabled;  // no screen updates (set at shutdown)

void SCR_Init();
void SCR_UpdateScreen();
void SCR_EndLoadingPlaque();
