// Placeholder screen module; its own issue replaces this file.
#include "client/screen.h"

int updates_disabled;
int refdef_dirty;

void SCR_Init() {}
void SCR_UpdateScreen() {}
void SCR_EndLoadingPlaque() {}
