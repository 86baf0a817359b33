// Entry points of neighbouring modules that the model loaders call.
#pragma once
#include "core/common.h"
#include "core/host.h"
#include "renderer/gl_texman.h"
#include "renderer/image.h"
#include "renderer/model.h"
#include "renderer/wad.h"

// The placeholder texture for missing map textures, made by the renderer's
// start-up (none until then).
extern texture_t *notexture_mip;
