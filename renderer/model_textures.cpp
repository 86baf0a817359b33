// Brush map textures and lighting: the texture lump of version 29 and version 30
// maps (external images first, sky, liquid effects, fullbright masks, animation
// sequences) and the light samples, always made RGB.
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/zone.h"
#include "renderer/gl_model.h"
#include "renderer/model_brush.h"
#include "renderer/model_deps.h"
#include "renderer/model_file.h"
#include "renderer/r_script.h"
#include "renderer/r_sky.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace bspfile;

// Turns the texture lump into texture_t records and the lighting lump into colour samples, both
// hung on loadmodel. LoadTextureLump drives both map versions: it reads the table, lets ReadMiptex
// validate an entry and NewTexture create its record, then hands both to the loader of that
// version; animations are linked after the loop, when all records exist. Each loader tries its
// sources in a fixed order and falls back to the notexture placeholder. The scratch buffer is
// shared between textures, so its contents matter only while one texture is being converted.
texture_t *notexture_mip;

namespace {

// Bounds each side, so width * height is at most 16,777,216 and the int pixel counts below cannot
// overflow.
constexpr int MAX_TEXTURE_SIZE = 4096;
// Time units for which one animation frame is shown; LinkSequence scales its ranges by it.
constexpr int ANIM_CYCLE = 2;

// Scratch buffers (fullbright masks, converted miptex copies); module level so
// that a host error while they are in use leaks nothing.
std::vector<unsigned char> scratch;

// An image buffer of the image readers, freed however the load ends.
struct HeapImage {
    unsigned char *p;
    explicit HeapImage(unsigned char *data) : p(data) {}
    ~HeapImage() { free(p); }
    HeapImage(const HeapImage &) = delete;
    HeapImage &operator=(const HeapImage &) = delete;
};

// Expects four bytes per pixel with alpha last; one pixel that is not fully opaque is enough to
// return 1.
int AnyAlpha(const unsigned char *rgba, int pixels) {
    for (int i = 0; i < pixels; i++)
        if (rgba[4 * i + 3] != 255) return 1;
    return 0;
}

// Reads and checks the miptex at `ofs` of the texture lump; fills its name, lower-cased and terminated.
struct MiptexView {
    dmiptex_t mt;
    char filename[16];  // the name as stored, terminated
    const uint8_t *start;
    const uint8_t *pixels;  // mip level 0, none when the map holds no pixels
    int64_t room;           // bytes from the miptex start to the end of the lump
};

MiptexView ReadMiptex(const lump_t &l, int index, int ofs) {
    MiptexView v;
    // The sum is made in 64 bits, so an offset near the int limit cannot wrap round and pass the
    // test.
    if (ofs < 0 || (int64_t)ofs + dmiptex_t::size > l.filelen)
        Host_Error("Mod_LoadTextures: bad miptex offset (%i) of texture %i", ofs, index);
    v.start = mod_base + l.fileofs + ofs;
    v.room = (int64_t)l.filelen - ofs;
    v.mt = dmiptex_t::Read(v.start);
    // The stored name may fill all 16 bytes without a terminator, so only 15 are taken and the
    // last is set to zero.
    memcpy(v.filename, v.mt.name, 15);
    v.filename[15] = 0;
    // Multiples of 16 keep all four mip levels whole, since the smallest has an eighth of each
    // side. Zero also passes this test, which is why the next one refuses it.
    if ((v.mt.width & 15) || (v.mt.height & 15)) Host_Error("Texture %s is not 16 aligned", v.filename);
    if (v.mt.width == 0 || v.mt.height == 0 || v.mt.width > MAX_TEXTURE_SIZE || v.mt.height > MAX_TEXTURE_SIZE)
        Host_Error("Mod_LoadTextures: texture %s has a bad size (%u x %u)", v.filename, v.mt.width, v.mt.height);
    v.pixels = nullptr;
    if (v.mt.offsets[0]) {
        // Only mip level 0 is checked here; a reader of the further levels or of the palette has
        // to test its own range against room.
        if ((int64_t)v.mt.offsets[0] + (int64_t)v.mt.width * v.mt.height > v.room)
            Host_Error("Mod_LoadTextures: texture %s has its pixels outside the lump", v.filename);
        v.pixels = v.start + v.mt.offsets[0];
    }
    return v;
}

// Keeps the name twice: file_name as stored, and name in lower case for the prefix tests and
// lookups. The record arrives zero-filled, which terminates name and leaves the effect flags and
// animation links unset.
texture_t *NewTexture(const MiptexView &v) {
    texture_t *tx = (texture_t *)Mod_AllocRecords(1, sizeof(texture_t));
    memcpy(tx->file_name, v.filename, sizeof tx->file_name);
    for (int j = 0; j < 15 && v.filename[j]; j++) {
        char c = v.filename[j];
        tx->name[j] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    }
    tx->width = (int)v.mt.width;
    tx->height = (int)v.mt.height;
    tx->rscript = Rscript_Find(v.filename);
    // Set explicitly because the zero fill would otherwise look like a texture number; -1 means
    // there is no fullbright mask.
    tx->fullbright_texturenum = -1;
    tx->has_alpha = 0;
    return tx;
}

// Copies the name into a local 64-byte buffer, cutting a longer one, and passes that size along.
// The last argument is bytes per pixel: 1 for palette indices, 4 for RGBA.
int Upload(const char *name, int width, int height, const unsigned char *data, int mipmap, int alpha, int bpp) {
    char identifier[64];
    snprintf(identifier, sizeof identifier, "%s", name);
    return GL_LoadTexture(identifier, (int)sizeof identifier, width, height, data, mipmap, alpha, bpp);
}

void SetSkyFlags(texture_t *tx) {
    if (!strncmp(tx->name, "skyrain", 7))
        tx->skyrain = 1;
    else if (!strncmp(tx->name, "skylight", 8))
        tx->skylight = 1;
    else if (!strncmp(tx->name, "skysnow", 7))
        tx->skysnow = 1;
}

// Replaces the map's size with the placeholder's. Its pixels are found by an offset from the
// texture record itself, so record and pixels must lie in one block. Without a placeholder the
// record keeps its size and a texnum of zero.
void UsePlaceholder(texture_t *tx) {
    if (!notexture_mip) return;
    tx->width = notexture_mip->width;
    tx->height = notexture_mip->height;
    tx->texnum = Upload("notexture", tx->width, tx->height, (const unsigned char *)notexture_mip + notexture_mip->offsets[0],
                        1, 0, 1);
}

void DebugTextureLine(const char *name, bool k1) {
    if (!Cvar_VariableValue("debug_textures_open")) return;
    char path[128];
    snprintf(path, sizeof path, "%s/%s", Cvar_VariableString("gl_themefolder"), name);
    if (k1)
        Con_Printf("Loading %s for K1\n", path);
    else
        Con_Printf("%s\n", path);
}

// Frame of an animated texture name's second character: 0..9 main, 10..19 alternate.
int AnimFrame(const texture_t *tx) {
    int c = toupper((unsigned char)tx->name[1]);
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'J') return 10 + c - 'A';
    Host_Error("Bad animating texture %s", tx->name);
}

// Chains the frames into a ring and gives each its time slot. With three frames the cycle is 6;
// frame 1 covers 2 up to 4 and is followed by frame 2, which leads back to frame 0. A gap in the
// numbering is a host error, and a count of zero does nothing.
void LinkSequence(texture_t **frames, int count, texture_t *other, const texture_t *first) {
    for (int j = 0; j < count; j++) {
        texture_t *t = frames[j];
        if (!t) Host_Error("Missing frame %i of %s", j, first->name);
        t->anim_cycle = count * ANIM_CYCLE;
        t->anim_start = j * ANIM_CYCLE;
        t->anim_end = (j + 1) * ANIM_CYCLE;
        t->anim_following = frames[(j + 1) % count];
        if (other) t->anim_other = other;
    }
}

// Groups textures whose names start with '+' and agree from the third character on; the second
// character selects the frame.
void LinkAnimations(texture_t **textures, int count) {
    for (int i = 0; i < count; i++) {
        texture_t *tx = textures[i];
        // A set anim_following means an earlier member already linked this group. For the same
        // reason the inner loop can start at i.
        if (!tx || tx->name[0] != '+' || tx->anim_following) continue;
        texture_t *anims[10] = {}, *altanims[10] = {};
        int max = 0, altmax = 0;
        for (int j = i; j < count; j++) {
            texture_t *t = textures[j];
            if (!t || t->name[0] != '+' || strcmp(t->name + 2, tx->name + 2)) continue;
            int f = AnimFrame(t);
            if (f < 10) {
                anims[f] = t;
                if (f + 1 > max) max = f + 1;
            } else {
                altanims[f - 10] = t;
                // f - 9 is the alternate index plus one: 'B' gives f = 11, slot 1 and a length of
                // at least 2.
                if (f - 9 > altmax) altmax = f - 9;
            }
        }
        // Each sequence points to the first frame of the other one, or to nothing when the other
        // is empty.
        LinkSequence(anims, max, altmax ? altanims[0] : nullptr, tx);
        LinkSequence(altanims, altmax, max ? anims[0] : nullptr, tx);
    }
}

// An empty lump gives a count of zero and no table, which is not an error. Otherwise the count is
// checked against the lump length before the table is allocated, and the new slots are null until
// filled.
texture_t **ReadTextureTable(const lump_t &l, int *count) {
    *count = 0;
    if (!l.filelen) return nullptr;
    if (l.filelen < 4) Host_Error("Mod_LoadTextures: bad texture lump in %s", loadmodel->name);
    const uint8_t *base = mod_base + l.fileofs;
    int n = ReadInt(base);
    if (n < 0 || 4 + 4 * (int64_t)n > l.filelen)
        Host_Error("Mod_LoadTextures: bad texture count (%i) in %s", n, loadmodel->name);
    *count = n;
    return (texture_t **)Mod_AllocRecords(n, sizeof(texture_t *));
}

}  // namespace

// Palette indices 224 to 255 count as fullbright.
int HasFullbrights(const unsigned char *pixels, int count) {
    for (int i = 0; i < count; i++)
        if (pixels[i] > 223) return 1;
    return 0;
}

// Reads the texture lump's table and gives each miptex in it a texture record, which
// load fills in; then links the animations.
static void LoadTextureLump(const lump_t &l, bool classic, void (*load)(texture_t *tx, const MiptexView &v)) {
    int count;
    loadmodel->textures = ReadTextureTable(l, &count);
    loadmodel->numtextures = count;
    if (!loadmodel->textures) return;
    const uint8_t *base = mod_base + l.fileofs;
    for (int i = 0; i < count; i++) {
        int ofs = ReadInt(base + 4 + 4 * i);
        // An offset of -1 marks an absent texture; its slot stays null, and LinkAnimations skips
        // it.
        if (ofs == -1) continue;
        MiptexView v = ReadMiptex(l, i, ofs);
        texture_t *tx = NewTexture(v);
        loadmodel->textures[i] = tx;
        DebugTextureLine(tx->name, classic);
        load(tx, v);
    }
    scratch.clear();
    LinkAnimations(loadmodel->textures, count);
}

// A version-29 texture: an external image, the sky, or the map's own 8-bit pixels.
static void LoadClassicTexture(texture_t *tx, const MiptexView &v) {
    const int w = tx->width, h = tx->height, pixels = w * h;

    // loadimage reports the size of its result through image_width and image_height, so they are
    // used before another image is read.
    HeapImage found(loadimage(tx->name, 0));
    unsigned char *image = found.p;
    if (image) {
        if (!strncmp(tx->name, "sky", 3) && image_width == 256 && image_height == 128) {
            tx->width = 256;
            tx->height = 128;
            R_InitSky(image, 4);
            SetSkyFlags(tx);
        } else {
            tx->has_alpha = AnyAlpha(image, image_width * image_height);
            // Uploads at the image's own size while tx->width and tx->height keep the map's, so a
            // replacement of higher resolution does not change the recorded size.
            tx->texnum = Upload(tx->name, image_width, image_height, image, 1, tx->has_alpha, 4);
        }
    } else if (!strncmp(tx->name, "sky", 3) && w == 256 && h == 128 && v.pixels) {
        R_InitSky(v.pixels, 1);
        SetSkyFlags(tx);
    } else if (v.pixels) {
        if (!strncmp(tx->name, "*lava_fx", 8)) tx->lavafx = 1;
        if (!strncmp(tx->name, "*tele_fx", 8)) tx->telefx = 1;
        if (!strncmp(tx->name, "*waterfx", 8)) tx->waterfx = 1;
        if (!strncmp(tx->name, "*no_draw", 8)) tx->nodraw = 1;
        // The pixels are our own copy of the file, so the fix can go in place.
        unsigned char *px = const_cast<unsigned char *>(v.pixels);
        // Copies the last row, 31, over row 0. The size and checksum tests limit this to one exact
        // picture, and it has to come before the fullbright scan and the upload so that both see
        // the result.
        if (!strcmp(tx->name, "trim1sid") && w == 32 && h == 32 && CRC_Block(px, 1024) == 65393)
            memcpy(px, px + 31 * 32, 32);
        int fullbrights = strncmp(tx->name, "nofb", 4) ? HasFullbrights(px, pixels) : 0;
        tx->texnum = Upload(tx->name, w, h, px, 1, 0, 1);
        if (fullbrights) {
            // The mask is built in a copy, so the map's pixels stay as they are. Indices from 224
            // up are kept and all others become 255, and the upload has alpha switched on.
            scratch.assign(px, px + pixels);
            for (auto &p : scratch)
                if (p < 224) p = 255;
            char fbname[64];
            snprintf(fbname, sizeof fbname, "fbrm_%s", tx->name);
            tx->fullbright_texturenum = Upload(fbname, w, h, scratch.data(), 1, 1, 1);
        }
    } else {
        UsePlaceholder(tx);
    }

    // The name is zero-padded to 16 bytes and terminated, so the characters
    // tested here are inside it even when the name is shorter.
    if ((tx->waterfx || tx->lavafx || tx->telefx || tx->nodraw) && isdigit((unsigned char)tx->name[8]) &&
        tx->name[9] && tx->name[10]) {
        // The three digits after the eight-character prefix become colour components in steps of
        // 25: "*waterfx248" gives 50, 100 and 200.
        for (int k = 0; k < 3; k++) tx->fx_color[k] = (tx->name[8 + k] - '0') * 25;
    }
}

// A version-30 texture: an external image, the map's own pixels with their palette,
// or a texture of a WAD3 file.
static void LoadHLTexture(texture_t *tx, const MiptexView &v) {
    const int w = tx->width, h = tx->height;

    HeapImage found(loadimage(tx->name, 0));
    if (found.p) {
        tx->has_alpha = AnyAlpha(found.p, image_width * image_height);
        tx->texnum = Upload(tx->name, image_width, image_height, found.p, 1, tx->has_alpha, 4);
        return;
    }
    // A leading '{' marks a texture with transparent parts. It is set before the conversion
    // because the upload of the map's own pixels passes it on.
    if (tx->name[0] == '{') tx->has_alpha = 1;
    if (v.pixels) {
        // Mip levels, then a 16-bit colour count and 256 RGB palette entries.
        int64_t palette = (int64_t)v.mt.offsets[0] + (((int64_t)w * h * 85) >> 6) + 2;
        if (palette + 768 > v.room) Host_Error("Mod_LoadTexturesHL: texture %s has its palette outside the lump", v.filename);
        // An aligned private copy of the miptex for the converter.
        scratch.assign(v.start, v.start + palette + 768);
        HeapImage rgba(W_ConvertMiptex(scratch.data(), (int)scratch.size()));
        scratch.clear();
        // If the conversion yields nothing, control falls through to the WAD lookup, just as for a
        // miptex without pixels.
        if (rgba.p) {
            tx->texnum = Upload(tx->name, w, h, rgba.p, 1, tx->has_alpha, 4);
            return;
        }
    }
    HeapImage wad(W_GetTexture(tx->name));
    if (wad.p) {
        // Here the record takes over the size of the WAD picture, unlike with an external image.
        tx->width = image_width;
        tx->height = image_height;
        tx->has_alpha = AnyAlpha(wad.p, image_width * image_height);
        tx->texnum = Upload(tx->name, image_width, image_height, wad.p, 1, tx->has_alpha, 4);
        return;
    }
    UsePlaceholder(tx);
}

void Mod_LoadTextures(const lump_t &l) { LoadTextureLump(l, true, LoadClassicTexture); }

void Mod_LoadTexturesHL(const lump_t &l) { LoadTextureLump(l, false, LoadHLTexture); }

void Mod_LoadLitFile(const lump_t &l) {
    loadmodel->lightdata = nullptr;
    loadmodel->lightdatasize = 0;
    char base[MAX_MODEL_NAME], litname[MAX_MODEL_NAME + 8];
    COM_StripExtension(loadmodel->name, base, sizeof base);
    snprintf(litname, sizeof litname, "%s.lit", base);

    // The mark is taken before the file is loaded, so a rejected file can be released from the
    // hunk in one step. An accepted one stays there, since lightdata points into it.
    int mark = Hunk_LowMark();
    unsigned char *data = COM_LoadHunkFile(litname);
    if (data) {
        int len = com_filesize;
        // The length test comes first, so that the four tag bytes and the version are known to be
        // present.
        if (len >= 8 && !memcmp(data, "KLIT", 4)) {
            int version = ReadInt(data + 4);
            if (version == 1) {
                // The file needs three bytes for each of the map's samples after its 8-byte
                // header: a lump of 1000 samples asks for at least 3008 bytes.
                if ((int64_t)len - 8 >= (int64_t)l.filelen * 3) {
                    loadmodel->lightdata = data + 8;
                    loadmodel->lightdatasize = len - 8;
                    Con_DPrintf("%s loaded", litname);
                    return;
                }
                Con_Printf("Corrupt .lit file (old version?), ignoring\n");
            } else {
                Con_Printf("Unknown .lit file version (%d)\n", version);
            }
        } else {
            Con_Printf("Corrupt .lit file (old version?), ignoring\n");
        }
        Hunk_FreeToLowMark(mark);
    }

    if (!l.filelen) return;
    uint8_t *out = (uint8_t *)Mod_AllocRecords((int64_t)l.filelen * 3, 1);
    const uint8_t *in = mod_base + l.fileofs;
    // Without a usable .lit file each grey sample is repeated for red, green and blue, so a sample
    // of 90 becomes 90, 90, 90 and offsets into the lump must be multiplied by three.
    for (int i = 0; i < l.filelen; i++) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = in[i];
    loadmodel->lightdata = out;
    loadmodel->lightdatasize = l.filelen * 3;
}

// The samples of this version are stored as RGB already, so they are copied unchanged. The copy is
// needed because the map bytes are valid only during the load; an empty lump leaves lightdata
// null.
void Mod_LoadLightingHL(const lump_t &l) {
    loadmodel->lightdata = nullptr;
    loadmodel->lightdatasize = 0;
    if (!l.filelen) return;
    char name[MAX_MODEL_NAME + 16];
    snprintf(name, sizeof name, "%s lightmaps", loadname);
    loadmodel->lightdata = (uint8_t *)Hunk_AllocName(l.filelen, name);
    memcpy(loadmodel->lightdata, mod_base + l.fileofs, l.filelen);
    loadmodel->lightdatasize = l.filelen;
}
