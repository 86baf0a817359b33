// Memory: zone, hunk and cache carved from the engine's one block.
//
// Block headers keep native pointers, so their sizes are those of the records
// below (sizeof), not fixed byte counts.
#pragma once
#include <cstddef>
#include <cstdint>

void Memory_Init(void *buf, int size);

// Zone: a small first-fit heap with explicit free.
#define ZONEID 0x1d4a11
struct memblock_t {
    int32_t size;   // whole block: header, data and trailer
    int32_t tag;    // 0 free, else in use
    int32_t id;     // ZONEID
    int32_t pad;
    memblock_t *next, *prev;
};
struct memzone_t {
    memblock_t blocklist;  // ring head: size 0, tag 1, id 0
    memblock_t *rover;
};

void *Z_Malloc(int size);          // zeroed, tag 1; fatal when there is no room
void *Z_TagMalloc(int size, int tag);  // null when there is no room
void Z_Free(void *ptr);
void Z_CheckHeap();
void Z_ClearZone(memzone_t *zone, int size);
int Z_FreeBytes();                 // total size of the free blocks (diagnostics and tests)

// Hunk: a stack growing from both ends of the block.
#define HUNK_SENTINEL 0x1df001ed
struct hunk_t {
    int32_t sentinel;
    int32_t size;   // whole block including this header
    char name[8];
};

void *Hunk_Alloc(int size);
void *Hunk_AllocName(int size, const char *name);
void *Hunk_HighAllocName(int size, const char *name);
int Hunk_LowMark();
void Hunk_FreeToLowMark(int mark);
int Hunk_HighMark();
void Hunk_FreeToHighMark(int mark);
void *Hunk_TempAlloc(int size);
void Hunk_Check();
int Hunk_FreeBytes();              // the gap between the two ends

// Cache: purgeable blocks in the hunk's free gap, evicted least recently used first.
struct cache_user_t { void *data; };
struct cache_system_t {
    int32_t size;   // whole block including this header
    cache_user_t *user;
    char name[16];
    cache_system_t *prev, *next;
    cache_system_t *lru_prev, *lru_next;
};

void Cache_Init();
void Cache_Flush();
void *Cache_Check(cache_user_t *c);
void Cache_Free(cache_user_t *c);
void *Cache_Alloc(cache_user_t *c, int size, const char *name);
void Cache_Report();
