// Window, display modes, cursor and message boxes on SDL2.
#pragma once

struct SDL_Window;

struct sdl_display_mode_t { int width, height, bpp; };

// Starts SDL's video part; false (with the reason in *why) when there is no display.
bool SDLVID_Init(const char **why);
void SDLVID_Quit();

// The display modes of the first display (at most `max`), and the desktop's mode.
int SDLVID_DisplayModes(sdl_display_mode_t *out, int max);
bool SDLVID_ModeListed(int width, int height, int bpp);
void SDLVID_DesktopMode(int *width, int *height, int *bpp);
bool SDLVID_DesktopIsPalettized();

// The one main window. kind: 0 captioned window, 1 full screen switching the display
// to width x height x bpp, 2 full screen on the desktop's own mode. The window is made
// for OpenGL; when the requested depth bits cannot be had, 24 are tried.
// Returns SDLVID_OK, SDLVID_NO_WINDOW or SDLVID_NO_MODE (the display mode was refused).
enum { SDLVID_WINDOWED = 0, SDLVID_FULLSCREEN = 1, SDLVID_FULLSCREEN_DESKTOP = 2 };
enum { SDLVID_OK = 0, SDLVID_NO_WINDOW = 1, SDLVID_NO_MODE = 2 };
int SDLVID_CreateWindow(const char *title, int x, int y, int width, int height, int kind,
                         int bpp);
void SDLVID_DestroyWindow();
SDL_Window *SDLVID_Window();
unsigned SDLVID_WindowID();

void SDLVID_ShowWindow();
void SDLVID_RaiseWindow();
void SDLVID_MinimizeWindow();
void SDLVID_MoveWindow(int x, int y);
void SDLVID_GetWindowPosition(int *x, int *y);
bool SDLVID_WindowShown();
// Leaves the full-screen mode for the desktop's, or takes it again.
void SDLVID_RestoreDesktopMode();
bool SDLVID_ResumeFullscreen();

// Cursor and mouse capture (all act on the main window).
void SDLVID_ShowCursor(bool show);
void SDLVID_CaptureMouse(bool capture);  // keep the pointer inside the window
void SDLVID_WarpMouse(int x, int y);     // window coordinates
void SDLVID_GetMouse(int *x, int *y);    // window coordinates
unsigned SDLVID_MouseButtons();          // left bit 0, right bit 1, middle bit 2

// A yes/no question; non-interactive (MIRADORE_NONINTERACTIVE or no display) it is
// written to stderr and answered yes.
bool SDLVID_AskYesNo(const char *title, const char *text);
