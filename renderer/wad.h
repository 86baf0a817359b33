// WAD files: the gfx.wad lumps (WAD2) and the texture lumps of WAD3 files.
#pragma once
#include <cstdint>

#define TYP_QPIC 'B'  // a picture lump: width, height, then width * height palette indices
#define MAX_WAD3_LUMPS 16384

// One lump of the loaded WAD2 file (positions are offsets into the file).
struct lumpinfo_t {
    int32_t filepos;
    int32_t disksize;
    int32_t size;
    char type;
    char compression;
    char pad1, pad2;
    char name[16];  // cleaned: lower case, zero-padded
};

// A picture as stored in a lump or a .lmp file.
struct lmppic_t {
    int32_t width;
    int32_t height;
    unsigned char data[4];  // width * height bytes
};

// Copies up to 16 characters lower-cased and pads the 16 bytes with zeros.
void W_CleanupName(const char *in, char *out);

void W_LoadWadFile(const char *filename);
lumpinfo_t *W_GetLumpinfo(const char *name);
void *W_GetLumpName(const char *name);
// The same for callers that read a fixed amount (the 16384-byte character set): a lump
// smaller than size is fatal.
void *W_GetLumpNameSized(const char *name, int size);
void W_SwapPic(void *pic);

void W_LoadTextureWadFile(const char *filename, int complain);
int W_TextureWadFilesOpen();  // WAD3 files kept open for their registered lumps
// RGBA of a registered WAD3 texture (free() it), or null; sets image_width/image_height.
unsigned char *W_GetTexture(const char *name);
// RGBA of mip level 0 of a miptex of `size` bytes through its own palette (free() it), or
// null when its sizes, offsets or palette do not lie inside those bytes.
unsigned char *W_ConvertMiptex(const void *miptex, int size);
