// Texture manager: the table of uploaded images, palette conversion,
// power-of-two scaling, mip levels and texture filters.
#include "renderer/gl_texman.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/cmd.h"
#include "core/console.h"
#include "core/files.h"
#include "core/sys.h"
#include "renderer/vid.h"

// Turns images into GL textures and keeps a table of them, so that the same image under the same
// name is uploaded once. GL_LoadTexture is the main entry: it settles the identifier, searches the
// table by name, checksum and size, and on a miss adds a record and uploads. Palette images pass
// through GL_Upload8 to become RGBA, and both kinds end in the mipmapped or the single-level
// upload, which scale to a power of two within gl_max_size. GL_TextureInit must come before the
// first upload, as the limit counts as 1 until then. The work buffers are shared by all uploads,
// so these functions must not run concurrently.
cvar_t gl_max_size = [] {
    cvar_t v{};
    v.name = "gl_max_size";
    v.string = (char *)"0";
    return v;
}();

namespace {

const gltexcalls_t real_calls = {glBindTexture, glTexImage2D, glTexParameterf, glGetIntegerv};
// The uploads and filter changes go through this table, so GL_SetTextureCalls can redirect them
// all at once.
gltexcalls_t gl = real_calls;

// Records 0 to numgltextures - 1 are in use. None is removed, so pointers from GL_TextureRecord
// stay valid.
gltexture_t gltextures[MAX_GLTEXTURES];
int numgltextures;
// Starts at 1 because 0 is GL's default texture and also the failure result of GL_LoadTexture.
int gl_next_texnum = 1;

int gl_filter_min = GL_LINEAR_MIPMAP_LINEAR;
int gl_filter_max = GL_LINEAR;

int noname_count;    // "argh_%i" for images without an identifier
int mismatch_count;  // "%s_%i" for a second image under a used identifier

const int UPLOAD_MAX = 1024;

// The scaled image of an upload and the halved levels built from it; a
// second buffer for uploads without mip levels.
std::vector<unsigned> upload_buffer;
std::vector<unsigned> nomip_buffer;
// 8-bit images converted to RGBA (grown to whatever size is handed in).
std::vector<unsigned> trans_buffer;

// The magnifying filter is only ever nearest or linear, since GL accepts no mipmap filter there.
struct glmode_t {
    const char *name;
    int minimize, maximize;
};
const glmode_t modes[] = {
    {"GL_NEAREST", GL_NEAREST, GL_NEAREST},
    {"GL_LINEAR", GL_LINEAR, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
};

// The smallest power of two (from 2) holding size, within gl_max_size and 1024.
int ScaledSize(int size) {
    // With a limit of 1024, 100 gives 128, 1 gives 2 and 3000 gives 1024. With a limit of 64, 100
    // gives 64. The limit is itself a power of two, so the smaller of the two always is as well.
    int scaled = 2;
    while (scaled < size && scaled < UPLOAD_MAX) scaled <<= 1;
    int limit = GL_MaxSize();
    return scaled < limit ? scaled : limit;
}

// Writes "<base>_<n>" into buf (size bytes), shortening base so the suffix fits.
void RenameWithCounter(char *buf, int size, const char *base, int n) {
    char suffix[16];
    snprintf(suffix, sizeof suffix, "_%i", n);
    // Room left for the base after the suffix and the terminator: with size 64 and suffix "_12",
    // 60 characters are kept.
    int keep = size - 1 - (int)strlen(suffix);
    // A negative precision counts as none in printf formats and would print the whole base, so it
    // is raised to 0.
    if (keep < 0) keep = 0;
    snprintf(buf, size, "%.*s%s", keep, base, suffix);
}

void Bind(int texnum) { gl.BindTexture(GL_TEXTURE_2D, (GLuint)texnum); }

// Filters belong to the texture bound at the time, so Bind must come first.
void ApplyFilters(int minimize, int maximize) {
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLfloat)minimize);
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLfloat)maximize);
}

}  // namespace

void GL_SetTextureCalls(const gltexcalls_t *calls) { gl = calls ? *calls : real_calls; }

int GL_MaxSize() {
    float v = gl_max_size.value;
    // Written as a negated comparison because every comparison with NaN is false; the plain form
    // "v < 1" would let it through.
    if (!(v >= 1)) return 1;  // also NaN
    if (v >= UPLOAD_MAX) return UPLOAD_MAX;
    // Rounds down to a power of two: 1000 gives 512.
    int size = 1;
    while (size * 2 <= v) size <<= 1;
    return size;
}

void GL_TextureInit() {
    Cvar_RegisterVariable(&gl_max_size);
    GLint driver_max = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &driver_max);
    // Registration has to come first, as the value is set by name. The driver's figure is stored
    // unchanged and GL_MaxSize caps it when read, so 16384 still yields 1024.
    Cvar_SetValue("gl_max_size", (float)driver_max);
    Cmd_AddCommand("gl_texturemode", GL_TextureMode_f);
    Cmd_AddCommand("resetTextures", GL_ResetTextures_f);
}

// Returns the first of count consecutive numbers that GL_LoadTexture will not hand out. They get
// no table record, so the caller uploads them and sets their filters. A count of zero or less
// reserves nothing.
int GL_ReserveTexnums(int count) {
    int first = gl_next_texnum;
    if (count > 0) gl_next_texnum += count;
    return first;
}

int GL_NumTextures() { return numgltextures; }

const gltexture_t *GL_TextureRecord(int index) {
    return index >= 0 && index < numgltextures ? &gltextures[index] : nullptr;
}

void GL_TextureMode_f() {
    // Called without an argument, the command only prints the current mode. The minifying filter
    // alone identifies it, because it differs in every row of modes.
    if (Cmd_Argc() == 1) {
        for (const glmode_t &m : modes)
            if (gl_filter_min == m.minimize) {
                Con_Printf("%s\n", m.name);
                return;
            }
        Con_Printf("current filter is unknown???\n");
        return;
    }
    const glmode_t *mode = nullptr;
    for (const glmode_t &m : modes)
        if (!strcasecmp(m.name, Cmd_Argv(1))) {
            mode = &m;
            break;
        }
    if (!mode) {
        Con_Printf("bad filter name\n");
        return;
    }
    gl_filter_min = mode->minimize;
    gl_filter_max = mode->maximize;
    // The choice is stored even on a dedicated server, but there are no GL textures to change
    // there.
    if (sys_dedicated) return;
    for (int i = 0; i < numgltextures; i++) {
        // Textures without mip levels are skipped: a mipmap filter would make them incomplete, and
        // GL would not draw them properly.
        if (!gltextures[i].mipmap) continue;
        Bind(gltextures[i].texnum);
        ApplyFilters(gl_filter_min, gl_filter_max);
    }
}

// Binds every recorded texture again and reapplies the current filters to the mipmapped ones. No
// pixels are uploaded, and the last texture stays bound.
void GL_ResetTextures_f() {
    if (sys_dedicated) return;
    for (int i = 0; i < numgltextures; i++) {
        Bind(gltextures[i].texnum);
        if (gltextures[i].mipmap) ApplyFilters(gl_filter_min, gl_filter_max);
    }
}

// Bilinear scaling in two steps: source rows are first resampled to the output width, then each
// output row is blended from the two source rows around it. The two rows are cached between output
// rows, so enlarging does not resample the same row repeatedly.
void GL_ResampleTexture(const unsigned *in, int inwidth, int inheight, unsigned *out, int outwidth,
                        int outheight) {
    if (inwidth <= 0 || inheight <= 0 || outwidth <= 0 || outheight <= 0) return;
    // Steps are 16.16 fixed point: going from 64 to 128 pixels gives 32768, half a source pixel.
    // Rounding down keeps the last position inside the source, and 64 bits prevent overflow for
    // widths of 32768 and more.
    const int64_t xstep = (int64_t)(inwidth * 65536.0 / outwidth);
    const int64_t ystep = (int64_t)(inheight * 65536.0 / outheight);

    // One input row resampled to the output width.
    auto resample_row = [&](const unsigned char *src, unsigned char *dst) {
        int64_t pos = 0;
        for (int i = 0; i < outwidth; i++, pos += xstep, dst += 4) {
            const int x = (int)(pos >> 16);
            const unsigned char *p = src + (size_t)x * 4;
            // The last column has no right-hand neighbour, so it is copied; blending would read
            // past the row.
            if (x < inwidth - 1) {
                const int f = (int)(pos & 0xFFFF);
                // The fraction weights the right neighbour: 100 and 200 with f = 32768 give 150.
                // The product is at most 255 x 65535, which fits an int.
                for (int c = 0; c < 4; c++) dst[c] = (unsigned char)(p[c] + (((p[c + 4] - p[c]) * f) >> 16));
            } else {
                memcpy(dst, p, 4);
            }
        }
    };

    std::vector<unsigned> rows(2 * (size_t)outwidth);
    unsigned char *upper = (unsigned char *)rows.data();
    unsigned char *lower = upper + (size_t)outwidth * 4;
    // The source row held in each buffer; -1 means none yet.
    int upper_y = -1, lower_y = -1;
    const unsigned char *src = (const unsigned char *)in;
    const size_t inrow = (size_t)inwidth * 4;

    int64_t pos = 0;
    for (int j = 0; j < outheight; j++, pos += ystep) {
        const int y = (int)(pos >> 16);
        unsigned char *dst = (unsigned char *)(out + (size_t)j * outwidth);
        // The last source row has nothing below it to blend with and is copied. Enlarging 2 rows
        // to 4 takes source rows 0, 0, 1, 1: the second output row is an even blend, and the last
        // two are copies of row 1.
        if (y >= inheight - 1) {
            if (upper_y != y) {
                resample_row(src + (size_t)y * inrow, upper);
                upper_y = y;
            }
            memcpy(dst, upper, (size_t)outwidth * 4);
            continue;
        }
        if (upper_y != y) {
            if (lower_y == y) {  // advanced by one row: the lower row moves up
                std::swap(upper, lower);
                upper_y = y;
                // After the swap the lower buffer holds the old upper row, so it is marked empty
                // and refilled below.
                lower_y = -1;
            } else {
                resample_row(src + (size_t)y * inrow, upper);
                upper_y = y;
            }
        }
        if (lower_y != y + 1) {
            resample_row(src + (size_t)(y + 1) * inrow, lower);
            lower_y = y + 1;
        }
        const int f = (int)(pos & 0xFFFF);
        for (int i = 0; i < outwidth * 4; i++) dst[i] = (unsigned char)(upper[i] + (((lower[i] - upper[i]) * f) >> 16));
    }
}

// Halves the image in place, averaging 2 x 2 blocks. This works because the write position never
// gets ahead of the pixels still to be read. An odd last row or column is dropped, so a width of 5
// gives 2.
void GL_MipMap(unsigned char *data, int width, int height) {
    const int ow = width > 1 ? width / 2 : 1;
    const int oh = height > 1 ? height / 2 : 1;
    unsigned char *out = data;
    for (int y = 0; y < oh; y++) {
        // The clamps matter when a side is already 1: the same row or column is then used twice,
        // and the average covers only the pixels that exist.
        const size_t r0 = (size_t)(2 * y < height ? 2 * y : height - 1);
        const size_t r1 = (size_t)(2 * y + 1 < height ? 2 * y + 1 : height - 1);
        for (int x = 0; x < ow; x++, out += 4) {
            const size_t c0 = (size_t)(2 * x < width ? 2 * x : width - 1);
            const size_t c1 = (size_t)(2 * x + 1 < width ? 2 * x + 1 : width - 1);
            const unsigned char *a = data + (r0 * width + c0) * 4, *b = data + (r0 * width + c1) * 4;
            const unsigned char *c = data + (r1 * width + c0) * 4, *d = data + (r1 * width + c1) * 4;
            for (int k = 0; k < 4; k++) out[k] = (unsigned char)((a[k] + b[k] + c[k] + d[k]) >> 2);
        }
    }
}

void GL_UploadMipmapped(const unsigned *data, int width, int height, int alpha) {
    int scaled_width = ScaledSize(width), scaled_height = ScaledSize(height);
    // Even an image that needs no scaling is copied here, because GL_MipMap overwrites its input
    // and the caller's pixels must stay intact.
    upload_buffer.resize((size_t)scaled_width * scaled_height);
    if (scaled_width == width && scaled_height == height)
        memcpy(upload_buffer.data(), data, (size_t)width * height * 4);
    else
        GL_ResampleTexture(data, width, height, upload_buffer.data(), scaled_width, scaled_height);

    const GLint format = alpha ? GL_RGBA : GL_RGB;
    gl.TexImage2D(GL_TEXTURE_2D, 0, format, scaled_width, scaled_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                  upload_buffer.data());
    int level = 0;
    // Continues until both sides are 1, since GL needs the complete chain for mipmap filters. An 8
    // x 2 image gets 4 x 1, 2 x 1 and 1 x 1 as levels 1 to 3.
    while (scaled_width > 1 || scaled_height > 1) {
        GL_MipMap((unsigned char *)upload_buffer.data(), scaled_width, scaled_height);
        scaled_width = scaled_width > 1 ? scaled_width >> 1 : 1;
        scaled_height = scaled_height > 1 ? scaled_height >> 1 : 1;
        level++;
        gl.TexImage2D(GL_TEXTURE_2D, level, format, scaled_width, scaled_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      upload_buffer.data());
    }
    ApplyFilters(gl_filter_min, gl_filter_max);
}

void GL_UploadNoMip(const unsigned *data, int width, int height, int alpha) {
    const int scaled_width = ScaledSize(width), scaled_height = ScaledSize(height);
    // Nothing is modified here, so an image that already fits is uploaded straight from the
    // caller's memory.
    const void *pixels = data;
    if (scaled_width != width || scaled_height != height) {
        nomip_buffer.resize((size_t)scaled_width * scaled_height);
        GL_ResampleTexture(data, width, height, nomip_buffer.data(), scaled_width, scaled_height);
        pixels = nomip_buffer.data();
    }
    gl.TexImage2D(GL_TEXTURE_2D, 0, alpha ? GL_RGBA : GL_RGB, scaled_width, scaled_height, 0, GL_RGBA,
                  GL_UNSIGNED_BYTE, pixels);
    // The magnifying filter serves both directions, because it never asks for mip levels.
    ApplyFilters(gl_filter_max, gl_filter_max);
}

void GL_Upload8(const unsigned char *data, int width, int height, int mipmap, int alpha) {
    const size_t count = (size_t)width * height;
    trans_buffer.resize(count);  // the whole image, however large
    bool transparent = false;
    for (size_t i = 0; i < count; i++) {
        if (data[i] == 255) transparent = true;
        trans_buffer[i] = palette_rgba[data[i]];
    }
    // Index 255 marks transparent pixels. An image that has none is stored as RGB even when the
    // caller allows alpha.
    const int use_alpha = alpha && transparent;
    if (mipmap)
        GL_UploadMipmapped(trans_buffer.data(), width, height, use_alpha);
    else
        GL_UploadNoMip(trans_buffer.data(), width, height, use_alpha);
}

int GL_LoadTexture(char *identifier, int identsize, int width, int height, const unsigned char *data,
                   int mipmap, int alpha, int bytesperpixel) {
    if (bytesperpixel != 1 && bytesperpixel != 4) Sys_Error("GL_LoadTexture: unknown bytesperpixel\n");

    // The identifier as the table keeps it (at most 63 characters).
    char ident[sizeof gltextures[0].identifier];
    // The smaller of the caller's buffer and the table's field, so a name written back fits both.
    const int bufsize = identsize < (int)sizeof ident ? identsize : (int)sizeof ident;
    if (!identifier || bufsize <= 0) {
        identifier = nullptr;
        ident[0] = 0;
    } else {
        snprintf(ident, bufsize, "%.*s", bufsize - 1, identifier);  // needs no terminator within the buffer
    }
    // Tells the caller the name actually used whenever a counter was added.
    auto give_back = [&]() {
        if (identifier) snprintf(identifier, bufsize, "%s", ident);
    };

    if (!ident[0]) {
        Con_Printf("GL_LoadTexture: no identifier\n");
        RenameWithCounter(ident, identifier ? bufsize : (int)sizeof ident, "argh", noname_count++);
        give_back();
    }

    // The byte count is computed in 64 bits, since the product could overflow an int before the
    // comparison. A refused image gets no record and no texture number.
    if (width <= 0 || height <= 0 || !data || (int64_t)width * height * bytesperpixel > INT_MAX) {
        Con_Printf("GL_LoadTexture: %s has a bad size (%ix%i)\n", ident, width, height);
        return 0;
    }

    // Taken over the source pixels before any conversion or scaling, so a changed gl_max_size does
    // not affect matching.
    const unsigned short crc = CRC_Block(data, width * height * bytesperpixel);

    for (int i = 0; i < numgltextures; i++) {
        const gltexture_t &t = gltextures[i];
        if (strcmp(ident, t.identifier)) continue;
        // Same name, content and size: the existing texture is shared and nothing is uploaded.
        if (crc == t.crc && width == t.width && height == t.height) return t.texnum;
        Con_DPrintf("GL_LoadTexture: cache mismatch\n");
        // RenameWithCounter writes into ident while reading the base, and snprintf must not have
        // overlapping source and target, so the base is a separate copy. A second, different
        // "conback" becomes "conback_0" if it is the first mismatch.
        char base[sizeof ident];
        memcpy(base, ident, sizeof base);
        RenameWithCounter(ident, identifier ? bufsize : (int)sizeof ident, base, mismatch_count++);
        give_back();
        break;
    }

    if (numgltextures == MAX_GLTEXTURES) Sys_Error("GL_LoadTexture: numgltextures == MAX_GLTEXTURES");

    gltexture_t &t = gltextures[numgltextures++];
    memcpy(t.identifier, ident, sizeof t.identifier);
    t.texnum = gl_next_texnum++;
    t.crc = crc;
    t.width = width;
    t.height = height;
    // Reduced to 0 or 1; GL_TextureMode_f later uses it to tell which textures may take mipmap
    // filters.
    t.mipmap = mipmap ? 1 : 0;
    t.bytesperpixel = bytesperpixel;

    // A dedicated server still gets a record and a number, so callers behave the same, but GL is
    // not touched.
    if (!sys_dedicated) {
        Bind(t.texnum);
        if (bytesperpixel == 1)
            GL_Upload8(data, width, height, mipmap, alpha);
        else if (mipmap)
            GL_UploadMipmapped((const unsigned *)data, width, height, alpha);
        else
            GL_UploadNoMip((const unsigned *)data, width, height, alpha);
    }
    return t.texnum;
}
