// Window, video modes and frame presentation.
#pragma once

extern int ActiveApp;   // the main window is active (has focus)
extern int Minimized;   // the main window is minimised

extern unsigned int palette_rgba[256];  // bytes r, g, b, a of each palette index

// The drawable size of the window, its rectangle and centre on the desktop.
extern int window_width, window_height;
extern int window_center_x, window_center_y;
struct vid_rect_t { int left, top, right, bottom; };
extern vid_rect_t window_rect;

// The virtual 2-D screen all 2-D drawing is laid out in (at least 320 x 200).
extern int screen_width, screen_height;

void VID_Init(unsigned char *palette);
int VID_SetMode(int modenum, unsigned char *palette);
void VID_SetPalette(unsigned char *palette);
void VID_Shutdown();
void VID_ReleaseMouse();

// Drawing rectangle for a screen update, and presenting the finished frame.
void GL_BeginRendering(int *x, int *y, int *width, int *height);
void GL_EndRendering();

// Activation and input-state handling driven by the window events.
void VID_AppActivate(int active, int minimized);
void VID_ClearAllStates();

// Mode list: 0 is the windowed mode, 1 upward the full-screen modes.
int VID_NumModes();
const char *VID_GetModeDescription(int mode);     // null outside the list
const char *VID_GetExtModeDescription(int mode);  // null outside the list

// Key translation: a set-1 keyboard scan code (0..255) to a key number (0 = none).
int VID_MapKey(int scancode);
