// Entry points of neighbouring modules that the model loaders call.
#pragma once
#include "renderer/model.h"

// Host (errors unwind to the frame's abort point).
[[noreturn]] void Host_Error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Common helpers.
void COM_FileBase(const char *in, char *out);
void COM_StripExtension(const char *in, char *out);
int COM_CheckParm(const char *parm);
// Textures and images.
int GL_LoadTexture(char *identifier, int width, int height, const unsigned char *data, int mipmap,
                   int alpha, int bytesperpixel);
unsigned char *loadimage(const char *name, int complain);
extern int image_width, image_height;
unsigned char *W_GetTexture(const char *name);
unsigned char *W_ConvertMiptex(void *miptex);
extern texture_t *notexture_mip;
