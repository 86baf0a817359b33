// Model cache: the fixed table of model records, lookup by name, loading by file
// magic, alias data kept in the cache, visibility rows and the point-in-leaf walk.
#include "renderer/gl_model.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/sys.h"
#include "renderer/model_deps.h"
#include "renderer/model_file.h"
#include "renderer/r_script.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

model_t *loadmodel;
char loadname[MAX_MODEL_NAME];
int mod_numknown;
cvar_t gl_subdivide_size = {"gl_subdivide_size", (char *)"128", 1, 0, 0, nullptr, 0, nullptr};

void (*mod_worldkeys_hook)(const char *entities);
void (*mod_subdivide_hook)(surface_t *surface);

namespace {

constexpr int VIS_ROW_BYTES = MAX_MAP_LEAFS / 8;

model_t mod_known[MAX_MOD_KNOWN];
model_t mod_unnamed;  // the empty-name record when the table holds none
uint8_t mod_novis[VIS_ROW_BYTES];
uint8_t mod_decompressed[VIS_ROW_BYTES];

// The files being loaded, copied out of the hunk's temporary block: image and
// texture loading may take that block over while a map is still being read.
// Loads nest (a texture or model script may require a model while the map is
// read), so there is one buffer per nesting level, kept for reuse.
constexpr int MAX_LOAD_DEPTH = 16;
std::vector<unsigned char> mod_filebufs[MAX_LOAD_DEPTH];
int mod_loaddepth;

// One nesting level: the enclosing load's state comes back however this one ends.
struct LoadLevel {
    model_t *saved_model = loadmodel;
    char saved_name[MAX_MODEL_NAME];
    std::vector<unsigned char> &buf;
    LoadLevel() : buf(mod_filebufs[mod_loaddepth++]) { memcpy(saved_name, loadname, sizeof saved_name); }
    ~LoadLevel() {
        buf.clear();
        buf.shrink_to_fit();
        mod_loaddepth--;
        loadmodel = saved_model;
        memcpy(loadname, saved_name, sizeof saved_name);
    }
    LoadLevel(const LoadLevel &) = delete;
    LoadLevel &operator=(const LoadLevel &) = delete;
};

// Loads the file of a record through its own buffer.
void LoadNested(model_t *mod, const unsigned char *data, int length) {
    if (mod_loaddepth >= MAX_LOAD_DEPTH) Host_Error("Mod_NumForName: %s: models nest too deeply", mod->name);
    LoadLevel level;
    level.buf.assign(data, data + length);
    Mod_LoadModelData(mod, level.buf.data(), length);
}

// The effect-only model: three vertices, one triangle, an 8 x 8 skin, one frame.
std::vector<unsigned char> BuildFxModel() {
    std::vector<unsigned char> b;
    auto put32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back((unsigned char)(v >> (8 * i)));
    };
    auto puti = [&put32](int v) { put32((uint32_t)v); };
    auto putf = [&put32](float f) {
        uint32_t u;
        memcpy(&u, &f, 4);
        put32(u);
    };
    puti(IDPOLYHEADER);
    puti(6);
    putf(0.0023529413f); putf(0.0015686275f); putf(0.00040138394f);  // scale
    putf(-0.5f); putf(-0.2f); putf(0.19764711f);                      // scale origin
    putf(0.61644143f);                                                // radius
    putf(0); putf(0); putf(0);                                        // eye position
    puti(1); puti(8); puti(8);                                        // skins, width, height
    puti(3); puti(1); puti(1);                                        // vertices, triangles, frames
    puti(1); puti(0);                                                 // synctype, flags
    putf(0.04563f);                                                   // size
    puti(0);                                                          // single skin
    for (int i = 0; i < 64; i++) b.push_back(0);
    const int st[3][3] = {{0, 5, 4}, {0, 5, 1}, {0, 5, 2}};
    for (auto &v : st) for (int x : v) puti(x);
    puti(0); puti(2); puti(1); puti(0);                               // triangle, not front-facing
    puti(0);                                                          // single frame
    const unsigned char box[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    b.insert(b.end(), box, box + 8);
    char name[16] = "skin";
    b.insert(b.end(), name, name + 16);
    const unsigned char verts[3][4] = {{0, 0, 255, 24}, {255, 191, 255, 24}, {255, 255, 0, 24}};
    for (auto &v : verts) b.insert(b.end(), v, v + 4);
    return b;
}

}  // namespace

const unsigned char *Mod_BuiltinFxData(int *length) {
    static const std::vector<unsigned char> data = BuildFxModel();
    if (length) *length = (int)data.size();
    return data.data();
}

void Mod_Init() {
    Cvar_RegisterVariable(&gl_subdivide_size);
    memset(mod_novis, 0xff, sizeof mod_novis);
}

void Mod_ClearAll() {
    for (int i = 0; i < mod_numknown; i++)
        if (mod_known[i].type != MOD_ALIAS) mod_known[i].needload = 1;
}

void Mod_Print() {
    Con_Printf("Cached models:\n");
    for (int i = 0; i < mod_numknown; i++) Con_Printf("%8p : %s\n", mod_known[i].cache.data, mod_known[i].name);
}

model_t *Mod_FindRecord(const char *name) {
    if (!name) name = "";
    size_t len = strlen(name);
    if (len >= MAX_MODEL_NAME)
        Host_Error("Mod_FindRecord: model name too long (%i characters): %.48s...", (int)len, name);
    for (int i = 0; i < mod_numknown; i++)
        if (!strcmp(mod_known[i].name, name)) return &mod_known[i];
    if (!name[0]) {
        // Never added to the table; counts as loaded and holds nothing.
        memset(&mod_unnamed, 0, sizeof mod_unnamed);
        return &mod_unnamed;
    }
    if (mod_numknown == MAX_MOD_KNOWN) Sys_Error("mod_numknown == MAX_MOD_KNOWN");
    model_t *mod = &mod_known[mod_numknown++];
    memcpy(mod->name, name, len + 1);
    mod->needload = 1;
    return mod;
}

model_t *Mod_Require(const char *name, int crash) { return Mod_NumForName(Mod_FindRecord(name), crash); }

void Mod_TouchModel(const char *name) {
    model_t *mod = Mod_FindRecord(name);
    if (!mod->needload && mod->type == MOD_ALIAS) Cache_Check(&mod->cache);
}

void *Mod_Extradata(model_t *mod) {
    void *r = Cache_Check(&mod->cache);
    if (r) return r;
    Mod_NumForName(mod, 1);
    if (!mod->cache.data) Sys_Error("Mod_Extradata: caching failed");
    return mod->cache.data;
}

model_t *Mod_NumForName(model_t *mod, int crash) {
    if (!mod) return nullptr;
    if (!mod->needload) {
        if (mod->type != MOD_ALIAS) return mod;
        if (Cache_Check(&mod->cache)) return mod;
    }
    // Cleared only when the data is read again: a loaded effect-only model keeps
    // its mark, so that drawing it never draws its placeholder mesh.
    mod->builtin = 0;

    char path[MAX_MODEL_NAME + 64];
    if (mod->name[0] == '*') {
        snprintf(path, sizeof path, "%s/%s", Cvar_VariableString("gl_decalfolder"), mod->name + 1);
    } else {
        snprintf(path, sizeof path, "%s", mod->name);
    }

    if (!strncmp(mod->name, "progs/fx_", 9)) {
        int length;
        const unsigned char *data = Mod_BuiltinFxData(&length);
        LoadNested(mod, data, length);
        mod->builtin = 1;
        return mod;
    }

    unsigned char stackbuf[1024];
    unsigned char *buf = COM_LoadStackFile(path, stackbuf, sizeof stackbuf);
    if (!buf) {
        if (crash) Sys_Error("Mod_NumForName: %s not found", mod->name);
        return nullptr;
    }
    LoadNested(mod, buf, com_filesize);
    return mod;
}

void Mod_LoadModelData(model_t *mod, unsigned char *data, int length) {
    COM_FileBase(mod->name, loadname, sizeof loadname);
    loadmodel = mod;
    mod->needload = 0;

    if (!strncmp(mod->name, "pics/", 5)) {
        Con_Printf("Mod_NumForName: %s: picture models are not supported yet\n", mod->name);
        Mod_SetModelEffects(mod);
    } else {
        int magic = length >= 4 ? bspfile::ReadInt(data) : 0;
        switch (magic) {
        case IDPOLYHEADER:
            Con_Printf("Mod_NumForName: %s: alias models are not supported yet\n", mod->name);
            Mod_SetModelEffects(mod);
            break;
        case IDK2HEADER:
            Con_Printf("Mod_NumForName: %s: K2 models are not supported yet\n", mod->name);
            Mod_SetModelEffects(mod);
            break;
        case IDK3HEADER:
            break;  // accepted as it is: the record keeps what it held
        case IDSPRITEHEADER:
            Con_Printf("Mod_NumForName: %s: sprites are not supported yet\n", mod->name);
            Mod_SetModelEffects(mod);
            break;
        default:
            Mod_LoadBrushModel(mod, data, length);
            break;
        }
    }
}

leaf_t *Mod_PointInLeaf(const float *p, model_t *model) {
    if (!model || !model->nodes) Sys_Error("Mod_PointInLeaf: bad model");
    node_t *node = model->nodes + model->hulls[0].firstclipnode;
    // The loader makes every child number greater than its parent's, so the
    // walk ends within numnodes steps.
    while (node->contents == 0) {
        const plane_t *plane = node->plane;
        float d = plane->type < 3 ? p[plane->type] : p[0] * plane->normal[0] + p[1] * plane->normal[1] +
                                                         p[2] * plane->normal[2];
        node = d >= plane->dist ? node->children[0] : node->children[1];
    }
    return (leaf_t *)node;
}

uint8_t *Mod_DecompressVis(const uint8_t *in, model_t *model) {
    int row = (model->numleafs + 7) >> 3;
    if (row < 0) row = 0;
    if (row > VIS_ROW_BYTES) row = VIS_ROW_BYTES;
    const uint8_t *end = nullptr;
    if (in && model->visdata && in >= model->visdata && in < model->visdata + model->visdatasize)
        end = model->visdata + model->visdatasize;
    if (!end) {
        memset(mod_decompressed, 0xff, row);
        return mod_decompressed;
    }
    int out = 0;
    while (out < row && in < end) {
        if (*in) {
            mod_decompressed[out++] = *in++;
            continue;
        }
        if (++in >= end) break;
        int c = *in++;
        if (c > row - out) c = row - out;
        memset(mod_decompressed + out, 0, c);
        out += c;
    }
    // A row cut short by the end of the lump sees nothing further.
    if (out < row) memset(mod_decompressed + out, 0, row - out);
    return mod_decompressed;
}

uint8_t *Mod_LeafPVS(leaf_t *leaf, model_t *model) {
    if (leaf == model->leafs) return mod_novis;
    return Mod_DecompressVis(leaf->vis, model);
}

int VectorManhattanDistance(const float *a, const float *b) {
    float d = fabsf(a[0] - b[0]) + fabsf(a[1] - b[1]) + fabsf(a[2] - b[2]);
    return (int)d;
}
