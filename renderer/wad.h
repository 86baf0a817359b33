// WAD files: gfx.wad (WAD2) lumps and WAD3 texture files.
#pragma once

void W_LoadWadFile(const char *filename);
void *W_GetLumpName(const char *name);
