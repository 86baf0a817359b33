// Surface lightmaps and polygons: every surface of a map gets a polygon with
// texture and lightmap coordinates and a place in one of the lightmap blocks.
#pragma once
#include <cstdint>

struct surface_t;
struct model_t;

constexpr int MAX_LIGHTMAPS = 512;
constexpr int BLOCK_WIDTH = 128;
constexpr int BLOCK_HEIGHT = 128;
constexpr int VERTEXSIZE = 7;  // x, y, z, texture s, t, lightmap s, t

struct poly_t {
    poly_t *next;
    poly_t *chain;
    int numverts;
    int flags;
    // numverts vertices of VERTEXSIZE floats follow the record.
    float *vert(int i) { return reinterpret_cast<float *>(this + 1) + i * VERTEXSIZE; }
    const float *vert(int i) const { return reinterpret_cast<const float *>(this + 1) + i * VERTEXSIZE; }
};

struct lightmap_rect_t {
    int l, t, w, h;
};

extern int lightmap_texture_base;
extern int lightmap_bytes;
extern int lightmap_modified[MAX_LIGHTMAPS];
extern lightmap_rect_t lightmap_rect[MAX_LIGHTMAPS];
extern model_t *current_model;
extern int tjunctions_removed;  // vertices removed on straight edges, for statistics

void GL_BuildLightmaps();
void GL_CreateSurfaceLightmap(surface_t *surf);
void GL_BuildSurfaceDisplayList(surface_t *surf);
int AllocBlock(int w, int h, int *x, int *y);
void R_ClearLightmapBlocks();  // every block empty
void R_BuildLightMap(surface_t *surf, uint8_t *dest, int stride);
void R_AddDynamicLights(surface_t *surf);
void R_RenderDynamicLightmaps(surface_t *surf);
// Uploads the changed rows of a bound block.
void R_UploadLightmapBlock(int block);
// Binds a block's texture on the current unit and uploads what changed.
void R_BindLightmap(int block);

// The system-memory copy of a block (128 x 128 x lightmap_bytes).
uint8_t *R_LightmapPixels(int block);
// Filled height of a block's column.
int R_BlockColumn(int block, int column);
