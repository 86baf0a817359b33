// Placeholder video module; the window issue replaces this file whole.
#include "renderer/vid.h"

int ActiveApp = 1;
int Minimized = 0;

void VID_Init(unsigned char *) {}
void VID_Shutdown() {}
void VID_ReleaseMouse() {}
