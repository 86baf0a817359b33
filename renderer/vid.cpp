// Placeholder video module; the window issue replaces this file whole.
#include "renderer/vid.h"

int ActiveApp = 1;
int Minimized = 0;
unsigned int palette_rgba[256];

void VID_Init(unsigned char *) {}
void VID_SetPalette(unsigned char *) {}
void VID_Shutdown() {}
void VID_ReleaseMouse() {}
