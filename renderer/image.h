// External true-colour images (TGA, JPEG, PCX, PNG) and their search beside
// the classic 8-bit content.
#pragma once
#include <cstdio>

// Size of the image decoded last; every caller reads them right after a load.
extern int image_width, image_height;

// Every loader returns image_width x image_height RGBA pixels, rows from the
// top, allocated with malloc (the caller frees them), or null.

// The search for one name: theme folder, "classic_" and "miradore_" prefixes,
// the plain name, each with .tga, .jpg, .pcx and .png.
unsigned char *loadimage(const char *name, int complain);
unsigned char *SearchIMAGE(const char *folder, const char *name);
unsigned char *LoadIMAGE(const char *path);

// loadimage, then GL_LoadTexture under the name; 0 when not found.
int GL_LoadExternalTexture(const char *name, int complain, int mipmap);

// Readers: given a file opened by the file system, positioned at the start of
// the image, and the image's length in bytes (a pack entry's own length); path
// is for messages. Each reads no more than length bytes and closes the file.
unsigned char *LoadTGA(FILE *f, int length, const char *path);
unsigned char *LoadJPEG(FILE *f, int length, const char *path);
unsigned char *LoadPCX(FILE *f, int length, const char *path);
unsigned char *PNG_Decode(FILE *f, int length, const char *path);
