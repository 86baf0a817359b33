// Lightmap blocks, light building and surface polygons.
#include "renderer/r_lightmap.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/host.h"
#include "core/zone.h"
#include "renderer/gl_texman.h"
#include "renderer/gl_vid.h"
#include "renderer/model.h"
#include "renderer/r_dlight.h"
#include "renderer/render.h"

// Packs the light samples of a map's surfaces into shared 128 x 128 textures and builds the
// polygons that use them. GL_BuildLightmaps walks the loaded models: AllocBlock finds a surface
// its place, R_BuildLightMap writes its texels to a system-memory copy, and the polygon gets
// matching coordinates. While drawing, R_RenderDynamicLightmaps rewrites changed surfaces in that
// copy and widens the block's dirty rectangle, which goes to GL when the block is next bound.
int lightmap_texture_base;
// Serves as texel stride and as GL internal format. It has to stay 4, as R_BuildLightMap writes
// four bytes a texel and the buffer is sized for four.
int lightmap_bytes = 4;
int lightmap_modified[MAX_LIGHTMAPS];
lightmap_rect_t lightmap_rect[MAX_LIGHTMAPS];
model_t *current_model;
int tjunctions_removed;

namespace {

int block_allocated[MAX_LIGHTMAPS][BLOCK_WIDTH];
std::vector<uint8_t> lightmap_pixels;
// Room for the largest lightmap AllocBlock admits (127 x 128 texels).
unsigned block_lights[BLOCK_WIDTH * BLOCK_HEIGHT * 3];

void EnsurePixels() {
    // 512 blocks of 128 x 128 x 4 bytes, 32 MB, are allocated at first use and then kept, so
    // pointers from R_LightmapPixels stay good across maps.
    if (lightmap_pixels.empty()) lightmap_pixels.assign((size_t)MAX_LIGHTMAPS * BLOCK_WIDTH * BLOCK_HEIGHT * 4, 0);
}

// The origin sits at the far corner so that the first surface added pulls l and t down to its own
// position.
const lightmap_rect_t kEmptyRect = {BLOCK_WIDTH, BLOCK_HEIGHT, 0, 0};

// Light samples lie 16 texture units apart with one at both ends: an extent of 64 gives 5.
int SurfSmax(const surface_t *s) { return (s->texture_extents[0] >> 4) + 1; }
int SurfTmax(const surface_t *s) { return (s->texture_extents[1] >> 4) + 1; }

int NumStyles(const surface_t *s) {
    int n = 0;
    while (n < MAXLIGHTMAPS && s->styles[n] != 255) n++;
    return n;
}

// The surface's samples when all of them lie inside the model's lighting data.
bool Owns(const model_t *m, const surface_t *surf) {
    return m && m->surfaces && surf >= m->surfaces && surf < m->surfaces + m->numsurfaces;
}

// The data checked against is current_model's if the surface lies in its array, otherwise the
// world's. A 5 x 5 surface with two styles needs 25 * 3 * 2 = 150 bytes from its offset; if they
// run past the end, the result is null and the surface gets no static light.
const uint8_t *SurfaceSamples(const surface_t *surf, int size) {
    if (!surf->light_samples) return nullptr;
    const model_t *m = Owns(current_model, surf) ? current_model : cl_level.worldmodel;
    if (m && m->lightdata) {
        int64_t ofs = surf->light_samples - m->lightdata;
        int64_t need = (int64_t)size * 3 * NumStyles(surf);
        if (ofs < 0 || ofs + need > m->lightdatasize) return nullptr;
    }
    return surf->light_samples;
}

}  // namespace

uint8_t *R_LightmapPixels(int block) {
    EnsurePixels();
    return &lightmap_pixels[(size_t)block * BLOCK_WIDTH * BLOCK_HEIGHT * lightmap_bytes];
}

int R_BlockColumn(int block, int column) { return block_allocated[block][column]; }

void R_ClearLightmapBlocks() { memset(block_allocated, 0, sizeof block_allocated); }

// Skyline packing: for a start column, the tallest filled column under the width is the resting
// height; the lowest such height wins, the leftmost on a tie. After a 5 x 5 piece at (0,0), the
// next one finds height 5 at column 0 but 0 at column 5, so it goes to (5,0). Start columns stop
// before BLOCK_WIDTH - w, so w can be at most 127.
int AllocBlock(int w, int h, int *x, int *y) {
    for (int texnum = 0; texnum < MAX_LIGHTMAPS; texnum++) {
        int best = BLOCK_HEIGHT;
        for (int i = 0; i < BLOCK_WIDTH - w; i++) {
            int best2 = 0;
            int j;
            for (j = 0; j < w; j++) {
                if (block_allocated[texnum][i + j] >= best) break;
                if (block_allocated[texnum][i + j] > best2) best2 = block_allocated[texnum][i + j];
            }
            if (j == w) {
                *x = i;
                *y = best = best2;
            }
        }
        // best is still BLOCK_HEIGHT if no run of columns was free, so this also skips full
        // blocks.
        if (best + h > BLOCK_HEIGHT) continue;
        for (int i = 0; i < w; i++) block_allocated[texnum][*x + i] = best + h;
        return texnum;
    }
    Host_Error("AllocBlock: full, %i unable to find room for %i by %i lightmap", MAX_LIGHTMAPS, w, h);
}

// Adds to block_lights, so R_BuildLightMap must have filled it for the same surface just before.
void R_AddDynamicLights(surface_t *surf) {
    int smax = SurfSmax(surf), tmax = SurfTmax(surf);
    const texinfo_t *tex = surf->texinfo;
    for (int lnum = 0; lnum < MAX_DLIGHTS; lnum++) {
        if (!(surf->dlight_bits & (1u << (lnum & 31)))) continue;
        const dlight_t *dl = &cl_dlights[lnum];
        const plane_t *pl = surf->plane;
        float dist = pl->type < 3 ? dl->origin[pl->type] - pl->dist : DotProduct(dl->origin, pl->normal) - pl->dist;
        // Radius left where the light meets the plane. With radius 300, distance 100 and minlight
        // 0, rad is 200; a sample 96 by 48 units away has d = 96 + 24 = 120 and gains 80, which
        // for a colour of 1.0 is 80 * 256 = 20480, or 160 after the final shift by 7.
        float rad = dl->radius - std::fabs(dist);
        if (rad < dl->minlight) continue;
        float minlight = rad - dl->minlight;
        vec3_t impact;
        for (int i = 0; i < 3; i++) impact[i] = dl->origin[i] - pl->normal[i] * dist;
        float local0 = DotProduct(impact, tex->vecs[0]) + tex->vecs[0][3] - surf->texture_mins[0];
        float local1 = DotProduct(impact, tex->vecs[1]) + tex->vecs[1][3] - surf->texture_mins[1];
        int cr = (int)(dl->color[0] * 256), cg = (int)(dl->color[1] * 256), cb = (int)(dl->color[2] * 256);
        unsigned *bl = block_lights;
        for (int t = 0; t < tmax; t++) {
            int td = std::abs((int)(local1 - t * 16));
            for (int s = 0; s < smax; s++, bl += 3) {
                int sd = std::abs((int)(local0 - s * 16));
                // The larger side plus half the smaller stands in for the true distance without a
                // square root.
                int d = sd > td ? sd + (td >> 1) : td + (sd >> 1);
                if (d < minlight) {
                    int amount = (int)(rad - d);
                    bl[0] += (unsigned)(amount * cr);
                    bl[1] += (unsigned)(amount * cg);
                    bl[2] += (unsigned)(amount * cb);
                }
            }
        }
    }
}

void R_BuildLightMap(surface_t *surf, uint8_t *dest, int stride) {
    // Remembers that dynamic light is baked in, so that R_RenderDynamicLightmaps rebuilds the
    // surface once more after the light has gone.
    surf->cached_dlight = (surf->dlight_frame == frame_count);
    int smax = SurfSmax(surf), tmax = SurfTmax(surf);
    int size = smax * tmax;
    if (size > BLOCK_WIDTH * BLOCK_HEIGHT || size <= 0) return;
    const model_t *world = cl_level.worldmodel ? cl_level.worldmodel : current_model;
    bool lit = world ? world->lightdata != nullptr : true;
    if (lit) {
        memset(block_lights, 0, (size_t)size * 3 * sizeof(unsigned));
        const uint8_t *lightmap = SurfaceSamples(surf, size);
        if (lightmap) {
            for (int map = 0; map < MAXLIGHTMAPS && surf->styles[map] != 255; map++) {
                unsigned scale = (unsigned)light_style_values[surf->styles[map]];
                surf->cached_light[map] = (int)scale;
                for (int i = 0; i < size * 3; i++) block_lights[i] += lightmap[i] * scale;
                lightmap += size * 3;
            }
        }
        if (surf->dlight_frame == frame_count) R_AddDynamicLights(surf);
    } else {
        // Each unsigned becomes 0x7f7f7f7f, far above 32768, so a map without lighting data comes
        // out fully bright.
        memset(block_lights, 127, (size_t)size * 3 * sizeof(unsigned));
    }
    const unsigned *bl = block_lights;
    for (int t = 0; t < tmax; t++, dest += stride) {
        uint8_t *d = dest;
        for (int s = 0; s < smax; s++, bl += 3, d += 4) {
            // 32767 >> 7 is 255, the largest byte; from 32768 on the shift would give 256 or more
            // and wrap, so those sums are held at 255.
            for (int c = 0; c < 3; c++) d[c] = bl[c] < 32768 ? (uint8_t)(bl[c] >> 7) : 255;
            d[3] = 255;
        }
    }
}

// Must run before GL_BuildSurfaceDisplayList, which needs light_s and light_t for the lightmap
// coordinates.
void GL_CreateSurfaceLightmap(surface_t *surf) {
    if (surf->flags & (SURF_SKY | SURF_LIQUID)) return;
    int smax = SurfSmax(surf), tmax = SurfTmax(surf);
    surf->lightmap_block = AllocBlock(smax, tmax, &surf->light_s, &surf->light_t);
    uint8_t *base = R_LightmapPixels(surf->lightmap_block) +
                    ((size_t)surf->light_t * BLOCK_WIDTH + surf->light_s) * lightmap_bytes;
    R_BuildLightMap(surf, base, BLOCK_WIDTH * lightmap_bytes);
}

void GL_BuildSurfaceDisplayList(surface_t *surf) {
    const model_t *m = current_model;
    int lnumverts = surf->numedges;
    surf->visframe = 0;
    size_t bytes = sizeof(poly_t) + (size_t)lnumverts * VERTEXSIZE * sizeof(float);
    poly_t *poly = (poly_t *)Hunk_AllocName((int)bytes, "poly");
    poly->next = surf->polys;
    poly->flags = surf->flags;
    surf->polys = poly;
    const texinfo_t *ti = surf->texinfo;
    float tw = ti->texture && ti->texture->width ? (float)ti->texture->width : 1.0f;
    float th = ti->texture && ti->texture->height ? (float)ti->texture->height : 1.0f;
    for (int i = 0; i < lnumverts; i++) {
        int e = m->surfedges[surf->firstedge + i];
        // A positive surfedge takes the edge's first vertex; a negative one means the edge is
        // walked backwards, so its second vertex comes first.
        const float *vec = e > 0 ? m->vertexes[m->edges[e].v[0]].position : m->vertexes[m->edges[-e].v[1]].position;
        float s = DotProduct(vec, ti->vecs[0]) + ti->vecs[0][3];
        float t = DotProduct(vec, ti->vecs[1]) + ti->vecs[1][3];
        float *v = poly->vert(i);
        VectorCopy(vec, v);
        v[3] = s / tw;
        v[4] = t / th;
        // The 8 is half a 16-unit sample and aims at texel centres: a vertex at the surface's
        // minimum with light_s 5 gets (80 + 8) / 2048 = 5.5 / 128.
        v[5] = (s - surf->texture_mins[0] + surf->light_s * 16 + 8) / (BLOCK_WIDTH * 16);
        v[6] = (t - surf->texture_mins[1] + surf->light_t * 16 + 8) / (BLOCK_HEIGHT * 16);
    }
    if (!gl_keeptjunctions.value && !(surf->flags & SURF_SUBMERGED)) {
        // Drops a vertex when the directions from its predecessor to it and to its successor agree
        // within 0.001, meaning that it lies on a straight edge. A triangle is left alone.
        for (int i = 0; i < lnumverts && lnumverts > 3; i++) {
            const float *prev = poly->vert((i + lnumverts - 1) % lnumverts);
            const float *cur = poly->vert(i);
            const float *next = poly->vert((i + 1) % lnumverts);
            vec3_t v1, v2;
            VectorSubtract(cur, prev, v1);
            VectorNormalize(v1);
            VectorSubtract(next, prev, v2);
            VectorNormalize(v2);
            if (std::fabs(v1[0] - v2[0]) <= 0.001f && std::fabs(v1[1] - v2[1]) <= 0.001f &&
                std::fabs(v1[2] - v2[2]) <= 0.001f) {
                for (int j = i + 1; j < lnumverts; j++)
                    memmove(poly->vert(j - 1), poly->vert(j), sizeof(float) * VERTEXSIZE);
                lnumverts--;
                tjunctions_removed++;
                i--;  // test the same index again
            }
        }
    }
    poly->numverts = lnumverts;
}

void R_UploadLightmapBlock(int block) {
    if (!lightmap_modified[block]) return;
    lightmap_modified[block] = 0;
    lightmap_rect_t &r = lightmap_rect[block];
    // Whole rows are sent, so l and w play no part and the source needs no row-length setting.
    if (r.h > 0)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, r.t, BLOCK_WIDTH, r.h, GL_RGBA, GL_UNSIGNED_BYTE,
                        R_LightmapPixels(block) + (size_t)r.t * BLOCK_WIDTH * lightmap_bytes);
    r = kEmptyRect;
}

void R_BindLightmap(int block) {
    glBindTexture(GL_TEXTURE_2D, lightmap_texture_base + block);
    R_UploadLightmapBlock(block);
}

void GL_BuildLightmaps() {
    R_ClearLightmapBlocks();
    EnsurePixels();
    // Restarted so that surfaces whose dlight_frame is 0 do not count as dynamically lit while the
    // maps are built.
    frame_count = 1;
    if (!lightmap_texture_base) lightmap_texture_base = GL_ReserveTexnums(MAX_LIGHTMAPS);
    for (int j = 1; j < MAX_CL_MODELS; j++) {
        model_t *m = cl_level.model_precache[j];
        if (!m) break;
        // Names with a star are inline brush models, whose surfaces belong to the world model and
        // are handled with it.
        if (m->name[0] == '*') continue;
        current_model = m;
        for (int i = 0; i < m->numsurfaces; i++) {
            surface_t *s = &m->surfaces[i];
            GL_CreateSurfaceLightmap(s);
            if (!(s->flags & (SURF_LIQUID | SURF_SKY))) GL_BuildSurfaceDisplayList(s);
        }
    }
    if (mtex_enabled && gl_select_texture) gl_select_texture(target_texture1);
    for (int i = 0; i < MAX_LIGHTMAPS; i++) {
        // The first piece in a block lands at column 0 and blocks are opened in order, so an empty
        // column 0 marks the end of the used ones.
        if (!block_allocated[i][0]) break;
        lightmap_modified[i] = 0;
        lightmap_rect[i] = kEmptyRect;
        glBindTexture(GL_TEXTURE_2D, lightmap_texture_base + i);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, lightmap_bytes, BLOCK_WIDTH, BLOCK_HEIGHT, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     R_LightmapPixels(i));
    }
    if (mtex_enabled && gl_select_texture) gl_select_texture(target_texture0);
}

void R_RenderDynamicLightmaps(surface_t *surf) {
    brush_poly_count++;
    if (surf->flags & (SURF_SKY | SURF_LIQUID)) return;
    bool stale = false;
    for (int map = 0; map < MAXLIGHTMAPS && surf->styles[map] != 255; map++)
        if (light_style_values[surf->styles[map]] != surf->cached_light[map]) stale = true;
    // The second test catches a light that was baked in earlier and has since moved away or died.
    if (surf->dlight_frame == frame_count || surf->cached_dlight) stale = true;
    if (!stale) return;
    if (!r_dynamic.value) return;
    int block = surf->lightmap_block;
    lightmap_modified[block] = 1;
    lightmap_rect_t &r = lightmap_rect[block];
    int smax = SurfSmax(surf), tmax = SurfTmax(surf);
    // Grows the rectangle to cover old and new. From empty, a surface at t = 10 with 5 rows gives
    // t 10, h 5; another at t = 4 with 3 rows then adds 6 to h, giving rows 4 to 14.
    if (surf->light_t < r.t) {
        if (r.h) r.h += r.t - surf->light_t;
        r.t = surf->light_t;
    }
    if (surf->light_s < r.l) {
        if (r.w) r.w += r.l - surf->light_s;
        r.l = surf->light_s;
    }
    if (r.w + r.l < surf->light_s + smax) r.w = surf->light_s - r.l + smax;
    if (r.h + r.t < surf->light_t + tmax) r.h = surf->light_t - r.t + tmax;
    uint8_t *base = R_LightmapPixels(block) + ((size_t)surf->light_t * BLOCK_WIDTH + surf->light_s) * lightmap_bytes;
    R_BuildLightMap(surf, base, BLOCK_WIDTH * lightmap_bytes);
}
