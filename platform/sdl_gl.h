// OpenGL context on SDL2: pixel format request, context, presentation, entry points.
#pragma once

// Asks for the pixel format of the next window: double buffer, RGB 8/8/8, no alpha,
// accumulation or stencil, the given depth bits, a compatibility-profile context.
void SDLGL_RequestPixelFormat(int depth_bits);
// The depth bits the current window really got (0 without a context).
int SDLGL_DepthBits();

// Context of the current window; false (with SDL's reason in *why) on failure.
bool SDLGL_CreateContext(const char **why);
bool SDLGL_MakeCurrent();
void SDLGL_ReleaseCurrent();
void SDLGL_DeleteContext();
bool SDLGL_HaveContext();

void SDLGL_SwapBuffers();
void *SDLGL_GetProcAddress(const char *name);
