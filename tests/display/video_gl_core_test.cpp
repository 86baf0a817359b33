// OpenGL start-up on a core-profile context, whose driver gives no extension string.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/sdl_gl.h"
#include "platform/sdl_video.h"
#include "renderer/gl_vid.h"

// Brings up a window with a core 3.3 context, where glGetString gives null for the extensions, and
// checks that GL_Init copes with it. The attributes have to be set before the window is created,
// and the context made current before the query and GL_Init. The test skips where no such context
// can be had.
TEST(VideoGLCore, StartUpWithoutAnExtensionString) {
    const char *why = nullptr;
    ASSERT_TRUE(SDLVID_Init(&why)) << why;
    SDLGL_RequestPixelFormat(24);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    ASSERT_EQ(SDLVID_CreateWindow("core", 0, 0, 64, 64, SDLVID_WINDOWED, 0), SDLVID_OK);
    if (!SDLGL_CreateContext(&why)) GTEST_SKIP() << "no core-profile context: " << why;
    ASSERT_TRUE(SDLGL_MakeCurrent());
    typedef const unsigned char *(*get_string_t)(unsigned int);
    auto get_string = reinterpret_cast<get_string_t>(SDLGL_GetProcAddress("glGetString"));
    ASSERT_NE(get_string, nullptr);
    if (get_string(0x1F03 /* GL_EXTENSIONS */)) GTEST_SKIP() << "the driver gave extensions";

    // Set to 1 first, so that the 0 below shows GL_Init cleared it.
    mtex_enabled = 1;
    GL_Init();
    EXPECT_TRUE(GL_ExtensionString().empty());
    EXPECT_EQ(mtex_enabled, 0);
    EXPECT_NE(gl_bind_texture, nullptr);  // the core binding
    SDLVID_Quit();
}
