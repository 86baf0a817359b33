// The engine's memory: one block from the system, split into the hunk (both ends),
// the zone (the first low hunk block) and the cache (the gap between the ends).
#include "core/zone.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include <climits>
#include <cstring>

namespace {

// Largest request whose rounded block size still fits a signed 32-bit size.
constexpr int HUNK_MAX_REQUEST = INT_MAX - 15 - (int)sizeof(hunk_t) - 16;

// The low end grows up from hunk_base and the high end grows down from hunk_base + hunk_size. Both
// used counts include block headers, and the cache lives in whatever lies between them.
unsigned char *hunk_base;
int hunk_size;
int hunk_low_used;
int hunk_high_used;
// At most one temporary block exists, as the newest block of the high end. hunk_tempmark holds the
// high mark from before it, which is what releasing it goes back to.
bool hunk_tempactive;
int hunk_tempmark;

memzone_t *mainzone;

// Head of two rings through the same blocks. next and prev follow address order; lru_next is the
// most recently used block and lru_prev the least.
cache_system_t cache_head;

void Cache_FreeLow(int new_low_hunk);
void Cache_FreeHigh(int new_high_hunk);

// Rounds the payload up to 16 and then adds the header: a request for 20 takes 32 plus the header.
int RoundHunk(int size) { return ((size + 15) & ~15) + (int)sizeof(hunk_t); }

}  // namespace

// ---------------------------------------------------------------- zone

void Z_ClearZone(memzone_t *zone, int size) {
    // The whole zone becomes one free block. The list is a ring closed by the blocklist entry in
    // the zone header, so the code below needs no null tests on links.
    memblock_t *block = (memblock_t *)((unsigned char *)zone + sizeof(memzone_t));
    zone->blocklist.next = zone->blocklist.prev = block;
    zone->blocklist.tag = 1;  // never merged with a free block
    zone->blocklist.id = 0;
    zone->blocklist.size = 0;
    zone->rover = block;
    block->prev = block->next = &zone->blocklist;
    block->tag = 0;
    block->id = ZONEID;
    block->size = size - (int)sizeof(memzone_t);
}

// Frees a block and merges it with free neighbours at once. This keeps two free blocks from ever
// standing side by side, which Z_CheckHeap treats as fatal and the search in Z_TagMalloc relies
// on.
void Z_Free(void *ptr) {
    if (!ptr) Sys_Error("Z_Free: NULL pointer");
    memblock_t *block = (memblock_t *)((unsigned char *)ptr - sizeof(memblock_t));
    if (block->id != ZONEID) {
        Con_DPrintf("Z_Free: freed a pointer without ZONEID\n");
        return;
    }
    if (block->tag == 0) Sys_Error("Z_Free: freed a freed pointer");
    block->tag = 0;

    memblock_t *other = block->prev;
    if (!other->tag) {  // merge with the previous free block
        other->size += block->size;
        other->next = block->next;
        other->next->prev = other;
        // The absorbed header is no longer in the list, so the rover must not keep pointing at it.
        if (block == mainzone->rover) mainzone->rover = other;
        block = other;
    }
    // block may already be the merged previous one here, so three blocks can become one.
    other = block->next;
    if (!other->tag) {  // merge the next free block in
        block->size += other->size;
        block->next = other->next;
        block->next->prev = block;
        if (other == mainzone->rover) mainzone->rover = block;
    }
}

// Searches from the rover for the first free block that is big enough, and returns null if there
// is none. The memory is not cleared. Tag 0 marks a free block and so cannot be asked for.
void *Z_TagMalloc(int size, int tag) {
    if (!tag) Sys_Error("Z_TagMalloc: tried to use a 0 tag");
    // Header and trailer, rounded to 8; requests that cannot fit a 32-bit block never fit.
    const int overhead = (int)sizeof(memblock_t) + 4 + 7;
    if (size < 0 || size > INT_MAX - overhead) return nullptr;
    size = (size + overhead) & ~7;

    // base is the candidate and rover runs ahead of it. A used block moves both on; a free one
    // that is too small is dropped when the rover passes the used block behind it.
    memblock_t *base = mainzone->rover, *rover = base;
    memblock_t *start = base->prev;
    do {
        if (rover == start) return nullptr;  // scanned all the way around
        if (rover->tag)
            base = rover = rover->next;
        else
            rover = rover->next;
    } while (base->tag || base->size < size);

    int extra = base->size - size;
    // A rest of 64 bytes or less stays with the block. For a rounded size of 120, a free block of
    // 200 is split into 120 and 80, while one of 180 is handed out whole.
    if (extra > 64) {  // split off the rest as a free block
        memblock_t *fresh = (memblock_t *)((unsigned char *)base + size);
        fresh->size = extra;
        fresh->tag = 0;
        fresh->id = ZONEID;
        fresh->prev = base;
        fresh->next = base->next;
        fresh->next->prev = fresh;
        base->next = fresh;
        base->size = size;
    }
    base->tag = tag;
    // The next search starts behind this block, which avoids walking over the used blocks at the
    // front each time.
    mainzone->rover = base->next;
    base->id = ZONEID;
    int32_t trailer = ZONEID;
    // The position comes from base->size, not size, because an unsplit block is larger than the
    // request.
    memcpy((unsigned char *)base + base->size - 4, &trailer, 4);
    return (unsigned char *)base + sizeof(memblock_t);
}

// Walks the blocks in address order and stops with a fatal error at the first broken rule: sizes
// must meet the next block, back links must agree, and free blocks must have been merged.
void Z_CheckHeap() {
    for (memblock_t *block = mainzone->blocklist.next;; block = block->next) {
        if (block->next == &mainzone->blocklist) break;
        if ((unsigned char *)block + block->size != (unsigned char *)block->next)
            Sys_Error("Z_CheckHeap: block size does not touch the next block\n");
        if (block->next->prev != block) Sys_Error("Z_CheckHeap: next block doesn't have proper back link\n");
        if (!block->tag && !block->next->tag) Sys_Error("Z_CheckHeap: two consecutive free blocks\n");
    }
}

// Checks the whole zone first, so damage by earlier writes shows up here. Returns zeroed memory
// and treats failure as fatal, so callers need no null test.
void *Z_Malloc(int size) {
    Z_CheckHeap();
    void *buf = Z_TagMalloc(size, 1);
    if (!buf) Sys_Error("Z_Malloc: failed on allocation of %i bytes", size);
    memset(buf, 0, size);
    return buf;
}

// Counts block headers and adds up separate pieces, so a single request of this size can still
// fail.
int Z_FreeBytes() {
    int total = 0;
    for (memblock_t *b = mainzone->blocklist.next; b != &mainzone->blocklist; b = b->next)
        if (!b->tag) total += b->size;
    return total;
}

// ---------------------------------------------------------------- hunk

void Hunk_Check() {
    // Covers the low end only, where each header's size leads to the next header.
    for (unsigned char *p = hunk_base; p != hunk_base + hunk_low_used;) {
        hunk_t *h = (hunk_t *)p;
        if (h->sentinel != HUNK_SENTINEL) Sys_Error("Hunk_Check: trahsed sentinal");
        // A size below 16 could stall the walk or send it backwards, and too large a size would
        // take it out of the hunk.
        if (h->size < 16 || (int64_t)(p - hunk_base) + h->size > hunk_size) Sys_Error("Hunk_Check: bad size");
        p += h->size;
    }
}

void *Hunk_AllocName(int size, const char *name) {
    if (size < 0 || size > HUNK_MAX_REQUEST) Sys_Error("Hunk_AllocName: bad size: %i", size);
    size = RoundHunk(size);
    // Cache blocks count as free room here, because they are moved or evicted on demand.
    if (hunk_size - hunk_low_used - hunk_high_used < size) Sys_Error("Hunk_AllocName: failed on %i bytes", size);

    hunk_t *h = (hunk_t *)(hunk_base + hunk_low_used);
    // The new mark must be set before Cache_FreeLow, since Cache_TryAlloc reads it as the lower
    // limit for the blocks being moved. The memset has to wait until they have left.
    hunk_low_used += size;
    Cache_FreeLow(hunk_low_used);
    memset(h, 0, size);
    h->size = size;
    h->sentinel = HUNK_SENTINEL;
    Com_strncpy(h->name, name, sizeof h->name);
    return h + 1;
}

void *Hunk_Alloc(int size) { return Hunk_AllocName(size, "unknown"); }

int Hunk_LowMark() { return hunk_low_used; }

// Releases every low block allocated since the mark was taken with Hunk_LowMark, so blocks go in
// reverse order of allocation. The released range is zeroed.
void Hunk_FreeToLowMark(int mark) {
    if (mark < 0 || mark > hunk_low_used) Sys_Error("Hunk_FreeToLowMark: bad mark %i", mark);
    memset(hunk_base + mark, 0, hunk_low_used - mark);
    hunk_low_used = mark;
}

// Drops the temporary block first, so the returned mark does not count memory that is about to
// disappear.
int Hunk_HighMark() {
    if (hunk_tempactive) {
        hunk_tempactive = false;
        Hunk_FreeToHighMark(hunk_tempmark);
    }
    return hunk_high_used;
}

void Hunk_FreeToHighMark(int mark) {
    // The flag is cleared before the nested call; otherwise that call would come back into this
    // branch without end.
    if (hunk_tempactive) {
        hunk_tempactive = false;
        Hunk_FreeToHighMark(hunk_tempmark);
    }
    if (mark < 0 || mark > hunk_high_used) Sys_Error("Hunk_FreeToHighMark: bad mark %i", mark);
    memset(hunk_base + hunk_size - hunk_high_used, 0, hunk_high_used - mark);
    hunk_high_used = mark;
}

void *Hunk_HighAllocName(int size, const char *name) {
    if (size < 0 || size > HUNK_MAX_REQUEST) Sys_Error("Hunk_HighAllocName: bad size: %i", size);
    if (hunk_tempactive) {
        Hunk_FreeToHighMark(hunk_tempmark);
        hunk_tempactive = false;
    }
    size = RoundHunk(size);
    // Running out at the high end returns null, whereas the low end treats it as fatal.
    if (hunk_size - hunk_low_used - hunk_high_used < size) {
        Con_Printf("Hunk_HighAlloc: failed on %i bytes\n", size);
        return nullptr;
    }
    // As at the low end, the mark goes up first so that moved cache blocks stay clear of the new
    // area.
    hunk_high_used += size;
    Cache_FreeHigh(hunk_high_used);
    hunk_t *h = (hunk_t *)(hunk_base + hunk_size - hunk_high_used);
    memset(h, 0, size);
    h->size = size;
    h->sentinel = HUNK_SENTINEL;
    Com_strncpy(h->name, name, sizeof h->name);
    return h + 1;
}

// The block lasts until the next temporary or high allocation, or a call to Hunk_HighMark or
// Hunk_FreeToHighMark. Returns null when there is no room.
void *Hunk_TempAlloc(int size) {
    if (size < 0 || size > HUNK_MAX_REQUEST) Sys_Error("Hunk_HighAllocName: bad size: %i", size);
    if (hunk_tempactive) {
        Hunk_FreeToHighMark(hunk_tempmark);
        hunk_tempactive = false;
    }
    hunk_tempmark = Hunk_HighMark();
    size = (size + 15) & ~15;
    void *buf = Hunk_HighAllocName(size, "temp");
    hunk_tempactive = buf != nullptr;
    return buf;
}

int Hunk_FreeBytes() { return hunk_size - hunk_low_used - hunk_high_used; }

// ---------------------------------------------------------------- cache

namespace {

// The links are nulled as well as bypassed, because Cache_MakeLRU takes a non-null link as a sign
// that the block is still in the ring.
void Cache_UnlinkLRU(cache_system_t *cs) {
    if (!cs->lru_next || !cs->lru_prev) Sys_Error("Cache_UnlinkLRU: NULL link");
    cs->lru_next->lru_prev = cs->lru_prev;
    cs->lru_prev->lru_next = cs->lru_next;
    cs->lru_prev = cs->lru_next = nullptr;
}

void Cache_MakeLRU(cache_system_t *cs) {
    if (cs->lru_next || cs->lru_prev) Sys_Error("Cache_MakeLRU: active link");
    cache_head.lru_next->lru_prev = cs;
    cs->lru_next = cache_head.lru_next;
    cs->lru_prev = &cache_head;
    cache_head.lru_next = cs;
}

// Finds room for a block of the given size in the gap, in address order.
// With nobottom the block may not go below the first existing block (used when
// moving that block out of the way of the low end).
cache_system_t *Cache_TryAlloc(int size, bool nobottom) {
    unsigned char *low = hunk_base + hunk_low_used;
    unsigned char *high = hunk_base + hunk_size - hunk_high_used;

    // With an empty cache the block goes straight to the low end. There is nothing left to evict,
    // so too little room is fatal.
    if (!nobottom && cache_head.prev == &cache_head) {
        if (high - low < size) Sys_Error("Cache_TryAlloc: %i is greater then free hunk", size);
        cache_system_t *fresh = (cache_system_t *)low;
        memset(fresh, 0, sizeof *fresh);
        fresh->size = size;
        cache_head.prev = cache_head.next = fresh;
        fresh->prev = fresh->next = &cache_head;
        Cache_MakeLRU(fresh);
        return fresh;
    }

    // start is the end of the previous block, so each pass tests the gap in front of cs. With low
    // at 1000 and blocks at 1400-1600 and 1900-2000, a size of 300 goes to 1000, and 500 fits
    // neither gap and is tried after 2000.
    unsigned char *start = low;
    cache_system_t *cs = cache_head.next;
    do {
        // Never below the low end or above the high end: several blocks may lie under
        // a hunk end that is growing over them.
        if (start < low) start = low;
        if (!nobottom || cs != cache_head.next) {
            // The second test matters when the high end has grown down past cs: the gap in front
            // of cs may then reach into hunk memory.
            if ((unsigned char *)cs - start >= size && high - start >= size) {  // room in front of this block
                cache_system_t *fresh = (cache_system_t *)start;
                memset(fresh, 0, sizeof *fresh);
                fresh->size = size;
                fresh->next = cs;
                fresh->prev = cs->prev;
                cs->prev->next = fresh;
                cs->prev = fresh;
                Cache_MakeLRU(fresh);
                return fresh;
            }
        }
        start = (unsigned char *)cs + cs->size;
        cs = cs->next;
    } while (cs != &cache_head);

    if (start < low) start = low;
    if (high - start >= size) {  // room at the end
        cache_system_t *fresh = (cache_system_t *)start;
        memset(fresh, 0, sizeof *fresh);
        fresh->size = size;
        fresh->next = &cache_head;
        fresh->prev = cache_head.prev;
        cache_head.prev->next = fresh;
        cache_head.prev = fresh;
        Cache_MakeLRU(fresh);
        return fresh;
    }
    return nullptr;
}

// Moves a block out of the way of a growing hunk end, or evicts it if no other place fits. The old
// block stays linked during the search, so the copy cannot overlap it.
void Cache_Move(cache_system_t *c) {
    cache_system_t *fresh = Cache_TryAlloc(c->size, true);
    if (fresh) {
        memcpy(fresh + 1, c + 1, c->size - sizeof(cache_system_t));
        fresh->user = c->user;
        memcpy(fresh->name, c->name, sizeof fresh->name);
        // Cache_Free nulls the owner's data pointer, so the new address has to be stored after it.
        Cache_Free(c->user);
        fresh->user->data = fresh + 1;
    } else {
        Cache_Free(c->user);  // the owner reloads when it finds the handle empty
    }
}

// Each pass moves or frees the lowest block, until the first one left starts at or above the new
// mark.
void Cache_FreeLow(int new_low_hunk) {
    for (;;) {
        cache_system_t *c = cache_head.next;
        if (c == &cache_head) return;
        if ((unsigned char *)c >= hunk_base + new_low_hunk) return;
        Cache_Move(c);
    }
}

void Cache_FreeHigh(int new_high_hunk) {
    cache_system_t *prev = nullptr;
    for (;;) {
        cache_system_t *c = cache_head.prev;
        if (c == &cache_head) return;
        if ((unsigned char *)c + c->size <= hunk_base + hunk_size - new_high_hunk) return;
        if (c == prev) {
            Cache_Free(c->user);  // it could not move out of the way
        } else {
            Cache_Move(c);
            prev = c;
        }
    }
}

void Cache_Flush_f() { Cache_Flush(); }

}  // namespace

// Evicts every block through its owner, which leaves each owner's data pointer null.
void Cache_Flush() {
    while (cache_head.next != &cache_head) Cache_Free(cache_head.next->user);
}

namespace {
void Cache_InitRings() {
    cache_head.next = cache_head.prev = &cache_head;
    cache_head.lru_next = cache_head.lru_prev = &cache_head;
}
}  // namespace

void Cache_Init() {
    Cache_InitRings();
    // The test keeps a repeated Cache_Init from registering the command twice.
    if (!Cmd_Exists("flush")) Cmd_AddCommand("flush", Cache_Flush_f);
}

void Cache_Report() {
    Con_DPrintf("%4.1f megabyte data cache\n", (hunk_size - hunk_high_used - hunk_low_used) / (float)(1024 * 1024));
}

// The header sits directly in front of the data. Freeing only unlinks the block from both rings;
// its bytes are not cleared, and the gap is open to the next search.
void Cache_Free(cache_user_t *c) {
    if (!c->data) Sys_Error("Cache_Free: not allocated");
    cache_system_t *cs = ((cache_system_t *)c->data) - 1;
    cs->prev->next = cs->next;
    cs->next->prev = cs->prev;
    cs->next = cs->prev = nullptr;
    c->data = nullptr;
    Cache_UnlinkLRU(cs);
}

// Returns null once the block has been evicted, and the owner must then load it again. Ask before
// each use instead of keeping the pointer: a hunk or cache allocation can move or evict the block.
void *Cache_Check(cache_user_t *c) {
    if (!c->data) return nullptr;
    cache_system_t *cs = ((cache_system_t *)c->data) - 1;
    Cache_UnlinkLRU(cs);  // most recently used now
    Cache_MakeLRU(cs);
    return c->data;
}

void *Cache_Alloc(cache_user_t *c, int size, const char *name) {
    if (c->data) Sys_Error("Cache_Alloc: allready allocated");
    const int overhead = (int)sizeof(cache_system_t) + 15;
    if (size <= 0 || size > INT_MAX - overhead) Sys_Error("Cache_Alloc: size %i", size);
    // The size now includes the header and is a multiple of 16, which keeps neighbouring blocks
    // aligned.
    size = (size + overhead) & ~15;

    cache_system_t *cs;
    for (;;) {
        cs = Cache_TryAlloc(size, false);
        if (cs) break;
        if (cache_head.lru_prev == &cache_head) Sys_Error("Cache_Alloc: out of memory");
        // One eviction may not open a large enough gap, since free space must be contiguous, so
        // the search is repeated after each.
        Cache_Free(cache_head.lru_prev->user);  // evict the least recently used
    }
    Com_strncpy(cs->name, name, sizeof cs->name - 1);
    cs->name[sizeof cs->name - 1] = 0;
    c->data = cs + 1;
    cs->user = c;
    return Cache_Check(c);
}

// ---------------------------------------------------------------- start-up

void Memory_Init(void *buf, int size) {
    hunk_base = (unsigned char *)buf;
    hunk_size = size;
    hunk_low_used = 0;
    hunk_high_used = 0;
    hunk_tempactive = false;
    hunk_tempmark = 0;

    // The rings must be closed before the first hunk allocation, because Hunk_AllocName calls
    // Cache_FreeLow, which follows cache_head.next.
    Cache_InitRings();

    int64_t zonesize = 1024 * 1024;
    int p = COM_CheckParm("-zone");
    if (p) {
        if (p < com_argc - 1)
            zonesize = (int64_t)Com_atoi(com_argv[p + 1]) * 1024;
        else
            Sys_Error("Memory_Init: you must specify a size in KB after -zone");
    }
    if (zonesize < (int64_t)(sizeof(memzone_t) + sizeof(memblock_t)) || zonesize > HUNK_MAX_REQUEST)
        Sys_Error("Memory_Init: bad zone size of %lld bytes", (long long)zonesize);
    // The zone is the lowest hunk block, so marks taken after start-up lie above it and freeing
    // back to them leaves it in place.
    mainzone = (memzone_t *)Hunk_AllocName((int)zonesize, "zone");
    Z_ClearZone(mainzone, (int)zonesize);

    // Registered once the zone exists, so that the command registry may use it.
    Cache_Init();
}
