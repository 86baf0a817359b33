// Entry points of neighbouring modules that the model loaders call.
#pragma once
#include "core/common.h"
#include "core/host.h"
#include "renderer/model.h"
#include "renderer/wad.h"

// Textures and images. Weak until the texture manager and the image and WAD3
// readers are part of the engine: the loader skips a step whose entry is absent.
#define MOD_PENDING __attribute__((weak))
MOD_PENDING int GL_LoadTexture(char *identifier, int identsize, int width, int height, const unsigned char *data,
                               int mipmap, int alpha, int bytesperpixel);
MOD_PENDING unsigned char *loadimage(const char *name, int complain);
MOD_PENDING extern int image_width, image_height;

// The placeholder texture for missing map textures, made by the renderer's
// start-up (none until then).
extern texture_t *notexture_mip;
