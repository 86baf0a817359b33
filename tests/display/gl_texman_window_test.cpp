// The texture manager's console interface in the windowed engine on the
// generated game: filter modes and gl_max_size after start-up.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>
#include <cstdlib>
#include <string>

#include "support/text_support.h"
#include "support/video_support.h"

namespace {

// The driver's largest texture, asked through a context of our own.
int DriverMaxTextureSize() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return -1;
    SDL_Window *w = SDL_CreateWindow("max", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext c = w ? SDL_GL_CreateContext(w) : nullptr;
    GLint size = -1;
    if (c) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    if (c) SDL_GL_DeleteContext(c);
    if (w) SDL_DestroyWindow(w);
    SDL_Quit();
    return size;
}

TEST(TexManWindow, TextureModeAndMaxSizeAtTheConsole) {
    const int driver_max = DriverMaxTextureSize();
    ASSERT_GT(driver_max, 0);

    const std::string dir = video_test::MakeGameCopy();
    video_test::Engine e = video_test::StartEngine(
        dir, {"-window", "-condebug", "+gl_texturemode", "+gl_texturemode", "foo", "+gl_texturemode", "gl_nearest",
              "+gl_texturemode", "+gl_max_size", "+quit"},
        {"MIRADORE_NONINTERACTIVE=1"});
    ASSERT_EQ(video_test::WaitEngine(e, 120), 0) << video_test::ReadFile(e.err_path);
    const std::string log = video_test::ReadFile(dir + "/zv1/kconsole.log");
    video_test::RemoveTree(dir);

    // The three answers come in order.
    const size_t first = log.find("GL_LINEAR_MIPMAP_LINEAR\n");
    ASSERT_NE(first, std::string::npos) << log;
    const size_t bad = log.find("bad filter name\n", first);
    ASSERT_NE(bad, std::string::npos) << log;
    EXPECT_NE(log.find("GL_NEAREST\n", bad), std::string::npos) << log;

    const size_t at = log.find("\"gl_max_size\" is \"");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(atoi(log.c_str() + at + 18), driver_max) << log.substr(at, 40);
}

}  // namespace
