// Brush map loader: version 29 and version 30 maps, their lumps, submodels and
// clipping hulls. Every number read from the file is checked before it is used.
#include "renderer/model_brush.h"
#include "core/console.h"
#include "core/sys.h"
#include "renderer/gl_model.h"
#include "renderer/model_deps.h"
#include "renderer/model_file.h"
#include "renderer/r_script.h"
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

using namespace bspfile;

// Turns the bytes of a version 29 or 30 map into the arrays of a model_t. Mod_LoadBrushModel
// checks the lump table, then runs one step after another; the steps here find their bytes through
// LumpCount and LumpData and store their results in loadmodel. Order matters because a step checks
// its numbers against arrays stored earlier: faces need planes, texinfo, surfedges and light data,
// leafs need marksurfaces, and nodes need leafs. The drawing nodes then become hull 0, and the
// finished record is copied and adjusted for the further submodels. The steps share mod_base,
// mod_length and header, which FileState saves around a load.
const uint8_t *mod_base;
int mod_length;

namespace {

// Lump table of the map being read. LumpCount and LumpData depend on it, so they are valid only
// after Mod_LoadBrushModel has filled it and checked its ranges.
header_t header;

// The count includes the world as model 0, so the highest submodel name is "*1023", which fits the
// 16-byte name buffer in Mod_LoadBrushModel.
constexpr int MAX_MAP_MODELS = 1024;

// Indexed by version (0 for 29, 1 for 30), hull, mins or maxs, and axis. Hull 1 of version 30, for
// example, spans -36 to 36 in height, 72 units. Row 0 of both versions is the point hull, which
// MakeHull0 sets up itself.
const float hull_sizes[2][4][2][3] = {
    // version 29
    {{{0, 0, 0}, {0, 0, 0}},
     {{-16, -16, -24}, {16, 16, 32}},
     {{-32, -32, -24}, {32, 32, 64}},
     {{-16, -16, -24}, {16, 16, 32}}},
    // version 30
    {{{0, 0, 0}, {0, 0, 0}},
     {{-16, -16, -36}, {16, 16, 36}},
     {{-32, -32, -32}, {32, 32, 32}},
     {{-16, -16, -18}, {16, 16, 18}}},
};

// Number of records in a lump, which must hold whole records.
int LumpCount(int lump, int recsize) {
    int len = header.lumps[lump].filelen;
    // A remainder means the lump does not match the record layout: 4002 bytes of 4-byte surfedges
    // leave 2 over and stop the load. An empty lump passes and gives 0 records.
    if (len % recsize) Host_Error("MOD_LoadBmodel: funny lump size in %s", loadmodel->name);
    return len / recsize;
}

// Does no range check of its own; it relies on the lump loop in Mod_LoadBrushModel having proved
// that offset plus length lies within the file.
const uint8_t *LumpData(int lump) { return mod_base + header.lumps[lump].fileofs; }

void LoadEntities() {
    int len = header.lumps[LUMP_ENTITIES].filelen;
    if (!len) {
        loadmodel->entities = nullptr;
        return;
    }
    // The extra byte is the terminator of the text. It is not written here, so the code relies on
    // the allocator handing out zeroed memory.
    loadmodel->entities = (char *)Mod_AllocRecords((int64_t)len + 1, 1);
    memcpy(loadmodel->entities, LumpData(LUMP_ENTITIES), len);
    // The hook may load another model, which overwrites the shared file state; the FileState in
    // that inner load puts it back before LoadVertexes reads on.
    if (mod_worldkeys_hook && !sys_dedicated) mod_worldkeys_hook(loadmodel->entities);
}

void LoadVertexes() {
    int count = LumpCount(LUMP_VERTEXES, dvertex_t::size);
    vertex_t *out = (vertex_t *)Mod_AllocRecords(count, sizeof(vertex_t));
    const uint8_t *in = LumpData(LUMP_VERTEXES);
    for (int i = 0; i < count; i++) {
        dvertex_t d = dvertex_t::Read(in + i * dvertex_t::size);
        for (int j = 0; j < 3; j++) out[i].position[j] = d.point[j];
    }
    loadmodel->vertexes = out;
    loadmodel->numvertexes = count;
}

void LoadEdges() {
    int count = LumpCount(LUMP_EDGES, dedge_t::size);
    edge_t *out = (edge_t *)Mod_AllocRecords((int64_t)count + 1, sizeof(edge_t));
    const uint8_t *in = LumpData(LUMP_EDGES);
    for (int i = 0; i < count; i++) {
        dedge_t d = dedge_t::Read(in + i * dedge_t::size);
        for (int j = 0; j < 2; j++) {
            // Vertexes must already be loaded. After this check CalcSurfaceExtents can index the
            // vertex array through an edge without testing again.
            if (d.v[j] >= loadmodel->numvertexes)
                Host_Error("Mod_LoadEdges: bad vertex number (%i) in edge %i", d.v[j], i);
            out[i].v[j] = d.v[j];
        }
    }
    loadmodel->edges = out;
    loadmodel->numedges = count;
}

void LoadSurfedges() {
    int count = LumpCount(LUMP_SURFEDGES, 4);
    int *out = (int *)Mod_AllocRecords(count, sizeof(int));
    const uint8_t *in = LumpData(LUMP_SURFEDGES);
    for (int i = 0; i < count; i++) {
        int e = ReadInt(in + 4 * i);
        // The sign gives the direction in which the edge is used, so the magnitude is what gets
        // checked. INT_MIN is refused first because negating it would overflow an int.
        if (e == INT_MIN || (e < 0 ? -e : e) >= loadmodel->numedges)
            Host_Error("Mod_LoadSurfedges: bad edge number (%i) in surfedge %i", e, i);
        out[i] = e;
    }
    loadmodel->surfedges = out;
    loadmodel->numsurfedges = count;
}

void LoadPlanes() {
    int count = LumpCount(LUMP_PLANES, dplane_t::size);
    plane_t *out = (plane_t *)Mod_AllocRecords((int64_t)count * 2, sizeof(plane_t));
    const uint8_t *in = LumpData(LUMP_PLANES);
    for (int i = 0; i < count; i++) {
        dplane_t d = dplane_t::Read(in + i * dplane_t::size);
        int bits = 0;
        for (int j = 0; j < 3; j++) {
            out[i].normal[j] = d.normal[j];
            // One bit per axis with a negative component: a normal with signs (-, +, -) gives 1 +
            // 4 = 5. A zero component leaves its bit clear.
            if (d.normal[j] < 0) bits |= 1 << j;
        }
        out[i].dist = d.dist;
        // Only 0, 1 and 2 are read as axial; anything unknown is a general plane.
        out[i].type = (uint8_t)(d.type >= 0 && d.type < 6 ? d.type : 3);
        out[i].signbits = (uint8_t)bits;
    }
    loadmodel->planes = out;
    loadmodel->numplanes = count;
}

void LoadTexinfo() {
    int count = LumpCount(LUMP_TEXINFO, dtexinfo_t::size);
    texinfo_t *out = (texinfo_t *)Mod_AllocRecords(count, sizeof(texinfo_t));
    const uint8_t *in = LumpData(LUMP_TEXINFO);
    for (int i = 0; i < count; i++) {
        dtexinfo_t d = dtexinfo_t::Read(in + i * dtexinfo_t::size);
        memcpy(out[i].vecs, d.vecs, sizeof out[i].vecs);
        float len1 = sqrtf(d.vecs[0][0] * d.vecs[0][0] + d.vecs[0][1] * d.vecs[0][1] + d.vecs[0][2] * d.vecs[0][2]);
        float len2 = sqrtf(d.vecs[1][0] * d.vecs[1][0] + d.vecs[1][1] * d.vecs[1][1] + d.vecs[1][2] * d.vecs[1][2]);
        float m = (len1 + len2) / 2;
        // The average length of the two texture axes picks the step: length 1 gives 1, 0.5 gives
        // 2, 0.4 gives 3 and 0.25 gives 4. Shorter axes mean a texture stretched over more world
        // units.
        out[i].mip_adjust = m < 0.32f ? 4 : m < 0.49f ? 3 : m < 0.99f ? 2 : 1;
        out[i].flags = d.flags;
        // Without textures every record gets the placeholder and miptex is not examined. Clearing
        // the flags also drops TEX_SPECIAL, so CalcSurfaceExtents applies its size limit to these
        // faces.
        if (!loadmodel->numtextures) {
            out[i].texture = notexture_mip;
            out[i].flags = 0;
            continue;
        }
        if (d.miptex < 0 || d.miptex >= loadmodel->numtextures) Host_Error("miptex >= loadmodel->numtextures");
        out[i].texture = loadmodel->textures[d.miptex];
        // A slot in range can still be null, when the texture loader left no texture there; it
        // gets the same placeholder treatment.
        if (!out[i].texture) {
            out[i].texture = notexture_mip;
            out[i].flags = 0;
        }
    }
    loadmodel->texinfo = out;
    loadmodel->numtexinfo = count;
}

// Texture-space bounds of a face on the 16-unit light sample grid.
void CalcSurfaceExtents(surface_t *s, int facenum) {
    // The bounds start inverted so that the first vertex replaces both. Doubles keep the sums
    // precise before they are rounded to the 16-unit grid.
    double mins[2] = {1e30, 1e30}, maxs[2] = {-1e30, -1e30};
    const texinfo_t *tex = s->texinfo;
    for (int i = 0; i < s->numedges; i++) {
        // A surfedge of 7 starts at v[0] of edge 7, while -7 walks the same edge backwards and
        // starts at v[1]. Taking one starting vertex per edge visits the whole outline.
        int e = loadmodel->surfedges[s->firstedge + i];
        const vertex_t *v = e >= 0 ? &loadmodel->vertexes[loadmodel->edges[e].v[0]]
                                   : &loadmodel->vertexes[loadmodel->edges[-e].v[1]];
        for (int j = 0; j < 2; j++) {
            double val = (double)v->position[0] * tex->vecs[j][0] + (double)v->position[1] * tex->vecs[j][1] +
                         (double)v->position[2] * tex->vecs[j][2] + tex->vecs[j][3];
            if (val < mins[j]) mins[j] = val;
            if (val > maxs[j]) maxs[j] = val;
        }
    }
    for (int i = 0; i < 2; i++) {
        // Coordinates that are not finite or far outside any map cannot make a surface.
        if (!(mins[i] > -1e7 && maxs[i] < 1e7)) Host_Error("Mod_LoadFaces: bad texture coordinates in face %i", facenum);
        // Rounding outwards keeps the whole face inside the grid. Coordinates from 10 to 100 give
        // bmin 0 and bmax 7, so the minimum is 0 and the extent 112; a minimum of -5 rounds down
        // to -16.
        int bmin = (int)floor(mins[i] / 16);
        int bmax = (int)ceil(maxs[i] / 16);
        int extent = (bmax - bmin) * 16;
        s->texture_mins[i] = (int16_t)(bmin * 16);
        s->texture_extents[i] = (int16_t)(extent > 32767 ? 32767 : extent);
        // Sky and liquid carry no lightmap, so they are exempt from the limit and their stored
        // extent is merely capped at 32767 to fit 16 bits.
        if (!(tex->flags & TEX_SPECIAL) && extent > 4095) Host_Error("Bad surface extents");
    }
}

void LoadFaces() {
    int count = LumpCount(LUMP_FACES, dface_t::size);
    surface_t *out = (surface_t *)Mod_AllocRecords(count, sizeof(surface_t));
    const uint8_t *in = LumpData(LUMP_FACES);
    // Surfaces are published before the loop, unlike most arrays here, which are stored once
    // filled.
    loadmodel->surfaces = out;
    loadmodel->numsurfaces = count;
    for (int i = 0; i < count; i++) {
        dface_t d = dface_t::Read(in + i * dface_t::size);
        surface_t *s = &out[i];
        if (d.planenum < 0 || d.planenum >= loadmodel->numplanes)
            Host_Error("Mod_LoadFaces: bad plane number (%i) in face %i", d.planenum, i);
        if (d.texinfo < 0 || d.texinfo >= loadmodel->numtexinfo)
            Host_Error("Mod_LoadFaces: bad texinfo number (%i) in face %i", d.texinfo, i);
        // At least three edges are needed for a polygon. The sum is taken in 64 bits so that a
        // huge firstedge cannot wrap around and pass.
        if (d.firstedge < 0 || d.numedges < 3 || (int64_t)d.firstedge + d.numedges > loadmodel->numsurfedges)
            Host_Error("Mod_LoadFaces: bad surfedge range (%i, %i) in face %i", d.firstedge, d.numedges, i);
        s->firstedge = d.firstedge;
        s->numedges = d.numedges;
        s->plane = loadmodel->planes + d.planenum;
        // The flags are only ORed in from here on, so the record has to start out zeroed.
        if (d.side) s->flags |= SURF_BACK;
        s->texinfo = loadmodel->texinfo + d.texinfo;
        CalcSurfaceExtents(s, i);
        memcpy(s->styles, d.styles, 4);

        const texture_t *tx = s->texinfo->texture;
        const char *name = tx ? tx->name : "";
        // The first matching name decides, so a surface gets one of these kinds at most. The
        // drawing flags set here steer the light check and the subdivision below.
        if (!strncasecmp(name, "sky", 3)) {
            s->flags |= SURF_SKY | SURF_TILED;
        } else if (tx && !strncmp(tx->file_name, "mirror01_1", 10)) {  // case-sensitive
            s->flags |= SURF_WINDOW;
        } else if (!strncasecmp(name, "grx_", 4)) {
            s->flags |= SURF_GRX;
        } else if (name[0] == '*' || name[0] == '!') {
            s->flags |= SURF_LIQUID | SURF_TILED;
            // Replaces the extents just computed with a fixed range from -8192 to 8192 on both
            // axes, whatever the size of the face.
            for (int j = 0; j < 2; j++) {
                s->texture_extents[j] = 16384;
                s->texture_mins[j] = -8192;
            }
        }

        if (d.lightofs == -1 || !loadmodel->lightdata) {
            s->light_samples = nullptr;
        } else {
            // Version 29 offsets count one byte per sample, while lightdata holds RGB, so offset
            // 100 becomes byte 300. Version 30 offsets already count RGB bytes and are used as
            // they are.
            int64_t ofs = loadmodel->halflife ? (int64_t)d.lightofs : (int64_t)d.lightofs * 3;
            int64_t need = 0;
            if (!(s->flags & (SURF_SKY | SURF_LIQUID))) {
                int styles = 0;
                while (styles < MAXLIGHTMAPS && s->styles[styles] != 255) styles++;
                // Samples sit on both ends of the grid, hence the + 1: extents of 112 by 112 give
                // 8 * 8 = 64 samples, and with two styles 64 * 2 * 3 = 384 bytes must lie behind
                // the offset. Style 255 ends the style list.
                int64_t samples = (int64_t)((s->texture_extents[0] >> 4) + 1) * ((s->texture_extents[1] >> 4) + 1);
                need = samples * styles * 3;
            }
            if (d.lightofs < 0 || ofs + need > loadmodel->lightdatasize)
                Host_Error("Mod_LoadFaces: bad light offset (%i) in face %i", d.lightofs, i);
            s->light_samples = loadmodel->lightdata + ofs;
        }

        // Runs last because the hook receives a surface whose edges, plane, texinfo and flags are
        // complete.
        if ((s->flags & (SURF_SKY | SURF_LIQUID)) && mod_subdivide_hook) mod_subdivide_hook(s);
    }
}

void LoadMarksurfaces() {
    int count = LumpCount(LUMP_MARKSURFACES, 2);
    surface_t **out = (surface_t **)Mod_AllocRecords(count, sizeof(surface_t *));
    const uint8_t *in = LumpData(LUMP_MARKSURFACES);
    for (int i = 0; i < count; i++) {
        int j = ReadUShort(in + 2 * i);
        // The number is unsigned, so only the upper bound needs a test. Faces must be loaded
        // first, since pointers into that array are stored.
        if (j >= loadmodel->numsurfaces) Host_Error("Mod_ParseMarksurfaces: bad surface number");
        out[i] = loadmodel->surfaces + j;
    }
    loadmodel->marksurfaces = out;
    loadmodel->nummarksurfaces = count;
}

void LoadVisibility() {
    int len = header.lumps[LUMP_VISIBILITY].filelen;
    // The size is recorded even when it is zero; LoadLeafs checks row offsets against it.
    loadmodel->visdatasize = len;
    if (!len) {
        loadmodel->visdata = nullptr;
        return;
    }
    loadmodel->visdata = (uint8_t *)Mod_AllocRecords(len, 1);
    memcpy(loadmodel->visdata, LumpData(LUMP_VISIBILITY), len);
}

void LoadLeafs() {
    int count = LumpCount(LUMP_LEAFS, dleaf_t::size);
    if (count > MAX_MAP_LEAFS)
        Host_Error("Mod_LoadLeafs: %s has too many leafs (%i, at most %i)", loadmodel->name, count, MAX_MAP_LEAFS);
    leaf_t *out = (leaf_t *)Mod_AllocRecords(count, sizeof(leaf_t));
    const uint8_t *in = LumpData(LUMP_LEAFS);
    for (int i = 0; i < count; i++) {
        dleaf_t d = dleaf_t::Read(in + i * dleaf_t::size);
        leaf_t *l = &out[i];
        // Zero or positive contents would make a walk take the leaf for a node.
        if (d.contents >= 0) Host_Error("Mod_LoadLeafs: bad contents (%i) in leaf %i", d.contents, i);
        if ((int)d.firstmarksurface + d.nummarksurfaces > loadmodel->nummarksurfaces)
            Host_Error("Mod_LoadLeafs: bad marksurface range (%i, %i) in leaf %i", d.firstmarksurface,
                       d.nummarksurfaces, i);
        for (int j = 0; j < 3; j++) {
            l->minmaxs[j] = d.mins[j];
            l->minmaxs[3 + j] = d.maxs[j];
        }
        l->contents = d.contents;
        l->firstmarksurface = loadmodel->marksurfaces + d.firstmarksurface;
        l->nummarksurfaces = d.nummarksurfaces;
        // A null row stands for "no data", either because the leaf says so with -1 or because the
        // map has no visibility at all.
        if (d.visofs == -1 || !loadmodel->visdata) {
            l->vis = nullptr;
        } else {
            // Only the start of the row is checked, since its compressed length is not known here;
            // visdatasize lets readers bound the rest.
            if (d.visofs < 0 || d.visofs >= loadmodel->visdatasize)
                Host_Error("Mod_LoadLeafs: bad visibility offset (%i) in leaf %i", d.visofs, i);
            l->vis = loadmodel->visdata + d.visofs;
        }
        l->efrags = nullptr;
        memcpy(l->ambient_sound_level, d.ambient_level, 4);
        // A single non-empty leaf is enough to mark a surface, even if an empty leaf lists it too.
        // This writes into the shared surface records, so it has to follow LoadFaces.
        if (l->contents != CONTENTS_EMPTY)
            for (int j = 0; j < l->nummarksurfaces; j++) l->firstmarksurface[j]->flags |= SURF_SUBMERGED;
    }
    loadmodel->leafs = out;
    loadmodel->numallleafs = count;
    // Provisional: the submodel loop in Mod_LoadBrushModel replaces it with the submodel's
    // visleafs. numallleafs keeps the full count for range checks.
    loadmodel->numleafs = count;
}

// Parents of every node and leaf reached from node 0, without recursion. Child
// numbers grow from parent to child, so the walk always ends; a node that two
// parents share keeps the first.
void SetParents(node_t *nodes, int numnodes) {
    // A map without nodes has no root to start from; LoadSubmodels refuses such a map later,
    // because no head node can be in range.
    if (!numnodes) return;
    std::vector<char> seen(numnodes, 0);
    std::vector<node_t *> stack;
    nodes[0].parent = nullptr;
    stack.push_back(&nodes[0]);
    seen[0] = 1;
    while (!stack.empty()) {
        node_t *n = stack.back();
        stack.pop_back();
        // Child 1 is pushed first so that child 0 is popped first, giving the visiting order of a
        // front-first recursion.
        for (int j = 1; j >= 0; j--) {
            node_t *c = n->children[j];
            // Leafs live in another array, so they must be handled before the index into nodes is
            // computed. A leaf shared by several nodes ends up with the parent visited last.
            if (c->contents < 0) {
                c->parent = n;
                continue;
            }
            int k = (int)(c - nodes);
            if (seen[k]) continue;
            // Marked when pushed, not when popped, so no node can be on the stack twice.
            seen[k] = 1;
            c->parent = n;
            stack.push_back(c);
        }
    }
}

void LoadNodes() {
    int count = LumpCount(LUMP_NODES, dnode_t::size);
    node_t *out = (node_t *)Mod_AllocRecords(count, sizeof(node_t));
    const uint8_t *in = LumpData(LUMP_NODES);
    for (int i = 0; i < count; i++) {
        dnode_t d = dnode_t::Read(in + i * dnode_t::size);
        node_t *n = &out[i];
        if (d.planenum < 0 || d.planenum >= loadmodel->numplanes)
            Host_Error("Mod_LoadNodes: bad plane number (%i) in node %i", d.planenum, i);
        if ((int)d.firstface + d.numfaces > loadmodel->numsurfaces)
            Host_Error("Mod_LoadNodes: bad face range (%i, %i) in node %i", d.firstface, d.numfaces, i);
        for (int j = 0; j < 3; j++) {
            n->minmaxs[j] = d.mins[j];
            n->minmaxs[3 + j] = d.maxs[j];
        }
        n->plane = loadmodel->planes + d.planenum;
        n->firstsurface = d.firstface;
        n->numsurfaces = d.numfaces;
        for (int j = 0; j < 2; j++) {
            int p = d.children[j];  // sign-extended
            if (p >= 0) {
                // Demanding a child number above the parent's rules out cycles, which SetParents
                // and later tree walks rely on to end.
                if (p <= i || p >= count) Host_Error("Mod_LoadNodes: bad child node (%i) in node %i", p, i);
                n->children[j] = out + p;
            } else {
                // Leaf numbers are stored as -1 - leaf, so -1 means leaf 0 and -5 means leaf 4.
                int leaf = -1 - p;
                if (leaf >= loadmodel->numallleafs)
                    Host_Error("Mod_LoadNodes: bad leaf number (%i) in node %i", leaf, i);
                // The cast works because both records begin with the same fields; code must look
                // at contents before using anything beyond them.
                n->children[j] = (node_t *)(loadmodel->leafs + leaf);
            }
        }
    }
    loadmodel->nodes = out;
    loadmodel->numnodes = count;
    SetParents(out, count);
}

void LoadClipnodes() {
    int count = LumpCount(LUMP_CLIPNODES, dclipnode_t::size);
    clipnode_t *out = (clipnode_t *)Mod_AllocRecords(count, sizeof(clipnode_t));
    const uint8_t *in = LumpData(LUMP_CLIPNODES);
    loadmodel->clipnodes = out;
    loadmodel->numclipnodes = count;
    const int v = loadmodel->halflife ? 1 : 0;
    // Hulls 1 to 3 share one clip node array and the map's planes; they differ in box size and in
    // the starting node set later from headnode. Hull 0 belongs to MakeHull0.
    for (int h = 1; h < 4; h++) {
        hull_t *hull = &loadmodel->hulls[h];
        hull->clipnodes = out;
        hull->firstclipnode = 0;
        hull->lastclipnode = count - 1;
        hull->planes = loadmodel->planes;
        for (int j = 0; j < 3; j++) {
            hull->box_mins[j] = hull_sizes[v][h][0][j];
            hull->box_maxs[j] = hull_sizes[v][h][1][j];
        }
    }
    for (int i = 0; i < count; i++) {
        dclipnode_t d = dclipnode_t::Read(in + i * dclipnode_t::size);
        if (d.planenum < 0 || d.planenum >= loadmodel->numplanes)
            Host_Error("Mod_LoadClipnodes: bad plane number (%i) in clip node %i", d.planenum, i);
        out[i].planenum = d.planenum;
        for (int j = 0; j < 2; j++) {
            int p = d.children[j];  // sign-extended; negative values are contents
            // As with drawing nodes, a child must come after its parent, so a walk down the hull
            // cannot loop. Negative values skip the test, being contents rather than node numbers.
            if (p >= 0 && (p <= i || p >= count))
                Host_Error("Mod_LoadClipnodes: bad child (%i) in clip node %i", p, i);
            out[i].children[j] = p;
        }
    }
}

void LoadSubmodels() {
    int count = LumpCount(LUMP_MODELS, dmodel_t::size);
    if (count < 1) Host_Error("Mod_LoadSubmodels: %s has no models", loadmodel->name);
    if (count > MAX_MAP_MODELS)
        Host_Error("Mod_LoadSubmodels: %s has too many models (%i, at most %i)", loadmodel->name, count,
                   MAX_MAP_MODELS);
    submodel_t *out = (submodel_t *)Mod_AllocRecords(count, sizeof(submodel_t));
    const uint8_t *in = LumpData(LUMP_MODELS);
    for (int i = 0; i < count; i++) {
        dmodel_t d = dmodel_t::Read(in + i * dmodel_t::size);
        submodel_t *s = &out[i];
        for (int j = 0; j < 3; j++) {
            // Widens the box by one unit on every side: -16 to 16 becomes -17 to 17. The radius is
            // later computed from the widened box.
            s->mins[j] = d.mins[j] - 1;
            s->maxs[j] = d.maxs[j] + 1;
            s->origin[j] = d.origin[j];
        }
        // Hull 0 starts at a drawing node, so a negative number is refused here.
        if (d.headnode[0] < 0 || d.headnode[0] >= loadmodel->numnodes)
            Host_Error("Mod_LoadSubmodels: bad head node (%i) of model %i", d.headnode[0], i);
        // A negative clip head passes, as contents are stored as negative numbers: such a hull has
        // no nodes to walk.
        for (int j = 1; j < 4; j++)
            if (d.headnode[j] >= loadmodel->numclipnodes)
                Host_Error("Mod_LoadSubmodels: bad clip head node (%i) of hull %i of model %i", d.headnode[j], j, i);
        // visleafs leaves out leaf 0, hence it must stay below the full leaf count rather than
        // equal it.
        if (d.visleafs < 0 || d.visleafs >= loadmodel->numallleafs)
            Host_Error("Mod_LoadSubmodels: bad leaf count (%i) of model %i", d.visleafs, i);
        if (d.firstface < 0 || d.numfaces < 0 || (int64_t)d.firstface + d.numfaces > loadmodel->numsurfaces)
            Host_Error("Mod_LoadSubmodels: bad face range (%i, %i) of model %i", d.firstface, d.numfaces, i);
        memcpy(s->headnode, d.headnode, sizeof s->headnode);
        s->visleafs = d.visleafs;
        s->firstface = d.firstface;
        s->numfaces = d.numfaces;
    }
    loadmodel->submodels = out;
    loadmodel->numsubmodels = count;
}

// Hull 0, the point hull, made from the drawing nodes.
void MakeHull0() {
    int count = loadmodel->numnodes;
    clipnode_t *out = (clipnode_t *)Mod_AllocRecords(count, sizeof(clipnode_t));
    const bool maphack = COM_CheckParm("-maphack") != 0;
    node_t *nodes = loadmodel->nodes;
    for (int i = 0; i < count; i++) {
        node_t *n = &nodes[i];
        // Clip nodes hold plane numbers where drawing nodes hold pointers, so the pointer is
        // turned back into its index.
        out[i].planenum = (int)(n->plane - loadmodel->planes);
        for (int j = 0; j < 2; j++) {
            node_t *c = n->children[j];
            // Clip node i mirrors drawing node i, so child indexes carry over unchanged. For a
            // leaf its contents are stored directly, and the leaf itself can no longer be found
            // from this hull.
            if (c->contents >= 0) {
                out[i].children[j] = (int)(c - nodes);
                continue;
            }
            int contents = c->contents;
            // With -maphack, leaf children count as sky when the first surface on their node has a
            // sky texture, whatever contents the leaf has.
            if (maphack && n->numsurfaces > 0) {
                const texture_t *tx = loadmodel->surfaces[n->firstsurface].texinfo->texture;
                if (tx && !strncmp(tx->name, "sky", 3)) contents = CONTENTS_SKY;
            }
            out[i].children[j] = contents;
        }
    }
    hull_t *hull = &loadmodel->hulls[0];
    hull->clipnodes = out;
    hull->firstclipnode = 0;
    hull->lastclipnode = count - 1;
    hull->planes = loadmodel->planes;
    memset(hull->box_mins, 0, sizeof hull->box_mins);
    memset(hull->box_maxs, 0, sizeof hull->box_maxs);
}

// The loader's file state, put back however a load ends: a load can run inside
// another (a model required by the world keys or a texture script).
struct FileState {
    const uint8_t *base = mod_base;
    int length = mod_length;
    header_t saved = header;
    ~FileState() {
        mod_base = base;
        mod_length = length;
        header = saved;
    }
};

// Distance from the model's origin to the farthest possible corner, taking the larger magnitude
// per axis. Mins (-10, -20, -5) and maxs (30, 10, 5) give the corner (30, 20, 5) and a radius of
// about 36.4.
float RadiusFromBounds(const float *mins, const float *maxs) {
    float corner[3];
    for (int i = 0; i < 3; i++) corner[i] = fabsf(mins[i]) > fabsf(maxs[i]) ? fabsf(mins[i]) : fabsf(maxs[i]);
    return sqrtf(corner[0] * corner[0] + corner[1] * corner[1] + corner[2] * corner[2]);
}

}  // namespace

void *Mod_AllocRecords(int64_t count, int64_t size) {
    // Computed in 64 bits so that the product can be compared with the int range before it is
    // narrowed for the allocator.
    int64_t bytes = count * size;
    if (count < 0 || bytes > INT_MAX - 64) Host_Error("Mod_LoadBrushModel: %s is too large", loadmodel->name);
    return Hunk_AllocName((int)bytes, loadname);
}

void Mod_LoadBrushModel(model_t *mod, unsigned char *data, int length) {
    // Must stand before any change to the file state, since its members copy the enclosing load's
    // values when it is constructed.
    FileState enclosing;
    // The record keeps its name and its cache handle; everything else is rebuilt.
    {
        char name[MAX_MODEL_NAME];
        memcpy(name, mod->name, sizeof name);
        cache_user_t cache = mod->cache;
        memset(mod, 0, sizeof *mod);
        memcpy(mod->name, name, sizeof name);
        mod->cache = cache;
    }
    loadmodel = mod;
    mod->type = MOD_BRUSH;
    mod->needload = 0;

    // A file under 4 bytes counts as version 0 and is refused by the same message instead of being
    // read past its end.
    int version = length >= 4 ? ReadInt(data) : 0;
    if (version != BSPVERSION && version != HLBSPVERSION) {
        Con_Printf("Mod_LoadBrushModel: %s has wrong version number (%i should be %i (K1) or %i (HL))\n", mod->name,
                   version, BSPVERSION, HLBSPVERSION);
        mod->numvertexes = -1;
        return;
    }
    // Until the whole map is read the record counts as not loaded, so that a load
    // cut short by a host error is tried again on the next request.
    mod->needload = 1;
    mod->halflife = version == HLBSPVERSION;
    if (length < HEADER_SIZE) Host_Error("Mod_LoadBrushModel: %s is too short for its header", mod->name);
    header = ReadHeader(data);
    // Checks all lumps in one place, so the loaders can trust their ranges. Offset 100 with length
    // 50 fails in a file of 140 bytes; the 64-bit sum keeps large values from wrapping.
    for (int i = 0; i < HEADER_LUMPS; i++) {
        const lump_t &l = header.lumps[i];
        if (l.fileofs < 0 || l.filelen < 0 || (int64_t)l.fileofs + l.filelen > length)
            Host_Error("Mod_LoadBrushModel: %s has a bad lump %i (offset %i, length %i, file of %i bytes)", mod->name,
                       i, l.fileofs, l.filelen, length);
    }
    mod_base = data;
    mod_length = length;

    LoadEntities();
    LoadVertexes();
    LoadEdges();
    LoadSurfedges();
    // Textures must be ready before LoadTexinfo resolves miptex, and light data before LoadFaces
    // places its sample pointers.
    if (mod->halflife) {
        Mod_LoadTexturesHL(header.lumps[LUMP_TEXTURES]);
        Mod_LoadLightingHL(header.lumps[LUMP_LIGHTING]);
    } else {
        Mod_LoadTextures(header.lumps[LUMP_TEXTURES]);
        Mod_LoadLitFile(header.lumps[LUMP_LIGHTING]);
    }
    LoadPlanes();
    LoadTexinfo();
    LoadFaces();
    LoadMarksurfaces();
    LoadVisibility();
    LoadLeafs();
    LoadNodes();
    LoadClipnodes();
    LoadSubmodels();
    MakeHull0();

    mod->numframes = 2;
    Mod_SetModelEffects(mod);
    Mscript_Finish(mod->name, mod);
    // Cleared before the loop below, so the submodel copies are marked as loaded too.
    mod->needload = 0;

    // Each pass fills in one submodel, then copies it as the base for the next. With three
    // submodels, pass 0 completes the world and creates "*1", pass 1 completes "*1" and creates
    // "*2", and pass 2 only completes "*2". The copies share the map's arrays; they do not own
    // separate ones.
    for (int i = 0; i < mod->numsubmodels; i++) {
        const submodel_t *bm = &mod->submodels[i];
        mod->hulls[0].firstclipnode = bm->headnode[0];
        for (int j = 1; j < 4; j++) {
            mod->hulls[j].firstclipnode = bm->headnode[j];
            mod->hulls[j].lastclipnode = mod->numclipnodes - 1;
        }
        mod->firstmodelsurface = bm->firstface;
        mod->nummodelsurfaces = bm->numfaces;
        for (int j = 0; j < 3; j++) {
            mod->mins[j] = bm->mins[j];
            mod->maxs[j] = bm->maxs[j];
        }
        mod->radius = RadiusFromBounds(mod->mins, mod->maxs);
        mod->numleafs = bm->visleafs;
        if (i < mod->numsubmodels - 1) {
            char name[16];
            snprintf(name, sizeof name, "*%i", i + 1);
            model_t *sub = Mod_FindRecord(name);
            *sub = *mod;
            // The structure copy has overwritten the name of the record, so it is written again.
            snprintf(sub->name, sizeof sub->name, "%s", name);
            // Moving mod on makes the next pass write into the copy and leaves the record just
            // completed untouched.
            loadmodel = mod = sub;
        }
    }
}
