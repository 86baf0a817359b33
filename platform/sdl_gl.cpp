// OpenGL context on SDL2.
#include "platform/sdl_gl.h"

#include <SDL.h>

#include "platform/sdl_video.h"

// Holds the one OpenGL context, created for the window that SDLVID_Window returns. The pixel
// format has to be requested before that window is created, because SDL reads the attributes then;
// the context follows, and it must be deleted before its window goes. A null gl_context marks the
// state without a context, in which swapping and deleting do nothing.
static SDL_GLContext gl_context;

void SDLGL_RequestPixelFormat(int depth_bits) {
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
    // The renderer draws with OpenGL 1.1 calls.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

int SDLGL_DepthBits() {
    if (!gl_context) return 0;
    int bits = 0;
    if (SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &bits) != 0) return 0;
    return bits;
}

bool SDLGL_CreateContext(const char **why) {
    SDL_Window *w = SDLVID_Window();
    if (!w) {
        if (why) *why = "no window";
        return false;
    }
    gl_context = SDL_GL_CreateContext(w);
    if (!gl_context) {
        // The text belongs to SDL and may change with a later SDL error, so use or copy it soon.
        if (why) *why = SDL_GetError();
        return false;
    }
    return true;
}

bool SDLGL_MakeCurrent() {
    return gl_context && SDL_GL_MakeCurrent(SDLVID_Window(), gl_context) == 0;
}

void SDLGL_ReleaseCurrent() {
    // Passing a null context only detaches it from the calling thread. gl_context is kept, so
    // SDLGL_MakeCurrent can attach it again.
    if (SDLVID_Window()) SDL_GL_MakeCurrent(SDLVID_Window(), nullptr);
}

void SDLGL_DeleteContext() {
    if (gl_context) SDL_GL_DeleteContext(gl_context);
    // Clearing the handle makes a second delete harmless and lets SDLGL_HaveContext report false.
    gl_context = nullptr;
}

bool SDLGL_HaveContext() { return gl_context != nullptr; }

void SDLGL_SwapBuffers() {
    if (gl_context && SDLVID_Window()) SDL_GL_SwapWindow(SDLVID_Window());
}

void *SDLGL_GetProcAddress(const char *name) { return SDL_GL_GetProcAddress(name); }
