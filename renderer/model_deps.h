// Entry points of neighbouring modules that the model loaders call.
#pragma once
#include "core/common.h"
#include "core/host.h"
#include "renderer/gl_texman.h"
#include "renderer/image.h"
#include "renderer/model.h"
#include "renderer/wad.h"
