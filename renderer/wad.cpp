// WAD files.
//
// gfx.wad (WAD2) is loaded whole into the hunk at start-up and searched by lump name.
// WAD3 files named by version 30 maps register their lumps in one global table and stay
// open; a texture is read from its file when it is wanted and converted to RGBA through
// the palette stored behind its pixels.
#include "renderer/wad.h"

#include "core/console.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "renderer/image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds the whole WAD2 file. The lump pointers handed out point into it, so callers must not free
// them.
unsigned char *wad_base;
int wad_filesize;
int wad_numlumps;
lumpinfo_t *wad_lumps;

struct texwadlump_t {
    char name[16];
    FILE *file;
    int32_t position;  // absolute position in the stream
    int32_t size;
};
// Used rows are packed from the front and no row is ever emptied, so searches stop at the first
// empty name.
texwadlump_t texwadlump[MAX_WAD3_LUMPS];

// The open WAD3 files, one stream each. A file named again (every map that names it)
// registers its lumps from the stream it already has, and a file none of whose lumps
// is registered any longer is closed, so the open files stay bounded.
struct texwadfile_t {
    std::string name;
    FILE *file;
    long start;
    int length;
};
std::vector<texwadfile_t> texwadfiles;

// A file loses its last row when lumps of the same names are registered over it. Erasing moves the
// next entry into slot i, so i advances only when a file is kept.
void CloseUnreferencedWads() {
    for (size_t i = 0; i < texwadfiles.size();) {
        bool used = false;
        for (int j = 0; j < MAX_WAD3_LUMPS && texwadlump[j].name[0] && !used; j++)
            used = texwadlump[j].file == texwadfiles[i].file;
        if (used) {
            i++;
            continue;
        }
        fclose(texwadfiles[i].file);
        texwadfiles.erase(texwadfiles.begin() + (long)i);
    }
}

// Built byte by byte, so it works with either host byte order and at unaligned addresses. The
// shifts are unsigned so that a high top byte does not shift into the sign of an int.
int32_t ReadLE32(const unsigned char *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

uint32_t ReadLEU32(const unsigned char *p) { return (uint32_t)ReadLE32(p); }

void WriteHost32(unsigned char *p, int32_t v) { memcpy(p, &v, 4); }

// Callers pass 32-bit values widened to 64 bits, so pos + len cannot overflow. A range that ends
// exactly at filesize counts as inside.
bool InsideFile(int64_t pos, int64_t len, int64_t filesize) { return pos >= 0 && len >= 0 && pos + len <= filesize; }

}  // namespace

// Lower-cases the name and pads it with zeros to exactly 16 bytes, so names can be compared with
// memcmp. A 16-character name leaves no closing zero, so out must not be used as a C string.
void W_CleanupName(const char *in, char *out) {
    int i;
    for (i = 0; i < 16; i++) {
        char c = in[i];
        if (!c) break;
        if (c >= 'A' && c <= 'Z') c = (char)(c + ('a' - 'A'));
        out[i] = c;
    }
    for (; i < 16; i++) out[i] = 0;
}

// Rewrites the width and height in place in host byte order; on a little-endian host the bytes
// stay the same.
void W_SwapPic(void *pic) {
    auto *p = (unsigned char *)pic;
    WriteHost32(p, ReadLE32(p));
    WriteHost32(p + 4, ReadLE32(p + 4));
}

void W_LoadWadFile(const char *filename) {
    wad_base = COM_LoadHunkFile(filename);
    if (!wad_base) Sys_Error("W_LoadWadFile: couldn't load %s", filename);
    wad_filesize = com_filesize;
    if (wad_filesize < 12 || memcmp(wad_base, "WAD2", 4) != 0) Sys_Error("Wad file %s doesn't have WAD2 id\n", filename);

    int32_t numlumps = ReadLE32(wad_base + 4);
    int32_t infotableofs = ReadLE32(wad_base + 8);
    // Checked before the allocation, so numlumps is also bounded by the file size: each record
    // takes 32 bytes.
    if (numlumps < 0 || !InsideFile(infotableofs, (int64_t)numlumps * 32, wad_filesize))
        Sys_Error("Wad file %s has a lump table outside the file", filename);

    wad_lumps = (lumpinfo_t *)Hunk_AllocName(numlumps * (int)sizeof(lumpinfo_t), "wadlumps");
    wad_numlumps = 0;
    for (int i = 0; i < numlumps; i++) {
        const unsigned char *rec = wad_base + infotableofs + i * 32;
        // The record is built in the next free slot, and wad_numlumps moves on only at the end of
        // the loop, so the slot of a skipped lump is used again by the next one.
        lumpinfo_t *l = &wad_lumps[wad_numlumps];
        l->filepos = ReadLE32(rec);
        l->disksize = ReadLE32(rec + 4);
        l->size = ReadLE32(rec + 8);
        l->type = (char)rec[12];
        l->compression = (char)rec[13];
        l->pad1 = l->pad2 = 0;
        char rawname[17];
        memcpy(rawname, rec + 16, 16);
        rawname[16] = 0;
        W_CleanupName(rawname, l->name);

        if (!InsideFile(l->filepos, l->disksize, wad_filesize) || !InsideFile(l->filepos, l->size, wad_filesize)) {
            Con_Printf("W_LoadWadFile: lump %s lies outside %s, skipped\n", rawname, filename);
            continue;
        }
        if (l->type == TYP_QPIC) {
            unsigned char *pic = wad_base + l->filepos;
            if (l->size < 8) {
                Con_Printf("W_LoadWadFile: picture %s is too short, skipped\n", rawname);
                continue;
            }
            int64_t w = ReadLE32(pic), h = ReadLE32(pic + 4);
            // A picture is two 32-bit sizes and one byte per pixel: 64 x 64 needs 8 + 4096 = 4104
            // bytes. The 64-bit product keeps huge sizes from wrapping round to a small one.
            if (w < 0 || h < 0 || 8 + w * h > l->size) {
                Con_Printf("W_LoadWadFile: picture %s is larger than its lump, skipped\n", rawname);
                continue;
            }
            W_SwapPic(pic);
        }
        wad_numlumps++;
    }
}

// The first lump of that name is returned. A missing one ends in Sys_Error, so callers need no
// null check.
lumpinfo_t *W_GetLumpinfo(const char *name) {
    char clean[16];
    W_CleanupName(name, clean);
    for (int i = 0; i < wad_numlumps; i++)
        if (!memcmp(clean, wad_lumps[i].name, 16)) return &wad_lumps[i];
    Sys_Error("W_GetLumpinfo: %s not found", name);
}

void *W_GetLumpName(const char *name) { return wad_base + W_GetLumpinfo(name)->filepos; }

void *W_GetLumpNameSized(const char *name, int size) {
    lumpinfo_t *l = W_GetLumpinfo(name);
    if (l->size < size) Sys_Error("W_GetLumpName: %s holds %i bytes, %i needed", name, l->size, size);
    return wad_base + l->filepos;
}

int W_TextureWadFilesOpen() { return (int)texwadfiles.size(); }

void W_LoadTextureWadFile(const char *filename, int complain) {
    FILE *file = nullptr;
    long start;
    int filelen;
    const texwadfile_t *known = nullptr;
    for (const texwadfile_t &w : texwadfiles)
        if (w.name == filename) known = &w;
    if (known) {
        file = known->file;
        start = known->start;
        filelen = known->length;
        fseek(file, start, SEEK_SET);
    } else {
        filelen = COM_FOpenFile(filename, &file);
        if (!file) {
            if (complain) Con_Printf("W_LoadTextureWadFile: couldn't find %s\n", filename);
            return;
        }
        // Positions are taken from the start of the file, which for a pack entry is the
        // entry's own start.
        start = ftell(file);
    }
    // A stream that was already open still serves the rows registered from it, so only a newly
    // opened one is closed on failure.
    auto fail = [&](const char *message) {
        Con_Printf("%s", message);
        if (!known) fclose(file);
    };

    unsigned char header[12];
    if (filelen < 12 || fread(header, 1, 12, file) != 12) {
        fail("W_LoadTextureWadFile: unable to read wad header");
        return;
    }
    if (memcmp(header, "WAD3", 4) != 0)
        Con_Printf("W_LoadTextureWadFile: Wad file %s doesn't have WAD3 id\n", filename);

    int32_t numlumps = ReadLE32(header + 4);
    int32_t infotableofs = ReadLE32(header + 8);
    if (numlumps < 1 || numlumps > MAX_WAD3_LUMPS) {
        Con_Printf("W_LoadTextureWadFile: invalid number of lumps (%i)\n", numlumps);
        if (!known) fclose(file);
        return;
    }
    if (infotableofs < 0 || infotableofs > filelen || fseek(file, start + infotableofs, SEEK_SET) != 0) {
        fail("W_LoadTextureWadFile: unable to seek to lump table");
        return;
    }
    std::vector<unsigned char> table;
    try {
        table.resize((size_t)numlumps * 32);
    } catch (...) {
        fail("W_LoadTextureWadFile: unable to allocate temporary memory for lump table");
        return;
    }
    if (!InsideFile(infotableofs, (int64_t)numlumps * 32, filelen) ||
        fread(table.data(), 1, table.size(), file) != table.size()) {
        fail("W_LoadTextureWadFile: unable to read lump table");
        return;
    }

    int registered = 0;
    for (int i = 0; i < numlumps; i++) {
        const unsigned char *rec = table.data() + i * 32;
        int32_t filepos = ReadLE32(rec);
        int32_t disksize = ReadLE32(rec + 4);
        char rawname[17];
        memcpy(rawname, rec + 16, 16);
        rawname[16] = 0;
        char name[16];
        W_CleanupName(rawname, name);
        if (!InsideFile(filepos, disksize, filelen)) {
            Con_Printf("W_LoadTextureWadFile: lump %s lies outside %s, skipped\n", rawname, filename);
            continue;
        }
        int j;
        // Stops at a row with the same name or at the first free one, so a later file's lump
        // replaces an earlier one.
        for (j = 0; j < MAX_WAD3_LUMPS; j++)
            if (!texwadlump[j].name[0] || !memcmp(texwadlump[j].name, name, 16)) break;
        if (j == MAX_WAD3_LUMPS) break;  // the table is full
        memcpy(texwadlump[j].name, name, 16);
        texwadlump[j].file = file;
        // For a pack entry that starts at byte 5000, a lump at 300 is stored as 5300.
        texwadlump[j].position = (int32_t)(start + filepos);
        texwadlump[j].size = disksize;
        registered++;
    }
    if (!known) {
        if (registered)
            texwadfiles.push_back({filename, file, start, filelen});
        else
            fclose(file);
    }
    // Runs after registration, since the rows just taken over may have been the last ones of
    // another file.
    CloseUnreferencedWads();
}

// Converts the largest mip level to RGBA in a malloc'd buffer that the caller must free;
// image_width and image_height carry its size. On failure the result is null and both are 0.
unsigned char *W_ConvertMiptex(const void *miptex, int size) {
    const auto *mt = (const unsigned char *)miptex;
    image_width = image_height = 0;
    if (size < 40) return nullptr;
    uint64_t width = ReadLEU32(mt + 16), height = ReadLEU32(mt + 20);
    uint64_t offsets[4];
    for (int i = 0; i < 4; i++) offsets[i] = ReadLEU32(mt + 24 + 4 * i);
    if (!width || !height) return nullptr;
    // Each mip level, and the colour count and palette behind the four levels, must lie
    // inside the lump; 64-bit sums of 32-bit values cannot overflow.
    for (int i = 0; i < 4; i++)
        if (offsets[i] + (width >> i) * (height >> i) > (uint64_t)size) return nullptr;
    // 85/64 is 1 + 1/4 + 1/16 + 1/64, the four levels together, and 2 skips the colour count. For
    // 64 x 64 at offset 40 this is 40 + 5440 + 2 = 5482, so the lump needs 5482 + 768 = 6250
    // bytes. The level check above has already bounded width * height by size, so the product
    // cannot overflow.
    uint64_t palette = offsets[0] + ((width * height * 85) >> 6) + 2;
    if (palette + 768 > (uint64_t)size) return nullptr;

    uint64_t pixels = width * height;
    auto *out = (unsigned char *)malloc((size_t)(pixels * 4));
    if (!out) return nullptr;
    const unsigned char *in = mt + offsets[0];
    const unsigned char *pal = mt + palette;
    bool transparent = mt[0] == '{';
    for (uint64_t i = 0; i < pixels; i++) {
        unsigned char c = in[i];
        unsigned char *o = out + i * 4;
        // In a texture whose name begins with '{', index 255 means see-through: colour and alpha
        // all become 0.
        if (transparent && c == 255) {
            o[0] = o[1] = o[2] = o[3] = 0;
        } else {
            o[0] = pal[c * 3];
            o[1] = pal[c * 3 + 1];
            o[2] = pal[c * 3 + 2];
            o[3] = 255;
        }
    }
    image_width = (int)width;
    image_height = (int)height;
    return out;
}

// Null means either that the name is not registered or that its data could not be read or
// converted; image_width and image_height are then 0. Rows of one file share a stream, so the
// position is set before each read.
unsigned char *W_GetTexture(const char *name) {
    char texname[16];
    W_CleanupName(name, texname);
    for (int i = 0; i < MAX_WAD3_LUMPS && texwadlump[i].name[0]; i++) {
        const texwadlump_t &row = texwadlump[i];
        if (memcmp(texname, row.name, 16) != 0) continue;
        std::vector<unsigned char> buf((size_t)row.size);
        if (fseek(row.file, row.position, SEEK_SET) != 0 || fread(buf.data(), 1, buf.size(), row.file) != buf.size()) {
            Con_Printf("W_GetTexture: corrupt WAD3 file");
            image_width = image_height = 0;
            return nullptr;
        }
        unsigned char *rgba = W_ConvertMiptex(buf.data(), row.size);
        if (!rgba) Con_Printf("W_GetTexture: corrupt WAD3 file");
        return rgba;
    }
    image_width = image_height = 0;
    return nullptr;
}
