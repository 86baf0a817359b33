// Texture uploads against a real OpenGL driver: the sizes and levels the
// driver holds after GL_LoadTexture.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstring>
#include <vector>

#include "core/cvar.h"
#include "renderer/gl_texman.h"
#include "renderer/vid.h"
#include "support/tex_support.h"

namespace {

// Uploads textures through GL_LoadTexture on a hidden window and asks the driver what it then
// holds: level sizes, alpha bits, filter and pixels. One window and one context are made before
// the first test, shared by the tests and torn down after the last. Level leaves its texture
// bound, so the direct glGetTexParameteriv and glGetTexImage calls read whichever texture was
// passed to it last.
class TexManGL : public ::testing::Test {
protected:
    static SDL_Window *window;
    static SDL_GLContext context;

    static void SetUpTestSuite() {
        setenv("MIRADORE_NONINTERACTIVE", "1", 1);
        tex_test::StartCore();
        // A failed ASSERT returns from this function at once, so context stays null and SetUp then
        // skips the tests.
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // SDL needs the GL attributes set before the window is created.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        window = SDL_CreateWindow("texman", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        context = SDL_GL_CreateContext(window);
        ASSERT_NE(context, nullptr) << SDL_GetError();
        GL_SetTextureCalls(nullptr);
        GL_TextureInit();
    }
    static void TearDownTestSuite() {
        // Set-up may have stopped halfway, so each handle is tested; the context goes before its
        // window.
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    void SetUp() override {
        if (!context) GTEST_SKIP() << "no GL context";
    }

    static GLint Level(int texnum, int level, GLenum what) {
        glBindTexture(GL_TEXTURE_2D, texnum);
        // The -1 survives a failed query, so it can't pass for a real size.
        GLint v = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, what, &v);
        return v;
    }
};
SDL_Window *TexManGL::window;
SDL_GLContext TexManGL::context;

TEST_F(TexManGL, DriverHoldsTheScaledSizesAndEveryLevel) {
    GLint driver_max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &driver_max);
    EXPECT_GT(driver_max, 0);
    EXPECT_EQ((GLint)gl_max_size.value, driver_max);

    std::vector<unsigned char> rgba(320 * 200 * 4, 0x80);
    char id[64] = "display/320x200";
    // Each side grows to a power of two: 320 to 512, 200 to 256.
    const int t = GL_LoadTexture(id, sizeof id, 320, 200, rgba.data(), 1, 0, 4);
    EXPECT_EQ(Level(t, 0, GL_TEXTURE_WIDTH), 512);
    EXPECT_EQ(Level(t, 0, GL_TEXTURE_HEIGHT), 256);
    EXPECT_EQ(Level(t, 1, GL_TEXTURE_WIDTH), 256);
    EXPECT_EQ(Level(t, 1, GL_TEXTURE_HEIGHT), 128);
    // Nine halvings take 512 to 1; the height gets there at level 8 and stays at 1.
    EXPECT_EQ(Level(t, 9, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(Level(t, 9, GL_TEXTURE_HEIGHT), 1);
    EXPECT_EQ(Level(t, 0, GL_TEXTURE_ALPHA_SIZE), 0);  // no transparency asked for
    GLint min_filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    EXPECT_EQ(min_filter, GL_LINEAR_MIPMAP_LINEAR);

    Cvar_Set("gl_max_size", "256");
    char small[64] = "display/320x200 small";
    const int s = GL_LoadTexture(small, sizeof small, 320, 200, rgba.data(), 0, 1, 4);
    // The cap cuts the width from 512 to 256, while the height of 256 already fits.
    EXPECT_EQ(Level(s, 0, GL_TEXTURE_WIDTH), 256);
    EXPECT_EQ(Level(s, 0, GL_TEXTURE_HEIGHT), 256);
    EXPECT_GT(Level(s, 0, GL_TEXTURE_ALPHA_SIZE), 0);
    // The cvar outlives this test, so the driver's limit is put back.
    Cvar_SetValue("gl_max_size", (float)driver_max);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(TexManGL, EightBitPixelReadsBackInItsPaletteColour) {
    const unsigned char colour[4] = {10, 200, 30, 255};
    memcpy(&palette_rgba[7], colour, 4);
    const unsigned char index = 7;
    char id[64] = "display/1x1";
    const int t = GL_LoadTexture(id, sizeof id, 1, 1, &index, 0, 0, 1);
    // The 1x1 source grows to 2x2. These must be ASSERTs, because back has room for just 2x2 RGBA
    // texels.
    ASSERT_EQ(Level(t, 0, GL_TEXTURE_WIDTH), 2);
    ASSERT_EQ(Level(t, 0, GL_TEXTURE_HEIGHT), 2);
    unsigned char back[2 * 2 * 4];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
    for (int i = 0; i < 4; i++) EXPECT_EQ(memcmp(back + i * 4, colour, 4), 0) << i;
}

}  // namespace
