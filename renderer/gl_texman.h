// Texture manager: every image the engine draws goes to OpenGL through
// GL_LoadTexture, which remembers what was uploaded under which identifier.
#pragma once
#include <GL/gl.h>
#include <cstdint>

#include "core/cvar.h"

#define MAX_GLTEXTURES 2048

struct gltexture_t {
    int32_t width, height;      // size as handed in (before scaling)
    int32_t texnum;             // OpenGL texture name
    int32_t bytesperpixel;      // 1 (palette indices) or 4 (RGBA)
    char identifier[64];
    int32_t mipmap;             // uploaded with mip levels
    uint16_t crc;               // CRC_Block of the image bytes
};

// The GL entry points the texture manager uses. Tests install their own to
// watch uploads without a context; a null table restores the real ones.
struct gltexcalls_t {
    void (*BindTexture)(GLenum target, GLuint texture);
    void (*TexImage2D)(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                       GLint border, GLenum format, GLenum type, const void *pixels);
    void (*TexParameterf)(GLenum target, GLenum pname, GLfloat param);
    void (*GetIntegerv)(GLenum pname, GLint *params);
};
void GL_SetTextureCalls(const gltexcalls_t *calls);

extern cvar_t gl_max_size;

// Registers gl_max_size (set to the driver's maximum texture size) and the
// gl_texturemode and resetTextures commands; run by the 2-D start-up.
void GL_TextureInit();

// gl_max_size as the uploads use it: at least 1, a power of two, at most 1024.
int GL_MaxSize();

// Loads (or finds) an image and returns its texture number. identifier is the
// caller's buffer of identsize bytes: an empty one is named automatically, and
// a second, different image under a used identifier is renamed "%s_%i"; the
// buffer holds the identifier used afterwards (cut to fit, the suffix kept).
// Returns 0 for an image without pixels.
int GL_LoadTexture(char *identifier, int identsize, int width, int height, const unsigned char *data,
                   int mipmap, int alpha, int bytesperpixel);

// Uploads into the bound texture.
void GL_UploadMipmapped(const unsigned *data, int width, int height, int alpha);
void GL_UploadNoMip(const unsigned *data, int width, int height, int alpha);
void GL_Upload8(const unsigned char *data, int width, int height, int mipmap, int alpha);

// Image scaling of RGBA pixels: bilinear resampling, and halving in place.
void GL_ResampleTexture(const unsigned *in, int inwidth, int inheight, unsigned *out, int outwidth,
                        int outheight);
void GL_MipMap(unsigned char *data, int width, int height);

// Texture numbers: every OpenGL texture name comes from one counter starting
// at 1. GL_ReserveTexnums takes count names in a row and returns the first.
int GL_ReserveTexnums(int count);

// The table, for listings and tests.
int GL_NumTextures();
const gltexture_t *GL_TextureRecord(int index);

void GL_TextureMode_f();
void GL_ResetTextures_f();
