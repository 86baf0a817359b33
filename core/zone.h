// Memory: zone, hunk and cache carved from the engine's one block.
#pragma once
#include <cstddef>

void Memory_Init(void *buf, int size);

void *Z_Malloc(int size);
void Z_Free(void *ptr);

void *Hunk_Alloc(int size);
void *Hunk_AllocName(int size, const char *name);
void *Hunk_HighAllocName(int size, const char *name);
int Hunk_LowMark();
void Hunk_FreeToLowMark(int mark);
int Hunk_HighMark();
void Hunk_FreeToHighMark(int mark);
void *Hunk_TempAlloc(int size);
void Hunk_Check();

struct cache_user_t { void *data; };
void Cache_Flush();
void *Cache_Check(cache_user_t *c);
void Cache_Free(cache_user_t *c);
void *Cache_Alloc(cache_user_t *c, int size, const char *name);
