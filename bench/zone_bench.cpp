// Zone allocate/free and hunk allocation against malloc/free on the same sizes.
#include "core/common.h"
#include "core/sys.h"
#include "core/zone.h"
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Mixed small sizes, as the zone sees them (strings and small records).
const int kSizes[] = {12, 40, 7, 100, 24, 64, 300, 16, 33, 80, 5, 128, 20, 56, 200, 9};
// Also the length of the pointer arrays below: 16 allocations per pass, each counted with its
// release as one item.
constexpr int kCount = sizeof kSizes / sizeof kSizes[0];

// Starts the engine's global allocators on a new block. Only one may be in use at a time, and it
// must outlive all pointers taken from the zone or hunk, since the block goes away with it.
struct Memory {
    std::vector<unsigned char> block;
    explicit Memory(int size) : block((size_t)size) {
        const char *argv[] = {""};
        COM_InitArgv(1, argv);
        Memory_Init(block.data(), size);
    }
};

void BM_ZoneMallocFree(benchmark::State &state) {
    Memory mem(16 << 20);
    void *p[kCount];
    for (auto _ : state) {
        for (int i = 0; i < kCount; i++) p[i] = Z_Malloc(kSizes[i]);
        // Freeing the even slots first returns blocks whose neighbours are still in use; the
        // second loop then returns the ones between them. Nothing is live after a pass, so passes
        // do not build on each other.
        for (int i = 0; i < kCount; i += 2) Z_Free(p[i]);  // free out of order
        for (int i = 1; i < kCount; i += 2) Z_Free(p[i]);
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ZoneMallocFree);

void BM_ZoneMallocFreeFragmented(benchmark::State &state) {
    // A zone holding 500 live blocks: every Z_Malloc walks and checks all of them.
    Memory mem(16 << 20);
    std::vector<void *> live;
    for (int i = 0; i < 500; i++) live.push_back(Z_Malloc(kSizes[i % kCount]));
    // Frees indices 0, 3, 6 and so on up to 498, which is 167 blocks. That leaves 333 live blocks
    // with gaps of mixed sizes between them for the timed loop to search. The live ones are never
    // freed singly and go with the whole block at the end.
    for (int i = 0; i < 500; i += 3) Z_Free(live[i]);
    void *p[kCount];
    for (auto _ : state) {
        for (int i = 0; i < kCount; i++) p[i] = Z_Malloc(kSizes[i]);
        for (int i = 0; i < kCount; i++) Z_Free(p[i]);
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ZoneMallocFreeFragmented);

void BM_MallocFree(benchmark::State &state) {
    void *p[kCount];
    for (auto _ : state) {
        for (int i = 0; i < kCount; i++) {
            p[i] = malloc((size_t)kSizes[i]);
            memset(p[i], 0, (size_t)kSizes[i]);  // the zone hands out zeroed memory too
        }
        // The same release order as in BM_ZoneMallocFree, so that the two differ only in the
        // allocator.
        for (int i = 0; i < kCount; i += 2) free(p[i]);
        for (int i = 1; i < kCount; i += 2) free(p[i]);
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_MallocFree);

void BM_HunkAllocFreeToMark(benchmark::State &state) {
    Memory mem(16 << 20);
    // Read before the first allocation, so winding back to it drops all 16 blocks of a pass in one
    // call. Hunk blocks are not released one by one, and without the wind-back the passes would
    // use up the 16 MB.
    int mark = Hunk_LowMark();
    void *p[kCount];
    for (auto _ : state) {
        for (int i = 0; i < kCount; i++) p[i] = Hunk_AllocName(kSizes[i], "bench");
        Hunk_FreeToLowMark(mark);
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_HunkAllocFreeToMark);

void BM_MallocFreeForHunk(benchmark::State &state) {
    void *p[kCount];
    for (auto _ : state) {
        // calloc delivers zeroed memory in one call, where BM_MallocFree pairs malloc with memset.
        for (int i = 0; i < kCount; i++) p[i] = calloc(1, (size_t)kSizes[i]);
        // The heap has no counterpart to a mark, so each block needs its own free, and that cost
        // is part of the comparison.
        for (int i = 0; i < kCount; i++) free(p[i]);
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_MallocFreeForHunk);

}  // namespace
