// Window, video modes and frame presentation.
#pragma once

extern int ActiveApp;   // the main window is active (has focus)
extern int Minimized;   // the main window is minimised

extern unsigned int palette_rgba[256];  // bytes r, g, b, a of each palette index

void VID_Init(unsigned char *palette);
void VID_SetPalette(unsigned char *palette);
void VID_Shutdown();
void VID_ReleaseMouse();
