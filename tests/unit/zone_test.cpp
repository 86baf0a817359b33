// Zone, hunk and cache, written in terms of the native header sizes.
#include "core/zone.h"
#include "support/core_fatal.h"
#include <gtest/gtest.h>
#include <climits>
#include <cstring>

namespace {

// Expected sizes are built from sizeof, so the tests hold for both 32-bit and 64-bit headers.
constexpr int kHunkHeader = (int)sizeof(hunk_t);
constexpr int kZoneHeader = (int)sizeof(memblock_t);
constexpr int kCacheHeader = (int)sizeof(cache_system_t);

// Expected size of a zone block: header, request and a 4-byte trailer, rounded up to a multiple of
// 8. A sum of 37 becomes 44 & ~7 = 40, and a sum of 40 stays 40.
int ZoneBlock(int request) { return (request + kZoneHeader + 4 + 7) & ~7; }

// An empty range counts as zero.
bool AllZero(const void *p, int n) {
    const unsigned char *b = (const unsigned char *)p;
    for (int i = 0; i < n; i++)
        if (b[i]) return false;
    return true;
}

TEST(Hunk, BlockSizesRoundTo16PlusHeader) {
    TestMemory mem;
    // A request of 0 takes a header alone, 16 stays 16, and 17 goes up to 32. The header is added
    // after the rounding.
    struct { int request, taken; } cases[] = {
        {0, kHunkHeader}, {1, 16 + kHunkHeader}, {16, 16 + kHunkHeader}, {17, 32 + kHunkHeader}, {1000, 1008 + kHunkHeader}};
    for (auto c : cases) {
        // The mark is compared before and after, because the hunk already holds the zone and the
        // blocks of earlier cases.
        int before = Hunk_LowMark();
        Hunk_AllocName(c.request, "t");
        EXPECT_EQ(Hunk_LowMark() - before, c.taken) << c.request;
        int high = Hunk_HighMark();
        ASSERT_NE(Hunk_HighAllocName(c.request, "t"), nullptr);
        // The high end must charge the same amount as the low end for the same request.
        EXPECT_EQ(Hunk_HighMark() - high, c.taken) << c.request;
    }
}

TEST(Hunk, FatalSizesAndMarks) {
    TestMemory mem(1 << 20, {"-zone", "64"});
    // All the failing calls run here, in table order, while the array is being filled; the checks
    // below only compare the texts.
    struct { const char *what; std::string text; } cases[] = {
        {"negative", FatalText([] { Hunk_AllocName(-1, "x"); })},
        {"near 2^31 does not wrap", FatalText([] { Hunk_AllocName(INT_MAX, "x"); })},
        {"near 2^31 - 16", FatalText([] { Hunk_AllocName(INT_MAX - 16, "x"); })},
        {"high negative", FatalText([] { Hunk_HighAllocName(-5, "x"); })},
        {"high near 2^31", FatalText([] { Hunk_HighAllocName(INT_MAX - 1, "x"); })},
        {"too big", FatalText([] { Hunk_AllocName(2 << 20, "x"); })},
        {"low mark above use", FatalText([] { Hunk_FreeToLowMark(Hunk_LowMark() + 16); })},
        {"low mark negative", FatalText([] { Hunk_FreeToLowMark(-1); })},
        {"high mark above use", FatalText([] { Hunk_FreeToHighMark(Hunk_HighMark() + 16); })},
    };
    EXPECT_EQ(cases[0].text, "Hunk_AllocName: bad size: -1");
    // Sizes this close to the 32-bit limit must be refused before rounding and adding the header,
    // since the sum would not fit an int.
    EXPECT_EQ(cases[1].text, "Hunk_AllocName: bad size: 2147483647");
    EXPECT_EQ(cases[2].text, "Hunk_AllocName: bad size: 2147483631");
    EXPECT_EQ(cases[3].text, "Hunk_HighAllocName: bad size: -5");
    EXPECT_EQ(cases[4].text, "Hunk_HighAllocName: bad size: 2147483646");
    // 2 MB does not fit in 1 MB of memory. The message gives the rounded size plus the header, and
    // 2097152 is already a multiple of 16.
    EXPECT_EQ(cases[5].text, "Hunk_AllocName: failed on " + std::to_string((2 << 20) + kHunkHeader) + " bytes");
    // rfind with position 0 is a prefix test; the number behind it depends on the header size.
    EXPECT_EQ(cases[6].text.rfind("Hunk_FreeToLowMark: bad mark ", 0), 0u);
    EXPECT_EQ(cases[7].text, "Hunk_FreeToLowMark: bad mark -1");
    EXPECT_EQ(cases[8].text.rfind("Hunk_FreeToHighMark: bad mark ", 0), 0u);
    // FatalText gives an empty string when nothing fatal happens, so this shows that the refused
    // calls left the hunk intact.
    EXPECT_EQ(FatalText(Hunk_Check), "");
}

TEST(Hunk, FreedMemoryComesBackZeroedAndHighFailureIsSoft) {
    TestMemory mem(1 << 20, {"-zone", "64"});
    int mark = Hunk_LowMark();
    unsigned char *a = (unsigned char *)Hunk_AllocName(256, "a");
    // Dirties the block so that zeros found after the second allocation must come from the
    // allocator.
    memset(a, 0xab, 256);
    Hunk_FreeToLowMark(mark);
    unsigned char *b = (unsigned char *)Hunk_AllocName(256, "b");
    // Without the same address, the zero check would say nothing about reused memory.
    EXPECT_EQ(a, b);
    EXPECT_TRUE(AllZero(b, 256));

    EXPECT_EQ(Hunk_HighAllocName(Hunk_FreeBytes(), "big"), nullptr);  // the header does not fit
    // Fits exactly, provided that this size is already a multiple of 16; rounding it up would ask
    // for more than is left.
    EXPECT_NE(Hunk_HighAllocName(Hunk_FreeBytes() - kHunkHeader, "fits"), nullptr);
    EXPECT_EQ(Hunk_FreeBytes(), 0);
}

TEST(Hunk, TempBlockIsReleasedByTheNextTempOrHighAllocation) {
    TestMemory mem;
    int high = Hunk_HighMark();
    void *t1 = Hunk_TempAlloc(1000);
    void *t2 = Hunk_TempAlloc(1000);
    // The second call released the first block before allocating, so t1 must not be used after it.
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(Hunk_HighMark(), high);  // the mark releases the temporary block
    // Reading the mark has just released the temporary block, so a new one is needed for the next
    // step.
    Hunk_TempAlloc(1000);
    void *h = Hunk_HighAllocName(1000, "h");
    EXPECT_EQ(h, t1);  // took the temporary block's place
    // The size is checked by the high allocator, which is why its name appears in the message.
    EXPECT_EQ(FatalText([] { Hunk_TempAlloc(INT_MAX); }), "Hunk_HighAllocName: bad size: 2147483647");
}

TEST(Hunk, CheckFindsATrashedSentinelAndBadSize) {
    TestMemory mem;
    // The header lies directly in front of the returned memory, so one hunk_t back from the
    // pointer reaches it.
    hunk_t *h = (hunk_t *)Hunk_AllocName(64, "victim") - 1;
    h->sentinel = 0;
    EXPECT_EQ(FatalText(Hunk_Check), "Hunk_Check: trahsed sentinal");
    // Repaired first, since a bad sentinel would otherwise hide the size error being tested next.
    h->sentinel = HUNK_SENTINEL;
    h->size = 8;
    EXPECT_EQ(FatalText(Hunk_Check), "Hunk_Check: bad size");
    h->size = 1 << 30;
    EXPECT_EQ(FatalText(Hunk_Check), "Hunk_Check: bad size");
}

TEST(Memory, ZoneSwitch) {
    {
        TestMemory mem(4 << 20, {"-zone", "2048"});
        // The zone is itself a hunk block: 2048 KB is 2097152 bytes, plus one hunk header.
        EXPECT_EQ(Hunk_LowMark(), 2048 * 1024 + kHunkHeader);
    }
    {
        TestMemory mem;
        EXPECT_EQ(Hunk_LowMark(), 1024 * 1024 + kHunkHeader);  // default 1 MB
    }
    // Memory_Init is called directly here, so the test has to supply the memory it would manage.
    std::vector<unsigned char> block(1 << 20);
    SetCommandLine({"-zone"});
    EXPECT_EQ(FatalText([&] { Memory_Init(block.data(), (int)block.size()); }),
              "Memory_Init: you must specify a size in KB after -zone");
    for (const char *bad : {"3000000", "0", "-4"}) {  // 3 GB does not fit a 32-bit size; 0 holds no block
        SetCommandLine({"-zone", bad});
        EXPECT_EQ(FatalText([&] { Memory_Init(block.data(), (int)block.size()); }).rfind("Memory_Init: bad zone size", 0), 0u)
            << bad;
    }
    // The command line outlives this test, so it is emptied for whatever runs next in the process.
    SetCommandLine({});
}

TEST(Zone, BlockSizesAndSplitting) {
    TestMemory mem;
    const int full = Z_FreeBytes();
    // The zone's own head is the only overhead while nothing is allocated; block headers count as
    // free bytes.
    EXPECT_EQ(full, 1024 * 1024 - (int)sizeof(memzone_t));

    void *p = Z_Malloc(1);
    // Free space drops by the whole block, not by the one byte requested.
    EXPECT_EQ(full - Z_FreeBytes(), ZoneBlock(1));
    Z_Free(p);
    EXPECT_EQ(Z_FreeBytes(), full);

    // 64 bytes or fewer left over: the whole block is taken.
    int request = full - 64 - kZoneHeader - 4;
    // Holds only if full - 64 is a multiple of 8. Otherwise the rounding would change the
    // remainder, and the 64-byte limit would not be what is tested.
    ASSERT_EQ(ZoneBlock(request), full - 64);
    p = Z_Malloc(request);
    EXPECT_EQ(Z_FreeBytes(), 0);
    Z_Free(p);
    // 72 left over: split.
    request = full - 72 - kZoneHeader - 4;
    p = Z_Malloc(request);
    // 72 is the next multiple of 8 above 64, the smallest remainder that stays behind as a free
    // block.
    EXPECT_EQ(Z_FreeBytes(), 72);
    Z_Free(p);
    EXPECT_EQ(Z_FreeBytes(), full);
}

TEST(Zone, FreeMergesNeighboursInAnyOrder) {
    // All six orders for three blocks, so the middle one is freed with none, one or both of its
    // neighbours already free.
    const int orders[][3] = {{0, 2, 1}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0}, {0, 1, 2}, {2, 1, 0}};
    for (auto &order : orders) {
        TestMemory mem;
        const int full = Z_FreeBytes();
        void *b[4];
        // The fourth block stays in use during the loop and keeps the first three from merging
        // with the free space behind them.
        for (auto &x : b) x = Z_Malloc(100);
        for (int i : order) {
            Z_Free(b[i]);
            // The heap check rejects two free neighbours, so a missed merge shows up right after
            // the free that caused it.
            EXPECT_EQ(FatalText(Z_CheckHeap), "");
        }
        Z_Free(b[3]);
        EXPECT_EQ(Z_FreeBytes(), full);
        // One free block again: the whole zone can be taken at once.
        void *all = Z_TagMalloc(full - kZoneHeader - 4, 1);
        // Z_TagMalloc returns null when no single block is big enough, so free bytes split over
        // several blocks would fail here even though their total is right.
        EXPECT_NE(all, nullptr);
    }
}

TEST(Zone, MemoryIsZeroedAndTrailerIsWritten) {
    TestMemory mem;
    unsigned char *p = (unsigned char *)Z_Malloc(40);
    memset(p, 0xff, 40);
    Z_Free(p);
    unsigned char *q = (unsigned char *)Z_Malloc(40);
    EXPECT_EQ(p, q);
    EXPECT_TRUE(AllZero(q, 40));
    memblock_t *block = (memblock_t *)(q - kZoneHeader);
    int32_t trailer;
    // The trailer is the last four bytes of the block, behind any rounding, so it is found from
    // the block size and not from the request.
    memcpy(&trailer, (unsigned char *)block + block->size - 4, 4);
    EXPECT_EQ(trailer, ZONEID);
    // Z_Malloc uses tag 1; a tag of 0 marks a free block.
    EXPECT_EQ(block->tag, 1);
}

TEST(Zone, Errors) {
    TestMemory mem;
    void *p = Z_Malloc(10);
    Z_Free(p);
    int foreign[16] = {0};
    EXPECT_EQ(FatalText([] { Z_Free(nullptr); }), "Z_Free: NULL pointer");
    EXPECT_EQ(FatalText([&] { Z_Free(p); }), "Z_Free: freed a freed pointer");
    // The pointer has 48 zero bytes of the array in front of it, where a block header would be
    // looked for.
    EXPECT_EQ(FatalText([&] { Z_Free(foreign + 12); }), "");  // reported only
    EXPECT_EQ(FatalText([] { Z_TagMalloc(10, 0); }), "Z_TagMalloc: tried to use a 0 tag");
    // Besides a size that is simply too big, these are a negative one and two that would overflow
    // once header, trailer and rounding are added.
    for (int size : {2 << 20, INT_MAX, INT_MAX - 40, -1})
        EXPECT_EQ(FatalText([=] { Z_Malloc(size); }),
                  "Z_Malloc: failed on allocation of " + std::to_string(size) + " bytes");
    // The same kind of failure is soft here; it is Z_Malloc that turns the null into a fatal
    // error.
    EXPECT_EQ(Z_TagMalloc(INT_MAX - 10, 1), nullptr);
}

TEST(Zone, CheckHeapFindsDamage) {
    TestMemory mem;
    unsigned char *a = (unsigned char *)Z_Malloc(64);
    Z_Malloc(64);
    memblock_t *block = (memblock_t *)(a - kZoneHeader);
    block->size += 8;
    EXPECT_EQ(FatalText(Z_CheckHeap), "Z_CheckHeap: block size does not touch the next block\n");
    // Each fault is undone before the next is made, so that every message comes from one kind of
    // damage.
    block->size -= 8;
    memblock_t *saved = block->next->prev;
    block->next->prev = block->next;
    EXPECT_EQ(FatalText(Z_CheckHeap), "Z_CheckHeap: next block doesn't have proper back link\n");
    block->next->prev = saved;
    // Setting the tags by hand gives two free neighbours, a state that Z_Free avoids by merging
    // them.
    block->tag = 0;
    block->next->tag = 0;
    EXPECT_EQ(FatalText(Z_CheckHeap), "Z_CheckHeap: two consecutive free blocks\n");
}

TEST(Cache, BlockSizeAndErrors) {
    TestMemory mem;
    cache_user_t a{}, b{};
    unsigned char *pa = (unsigned char *)Cache_Alloc(&a, 100, "a");
    unsigned char *pb = (unsigned char *)Cache_Alloc(&b, 1, "b");
    // Consecutive cache blocks lie next to each other, so the distance between their data is one
    // whole block: header plus 100 bytes, rounded up to 16.
    EXPECT_EQ(pb - pa, (100 + kCacheHeader + 15) & ~15);
    EXPECT_EQ(a.data, pa);
    cache_user_t c{};
    EXPECT_EQ(FatalText([&] { Cache_Alloc(&a, 10, "again"); }), "Cache_Alloc: allready allocated");
    // None of these sizes may touch the handle: c must still be empty for the Cache_Free check
    // below.
    for (int size : {0, -4, INT_MAX, INT_MAX - kCacheHeader})
        EXPECT_EQ(FatalText([&] { Cache_Alloc(&c, size, "bad"); }), "Cache_Alloc: size " + std::to_string(size));
    EXPECT_EQ(FatalText([&] { Cache_Free(&c); }), "Cache_Free: not allocated");
    Cache_Free(&a);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(Cache_Check(&a), nullptr);
    Cache_Flush();
    // Flushing clears the handle of each block it frees, which is how an owner learns that its
    // data is gone.
    EXPECT_EQ(b.data, nullptr);
}

TEST(Cache, LeastRecentlyUsedIsEvictedFirst) {
    TestMemory mem(1 << 20, {"-zone", "64"});
    const int size = 100000;
    cache_user_t u[20] = {};
    int n = 0;
    // Fill the gap.
    while (Hunk_FreeBytes() - n * ((size + kCacheHeader + 15) & ~15) >= ((size + kCacheHeader + 15) & ~15)) {
        // Cache blocks do not reduce Hunk_FreeBytes, so the loop condition subtracts the n blocks
        // already made by itself.
        Cache_Alloc(&u[n], size, "fill");
        // Block n is filled with n + 1, so data that was overwritten or mixed up can be
        // recognised.
        memset(u[n].data, n + 1, size);
        n++;
    }
    ASSERT_GE(n, 3);
    // Looking a block up counts as using it. Without this call u[0] would be the oldest and would
    // be evicted instead.
    Cache_Check(&u[0]);  // now the most recent; u[1] is the least
    cache_user_t extra{};
    Cache_Alloc(&extra, size, "extra");
    EXPECT_EQ(u[1].data, nullptr);
    ASSERT_NE(u[0].data, nullptr);
    EXPECT_EQ(((unsigned char *)u[0].data)[size - 1], 1);
    cache_user_t huge{};
    // Larger than the whole hunk, so evicting every block could not help and the call must fail
    // instead of looping.
    EXPECT_EQ(FatalText([&] { Cache_Alloc(&huge, 2 << 20, "huge"); }),
              "Cache_TryAlloc: " + std::to_string(((2 << 20) + kCacheHeader + 15) & ~15) + " is greater then free hunk");
}

// The hunk's low end growing over cache blocks moves them out of the way, keeping
// their data, or frees them; it never leaves a block under the new hunk block.
TEST(Cache, LowEndGrowingOverBlocksMovesThem) {
    TestMemory mem(1 << 20, {"-zone", "64"});
    cache_user_t a{}, x{}, b{};
    Cache_Alloc(&a, 1000, "a");
    Cache_Alloc(&x, 3000, "x");
    Cache_Alloc(&b, 1000, "b");
    memset(a.data, 0x5a, 1000);
    memset(b.data, 0x6b, 1000);
    Cache_Free(&x);  // a gap between a and b
    // The cache starts where the low hunk ends, so the first block's header marks where the next
    // hunk block will begin.
    unsigned char *lowstart = (unsigned char *)a.data - kCacheHeader;

    unsigned char *h = (unsigned char *)Hunk_AllocName(1500, "grow");  // covers a and part of the gap
    // The new block starts exactly where a's header was, which proves that a had to move.
    EXPECT_EQ(h - kHunkHeader, lowstart);
    ASSERT_NE(a.data, nullptr);
    // 1500 rounds up to 1504, so the moved header follows the hunk block with no space between
    // them.
    EXPECT_EQ((unsigned char *)a.data - kCacheHeader, h + 1504);  // the first gap that fits above
    EXPECT_EQ(((unsigned char *)a.data)[0], 0x5a);
    EXPECT_EQ(((unsigned char *)a.data)[999], 0x5a);
    // b lay above the new block and the gap, so its data must be unchanged.
    EXPECT_EQ(((unsigned char *)b.data)[0], 0x6b);
    EXPECT_TRUE(AllZero(h, 1500));
    memset(h, 0x11, 1500);  // the hunk block is ours: the cache data survives
    EXPECT_EQ(((unsigned char *)a.data)[0], 0x5a);

    // No room anywhere: the block is freed and its handle cleared.
    Hunk_AllocName(Hunk_FreeBytes() - kHunkHeader, "all");
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(b.data, nullptr);
}

TEST(Cache, HighEndGrowingOverBlocksNeverLeavesThemInside) {
    TestMemory mem(1 << 20, {"-zone", "64"});
    cache_user_t a{}, x{}, b{};
    const int gap = Hunk_FreeBytes();
    Cache_Alloc(&a, 1000, "a");
    // Sized so that a, x and b together nearly fill the free space, which puts b close to the high
    // end.
    Cache_Alloc(&x, gap - 4000 - 2 * kCacheHeader - 32, "x");
    Cache_Alloc(&b, 2000, "b");
    Cache_Free(&x);
    // b sits near the high end; grow the high end over b and the gap up to a.
    unsigned char *h = (unsigned char *)Hunk_HighAllocName(gap - 1200 - kHunkHeader, "high");
    // Only about 1200 bytes are left below the new block: room for a, but not for b with its 2000
    // bytes.
    ASSERT_NE(h, nullptr);
    unsigned char *high_start = h - kHunkHeader;
    for (cache_user_t *u : {&a, &b}) {
        // Eviction is a valid outcome, so only blocks that still exist are checked.
        if (!u->data) continue;
        unsigned char *start = (unsigned char *)u->data - kCacheHeader;
        cache_system_t *cs = (cache_system_t *)start;
        // The end of the block counts, not its start: a block beginning below the high hunk could
        // still reach into it.
        EXPECT_LE(start + cs->size, high_start);
    }
    EXPECT_TRUE(AllZero(h, gap - 1200 - kHunkHeader));
}

}  // namespace
