// World and brush surfaces: the visible set, the world walk with its sky, water
// and mirror chains, brush entities, texture animation and the drawing paths.
#pragma once
#include "client/cl_records.h"

struct surface_t;
struct texture_t;
struct node_t;

extern int vis_frame_count;
extern surface_t *sky_chain;
extern surface_t *water_chain;
extern int wireframe_pass;

void R_MarkLeaves();
void R_DrawWorld();
void R_RecursiveWorldNode(node_t *node);
void R_DrawBrushModel(entity_t *e);
void R_DrawWaterSurfaces();
texture_t *R_TextureAnimation(texture_t *base);

void R_DrawPolyMultitexture(surface_t *surf);
void R_DrawPolyTwoPass(surface_t *surf);
void R_DrawPolyAlphaMultitexture(surface_t *surf, float alpha);
void R_DrawPolyAlphaTwoPass(surface_t *surf, float alpha);
void R_DrawPolyScripted(surface_t *surf);
void R_DrawPolyOutline(surface_t *surf);
void R_ResetMarkedLeaf();
