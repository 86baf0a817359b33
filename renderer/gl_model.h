// Model cache: the table of every known model, lookup by name, loading by file
// magic, alias data in the cache, visibility rows and the point-in-leaf walk.
#pragma once
#include "renderer/model.h"

struct cvar_t;

extern model_t *loadmodel;    // the record being loaded
extern char loadname[MAX_MODEL_NAME];  // file base name of the model being loaded
extern int mod_numknown;
extern cvar_t gl_subdivide_size;

// The placeholder texture that missing map textures get: a record followed by its
// four mip levels (offsets[]), set by the renderer's start-up (none until then).
extern texture_t *notexture_mip;

void Mod_Init();
void Mod_ClearAll();
void Mod_Print();  // the mcache command

model_t *Mod_FindRecord(const char *name);
model_t *Mod_Require(const char *name, int crash);
model_t *Mod_NumForName(model_t *mod, int crash);
void Mod_TouchModel(const char *name);
void *Mod_Extradata(model_t *mod);

// The dispatch step after the file is read: chooses the loader by magic.
// `data` is a private copy that the loaders may change; it is released after.
void Mod_LoadModelData(model_t *mod, unsigned char *data, int length);

leaf_t *Mod_PointInLeaf(const float *point, model_t *model);
uint8_t *Mod_LeafPVS(leaf_t *leaf, model_t *model);
uint8_t *Mod_DecompressVis(const uint8_t *in, model_t *model);

int VectorManhattanDistance(const float *a, const float *b);

// The built-in effect-only model used for every "progs/fx_" name.
const unsigned char *Mod_BuiltinFxData(int *length);

// Brush maps (model_brush.cpp). `data` is the whole file, `length` its size.
void Mod_LoadBrushModel(model_t *mod, unsigned char *data, int length);

// Hooks for steps that belong to modules built on top of the loader; each is
// skipped while it is null.
//  - the client's world keys (sky box, texture WAD files), run with the map's
//    entity text before its textures are read; never run on a dedicated server.
//  - the surface subdivision of sky and liquid surfaces.
extern void (*mod_worldkeys_hook)(const char *entities);
extern void (*mod_subdivide_hook)(surface_t *surface);

// The model name table (glow, effects, shadow, mesh drawing), run by every loader.
void Mod_SetModelEffects(model_t *mod);
// 1 when any palette index is a fullbright colour (above 223).
int HasFullbrights(const unsigned char *pixels, int count);
