// The visible set, the world walk, brush entities and the surface drawing paths.
#include "renderer/r_surf.h"

#include <GL/gl.h>

#include <cstring>

#include "client/client.h"
#include "core/sys.h"
#include "renderer/gl_model.h"
#include "renderer/gl_vid.h"
#include "renderer/model.h"
#include "renderer/r_dlight.h"
#include "renderer/r_entity.h"
#include "renderer/r_flare.h"
#include "renderer/r_lightmap.h"
#include "renderer/r_liquid.h"
#include "renderer/r_mirror.h"
#include "renderer/r_overlay.h"
#include "renderer/r_skydraw.h"
#include "renderer/render.h"

// Stamps the leaves the viewer may see, then walks the BSP tree from near to far and draws or
// queues the surfaces in them. R_MarkLeaves has to run before R_DrawWorld, because the walk skips
// nodes without the current vis_frame_count. Ordinary surfaces are drawn at once with texture and
// lightmap, while sky, liquid and mirror surfaces are linked through texture_chain for a later
// step. Brush entities take the same drawing paths after the view position has been moved into
// their own space. The drawing paths share GL state and hand it back with unit 0 active and its
// texture mode on GL_REPLACE.
int vis_frame_count;
surface_t *sky_chain;
surface_t *water_chain;
int wireframe_pass;

namespace {

// Serves as a cache key: while the view stays in this leaf, the stamps from the earlier marking
// are still good. Null never counts as a match, so a view without a leaf is marked again on each
// call.
leaf_t *marked_leaf;  // the view leaf the visible set was built for
uint8_t novis_row[MAX_MAP_LEAFS / 8];

void SelectUnit(unsigned unit) {
    if (gl_select_texture) gl_select_texture(unit);
}

// A vertex is a run of floats: 0 to 2 position, 3 and 4 texture coordinates, 5 and 6 lightmap
// coordinates. Here coords 1 picks the texture pair and 2 the lightmap pair. Only the given
// polygon is drawn; its next link is not followed.
void DrawPolyVerts(const poly_t *p, int coords) {
    glBegin(GL_POLYGON);
    for (int i = 0; i < p->numverts; i++) {
        const float *v = p->vert(i);
        if (coords == 1)
            glTexCoord2f(v[3], v[4]);
        else if (coords == 2)
            glTexCoord2f(v[5], v[6]);
        glVertex3fv(v);
    }
    glEnd();
}

// Calls gl_mtexcoord without a null check, so the multitexture paths may only be entered once the
// caller has tested that pointer, as DrawSurface and R_DrawBrushModel do.
void DrawPolyBoth(const poly_t *p) {
    glBegin(GL_POLYGON);
    for (int i = 0; i < p->numverts; i++) {
        const float *v = p->vert(i);
        gl_mtexcoord(target_texture0, v[3], v[4]);
        gl_mtexcoord(target_texture1, v[5], v[6]);
        glVertex3fv(v);
    }
    glEnd();
}

bool IsHalfLifeWorld() { return cl_level.worldmodel && cl_level.worldmodel->halflife; }

void DrawFullbright(surface_t *surf, const texture_t *t, bool twopass) {
    if (t->fullbright_texturenum == -1 || !t->fullbright_texturenum || !gl_fbr.value) return;
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Expects blending to be on already. A black texel leaves the lit wall as it is (0 + 1 x
    // wall), and a white one replaces it (1 + 0 x wall).
    if (twopass) glBlendFunc(GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR);
    glBindTexture(GL_TEXTURE_2D, t->fullbright_texturenum);
    DrawPolyVerts(surf->polys, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

}  // namespace

void R_MarkLeaves() {
    // The stamps stay frozen from the moment the walk queues a mirror until R_MirrorPass clears
    // mirror_seen.
    if (mirror_seen) return;
    if (marked_leaf == view_leaf && !r_novis.value && marked_leaf) return;
    model_t *world = cl_level.worldmodel;
    if (!world || !world->leafs) return;
    // Raising the counter makes the older stamps stale at once, so no node has to be cleared.
    vis_frame_count++;
    marked_leaf = view_leaf;
    const uint8_t *vis;
    int numleafs = world->numleafs;
    // The leaf records that exist beyond leaf 0 bound the walk as well as the count.
    if (world->numallleafs > 0 && numleafs > world->numallleafs - 1) numleafs = world->numallleafs - 1;
    if (numleafs < 0) numleafs = 0;
    // Keeps the memset below inside novis_row, which holds one bit per leaf. The size is rounded
    // up to whole bytes: 10 leaves need (10 + 7) >> 3 = 2.
    if (numleafs > MAX_MAP_LEAFS) numleafs = MAX_MAP_LEAFS;
    if (r_novis.value || !view_leaf) {
        memset(novis_row, 0xff, (size_t)(numleafs + 7) >> 3);
        vis = novis_row;
    } else {
        vis = Mod_LeafPVS(view_leaf, world);
    }
    for (int i = 0; i < numleafs; i++) {
        if (!(vis[i >> 3] & (1 << (i & 7)))) continue;
        // Bit i stands for leaf i + 1, as leaf 0 has no bit: i = 10 is bit 2 of byte 1 and means
        // leaf 11. The cast relies on leaf_t and node_t sharing their leading fields, including
        // visframe and parent.
        node_t *node = (node_t *)&world->leafs[i + 1];
        do {
            // A node that already has this stamp was reached from another leaf, so its ancestors
            // are stamped too and the climb can stop.
            if (node->visframe == vis_frame_count) break;
            node->visframe = vis_frame_count;
            node = node->parent;
        } while (node);
    }
}

// Forgets the leaf of the last visible set (a new map).
void R_ResetMarkedLeaf() { marked_leaf = nullptr; }

// Picks the frame of an animated texture by time in tenths of a second. With anim_cycle 20 and
// cl.time 3.75, 37 % 20 gives 17, and the ring is followed to the frame with anim_start <= 17 <
// anim_end. A nonzero frame on current_entity switches to the alternate sequence first, so
// current_entity must be the entity being drawn.
texture_t *R_TextureAnimation(texture_t *base) {
    if (current_entity && current_entity->frame && base->anim_other) base = base->anim_other;
    if (!base->anim_cycle) return base;
    int reletive = (int)(cl.time * 10) % base->anim_cycle;
    int count = 0;
    while (base->anim_start > reletive || base->anim_end <= reletive) {
        base = base->anim_following;
        if (!base) Sys_Error("R_TextureAnimation: broken cycle");
        // Stops a ring in which no frame covers the wanted time from looping forever.
        if (++count > 100) Sys_Error("R_TextureAnimation: infinite cycle");
    }
    return base;
}

void R_DrawPolyOutline(surface_t *surf) {
    glDisable(GL_TEXTURE_2D);
    for (const poly_t *p = surf->polys; p; p = p->next) {
        glBegin(GL_LINE_LOOP);
        for (int i = 0; i < p->numverts; i++) glVertex3fv(p->vert(i));
        glEnd();
    }
    glEnable(GL_TEXTURE_2D);
}

// The texture on unit 0 modulated by the surface's lightmap on unit 1, in one pass.
static void DrawTextureAndLightmap(texture_t *t, surface_t *surf) {
    glBindTexture(GL_TEXTURE_2D, t->texnum);
    // Unit 0 must be active on entry. Unit 1 is switched off again and unit 0 reselected at the
    // end, because the single-texture code that follows binds to whichever unit is active.
    SelectUnit(target_texture1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    R_BindLightmap(surf->lightmap_block);
    DrawPolyBoth(surf->polys);
    glDisable(GL_TEXTURE_2D);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    SelectUnit(target_texture0);
}

void R_DrawPolyScripted(surface_t *surf) {
    // No texture script stages exist yet: a scripted surface draws as a plain one.
    DrawTextureAndLightmap(R_TextureAnimation(surf->texinfo->texture), surf);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void R_DrawPolyMultitexture(surface_t *surf) {
    texture_t *t = R_TextureAnimation(surf->texinfo->texture);
    if (!surf->polys) return;
    if (t->rscript) {
        R_DrawPolyScripted(surf);
    } else {
        if (gl_dither.value) glEnable(GL_DITHER);
        DrawTextureAndLightmap(t, surf);
    }
    if (gl_caustics.value && (surf->flags & SURF_SUBMERGED)) {
        R_DrawCaustics(surf);
        if (gl_caustics.value > 1) R_SurfaceParticles(surf);
    }
    if (gl_geocaustics.value) R_DrawGeoCaustics(surf);
    if (surf->flags & SURF_GRX) R_GrxSurfaceGrass(surf);
    if (gl_detail.value) R_DrawDetailTexture(surf);
    if (!t->rscript) DrawFullbright(surf, t, false);
}

void R_DrawPolyTwoPass(surface_t *surf) {
    texture_t *t = R_TextureAnimation(surf->texinfo->texture);
    if (!surf->polys) return;
    glBindTexture(GL_TEXTURE_2D, t->texnum);
    DrawPolyVerts(surf->polys, 1);
    R_BindLightmap(surf->lightmap_block);
    glEnable(GL_BLEND);
    // Multiplies what is already in the frame buffer by the lightmap: a wall value of 0.8 under a
    // light of 0.5 ends as 0.4. The texture must therefore be drawn first.
    glBlendFunc(GL_ZERO, GL_SRC_COLOR);
    DrawPolyVerts(surf->polys, 2);
    DrawFullbright(surf, t, true);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
}

void R_DrawPolyAlphaMultitexture(surface_t *surf, float alpha) {
    texture_t *t = R_TextureAnimation(surf->texinfo->texture);
    if (!surf->polys) return;
    bool hl = IsHalfLifeWorld();
    // No blend function is set here; the alpha fade depends on GL_SRC_ALPHA,
    // GL_ONE_MINUS_SRC_ALPHA being current, which the two-pass paths put back when they finish.
    glEnable(GL_BLEND);
    glColor4f(1, 1, 1, alpha);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Texels that fail the alpha test write neither colour nor depth, so what lies behind the
    // holes of a cut-out texture can still be drawn later.
    if (hl) glEnable(GL_ALPHA_TEST);
    glBindTexture(GL_TEXTURE_2D, t->texnum);
    SelectUnit(target_texture1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    R_BindLightmap(surf->lightmap_block);
    DrawPolyBoth(surf->polys);
    glDisable(GL_TEXTURE_2D);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    SelectUnit(target_texture0);
    if (hl) glDisable(GL_ALPHA_TEST);
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glDisable(GL_BLEND);
}

void R_DrawPolyAlphaTwoPass(surface_t *surf, float alpha) {
    texture_t *t = R_TextureAnimation(surf->texinfo->texture);
    if (!surf->polys) return;
    glEnable(GL_BLEND);
    glColor4f(1, 1, 1, alpha);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, t->texnum);
    DrawPolyVerts(surf->polys, 1);
    R_BindLightmap(surf->lightmap_block);
    glBlendFunc(GL_ZERO, GL_SRC_COLOR);
    DrawPolyVerts(surf->polys, 2);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glDisable(GL_BLEND);
}

namespace {

void DrawSurface(surface_t *surf) {
    if (mtex_enabled && gl_mtexcoord && gl_select_texture)
        R_DrawPolyMultitexture(surf);
    else
        R_DrawPolyTwoPass(surf);
}

// Signed distance from the plane, positive on the side its normal points to. Types 0 to 2 are
// axis-aligned, so one coordinate is enough: type 2, dist 64 and a height of 100 give 36.
float PlaneDiff(const vec3_t org, const plane_t *plane) {
    if (plane->type < 3) return org[plane->type] - plane->dist;
    return DotProduct(org, plane->normal) - plane->dist;
}

}  // namespace

void R_RecursiveWorldNode(node_t *node) {
    if (node->contents == CONTENTS_SOLID) return;
    if (node->visframe != vis_frame_count) return;
    if (R_CullBox(node->minmaxs, node->minmaxs + 3)) return;
    if (node->contents < 0) {
        leaf_t *leaf = (leaf_t *)node;
        surface_t **mark = leaf->firstmarksurface;
        // A leaf draws nothing itself. It stamps its surfaces with frame_count, and the nodes
        // above draw them when the recursion returns.
        for (int c = leaf->nummarksurfaces; c > 0; c--, mark++) (*mark)->visframe = frame_count;
        if (leaf->efrags) R_StoreEfrags(&leaf->efrags);
        return;
    }
    float dot = PlaneDiff(model_org, node->plane);
    int side = dot >= 0 ? 0 : 1;
    // The viewer's side goes first, so its leaves have stamped their surfaces before this node
    // tests them below.
    R_RecursiveWorldNode(node->children[side]);

    model_t *world = cl_level.worldmodel;
    surface_t *surf = world->surfaces + node->firstsurface;
    for (int c = node->numsurfaces; c > 0; c--, surf++) {
        if (surf->visframe != frame_count) continue;
        if (!(surf->flags & SURF_SUBMERGED)) {
            bool back = (surf->flags & SURF_BACK) != 0;
            // Drops surfaces facing away: with dot = -5 only those flagged SURF_BACK remain.
            // Submerged surfaces skip this test and are kept from both sides.
            if (back ? dot >= 0 : dot < 0) continue;
        }
        if (wireframe_pass || gl_wireonly.value) {
            R_DrawPolyOutline(surf);
            continue;
        }
        // The branches exclude one another because a surface has a single texture_chain link and
        // can sit in only one chain.
        if (surf->flags & SURF_SKY) {
            surf->texture_chain = sky_chain;
            sky_chain = surf;
        } else if (surf->flags & SURF_LIQUID) {
            surf->texture_chain = water_chain;
            water_chain = surf;
        } else if ((surf->flags & SURF_WINDOW) && r_mirroralpha.value < 1 && !mirror_pass) {
            mirror_seen = 1;
            surf->texture_chain = mirror_chain;
            mirror_chain = surf;
            continue;
        } else {
            DrawSurface(surf);
        }
        if (gl_showpolys.value) R_DrawPolyOutline(surf);
        R_RenderDynamicLightmaps(surf);
    }
    R_RecursiveWorldNode(node->children[!side]);
}

void R_DrawWorld() {
    // Static because current_entity still points to it after the return. Being zeroed, its frame
    // is 0, so world textures use their main animation sequence.
    static entity_t ent;
    memset(&ent, 0, sizeof ent);
    ent.model = cl_level.worldmodel;
    current_entity = &ent;
    VectorCopy(view_refdef.vieworg, model_org);
    glColor4f(1, 1, 1, 1);
    R_RecursiveWorldNode(cl_level.worldmodel->nodes);
    if (gl_wireframe.value) {
        // In the second walk each surface is only outlined and never reaches the chain code.
        // Queuing it a second time would tie the sky or water chain into a loop.
        wireframe_pass = 1;
        glDisable(GL_DEPTH_TEST);
        R_RecursiveWorldNode(cl_level.worldmodel->nodes);
        glEnable(GL_DEPTH_TEST);
        wireframe_pass = 0;
    }
    if (sky_chain) {
        if (skybox_name[0]) R_DrawSkyBox();
        if (r_dosky.value) R_DrawSkyChain(sky_chain);
        sky_chain = nullptr;
    }
}

// Draws a brush entity, testing each surface against the view position in model space. It does not
// set current_entity, which texture animation reads, so the caller has to.
void R_DrawBrushModel(entity_t *e) {
    model_t *clmodel = e->model;
    vec3_t mins, maxs;
    bool rotated = e->angles[0] || e->angles[1] || e->angles[2];
    for (int i = 0; i < 3; i++) {
        if (rotated) {
            // The unrotated bounds do not hold once the model turns, so a cube of its radius is
            // used: origin 100 and radius 32 give 68 to 132.
            mins[i] = e->origin[i] - clmodel->radius;
            maxs[i] = e->origin[i] + clmodel->radius;
        } else {
            mins[i] = e->origin[i] + clmodel->mins[i];
            maxs[i] = e->origin[i] + clmodel->maxs[i];
        }
    }
    if (clmodel->effect) {
        R_EmitModelEffects(e);
        if (e->effect_type == 54) return;
    }
    // Runs before the cull test, so the flare is added even when the model's box is out of view.
    if (clmodel->effect_value) Flare_AddWhite(e->origin, clmodel->effect_value, 0, 50);
    if (R_CullBox(mins, maxs)) return;
    VectorSubtract(view_refdef.vieworg, e->origin, model_org);
    if (rotated) {
        vec3_t temp, forward, right, up;
        VectorCopy(model_org, temp);
        AngleVectors(e->angles, forward, right, up);
        // Turns the view offset into the model's axes, undoing the glRotatef calls below. The y
        // term is negated because right points along negative y. At yaw 90 an offset of (0, 10, 0)
        // becomes (10, 0, 0).
        model_org[0] = DotProduct(temp, forward);
        model_org[1] = -DotProduct(temp, right);
        model_org[2] = DotProduct(temp, up);
    }
    if (clmodel->firstmodelsurface != 0) {
        for (int k = 0; k < MAX_DLIGHTS; k++) {
            dlight_t *dl = &cl_dlights[k];
            if (dl->die < cl.time || !dl->radius) continue;
            R_MarkLights(dl, 1 << (k & 31), clmodel->nodes + clmodel->hulls[0].firstclipnode);
        }
    }
    glPushMatrix();
    glTranslatef(e->origin[0], e->origin[1], e->origin[2]);
    glRotatef(e->angles[1], 0, 0, 1);
    glRotatef(e->angles[0], 0, 1, 0);
    glRotatef(e->angles[2], 1, 0, 0);
    surface_t *psurf = &clmodel->surfaces[clmodel->firstmodelsurface];
    for (int i = 0; i < clmodel->nummodelsurfaces; i++, psurf++) {
        float dot = PlaneDiff(model_org, psurf->plane);
        bool back = (psurf->flags & SURF_BACK) != 0;
        // Within 0.01 of the plane the surface is seen edge-on and skipped whichever way it faces.
        if (!((back && dot < -0.01f) || (!back && dot > 0.01f))) continue;
        if (wireframe_pass || gl_wireonly.value) {
            R_DrawPolyOutline(psurf);
            continue;
        }
        R_RenderDynamicLightmaps(psurf);
        texture_t *t = R_TextureAnimation(psurf->texinfo->texture);
        // A texture with alpha takes the blended path even on an opaque entity, where the constant
        // alpha of 1 leaves the texture's own alpha in charge.
        bool alpha = e->alpha != 1 || t->has_alpha;
        if (mtex_enabled && gl_mtexcoord && gl_select_texture) {
            if (alpha)
                R_DrawPolyAlphaMultitexture(psurf, e->alpha);
            else
                R_DrawPolyMultitexture(psurf);
        } else {
            if (alpha)
                R_DrawPolyAlphaTwoPass(psurf, e->alpha);
            else
                R_DrawPolyTwoPass(psurf);
        }
        if (gl_showpolys.value) R_DrawPolyOutline(psurf);
    }
    glPopMatrix();
}

void R_DrawWaterSurfaces() {
    if (!water_chain) return;
    // Replaces the current matrix, since the queued surfaces are in world coordinates.
    glLoadMatrixf(world_matrix);
    bool translucent = r_wateralpha.value < 1;
    if (translucent) {
        glEnable(GL_BLEND);
        glColor4f(1, 1, 1, r_wateralpha.value);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    for (surface_t *s = water_chain; s; s = s->texture_chain) {
        glBindTexture(GL_TEXTURE_2D, s->texinfo->texture->texnum);
        R_DrawWaterPolys(s);
    }
    // Must be emptied before the next walk, which pushes onto whatever head it finds.
    water_chain = nullptr;
    if (translucent) {
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glColor4f(1, 1, 1, 1);
        glDisable(GL_BLEND);
    }
}
