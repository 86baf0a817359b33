// Placeholder WAD loading; the WAD module's own issue replaces this file whole.
#include "renderer/wad.h"

void W_LoadWadFile(const char *) {}
void *W_GetLumpName(const char *) { return nullptr; }
