// Brush map loading against reading the same file: the largest map of the
// generated game folder is read from disc, then loaded from memory.
#include "core/common.h"
#include "core/sys.h"
#include "core/zone.h"
#include "core/cmd.h"
#include "renderer/gl_model.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <dirent.h>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Looks through both map folders and passes over one that cannot be opened. best_size starts at
// -1, so even a zero-length file would be taken. On a tie the first file found stays, and an empty
// string means that no map exists.
std::string LargestMap() {
    std::string best;
    long best_size = -1;
    for (const char *sub : {"/zv1/maps", "/zv1/maps/v30"}) {
        std::string dir = std::string(MIRADORE_GAME_ROOT) + sub;
        DIR *d = opendir(dir.c_str());
        if (!d) continue;
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            // compare returns non-zero when the last four characters differ, so this skips other
            // files as well as the "." and ".." entries. The length test comes first because
            // size() - 4 would wrap round for shorter names.
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".bsp")) continue;
            struct stat st;
            std::string path = dir + "/" + name;
            if (stat(path.c_str(), &st) == 0 && st.st_size > best_size) {
                best_size = st.st_size;
                best = path;
            }
        }
        closedir(d);
    }
    return best;
}

// A missing file, an empty file and a short read all come back as an empty vector, so BM_LoadMap
// needs only one check.
std::vector<unsigned char> ReadFile(const std::string &path) {
    std::vector<unsigned char> data;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return data;
    fseek(f, 0, SEEK_END);
    data.resize((size_t)ftell(f));
    fseek(f, 0, SEEK_SET);
    if (fread(data.data(), 1, data.size(), f) != data.size()) data.clear();
    fclose(f);
    return data;
}

struct Host {
    std::vector<unsigned char> block;
    int mark = 0;
    // 128 << 20 is 134217728 bytes, which still fits the int that Memory_Init is given.
    Host() : block(128 << 20) {
        static const char *argv[] = {""};
        COM_InitArgv(1, argv);
        sys_dedicated = 1;
        Memory_Init(block.data(), (int)block.size());
        Cmd_Init();
        Mod_Init();
        // Taken after the start-up calls, so that what they put on the low hunk survives. Freeing
        // back to this mark drops only what the benchmarks loaded later.
        mark = Hunk_LowMark();
    }
};

// One engine start is shared by both loading benchmarks, and the 128 MB block lives until the
// program exits.
Host &TheHost() {
    static Host host;
    return host;
}

double read_seconds, load_seconds;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void BM_ReadMapFile(benchmark::State &state) {
    std::string path = LargestMap();
    if (path.empty()) {
        state.SkipWithError("no generated map");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<unsigned char> data = ReadFile(path);
        bytes = data.size();
        benchmark::DoNotOptimize(data.data());
    }
    state.SetLabel(path);
    state.SetBytesProcessed((int64_t)(bytes * state.iterations()));
}

void BM_LoadMap(benchmark::State &state) {
    std::string path = LargestMap();
    std::vector<unsigned char> file = ReadFile(path);
    if (file.empty()) {
        state.SkipWithError("no generated map");
        return;
    }
    Host &host = TheHost();
    std::vector<unsigned char> copy;
    for (auto _ : state) {
        // Resetting the model list, the hunk and the input copy is kept out of the timing. The
        // hunk must be wound back on each pass, or repeated loads would fill the fixed block.
        state.PauseTiming();
        Mod_ClearAll();
        Hunk_FreeToLowMark(host.mark);
        // The loader is handed a writable buffer, so each pass gets a fresh copy and the bytes in
        // file stay as they were read.
        copy = file;
        state.ResumeTiming();
        model_t *m = Mod_FindRecord("maps/bench.bsp");
        // Asks for a load whatever state the record has from an earlier pass.
        m->needload = 1;
        Mod_LoadModelData(m, copy.data(), (int)copy.size());
        benchmark::DoNotOptimize(m->nodes);
    }
    state.SetLabel(path);
    state.SetBytesProcessed((int64_t)(file.size() * state.iterations()));
}

// Both in one run, so that the ratio of the two times is reported as a counter.
void BM_LoadToReadRatio(benchmark::State &state) {
    std::string path = LargestMap();
    if (path.empty()) {
        state.SkipWithError("no generated map");
        return;
    }
    Host &host = TheHost();
    std::vector<unsigned char> copy;
    // The library may call this function several times with growing iteration counts, so the
    // totals start from zero on each call and match the run that is reported.
    read_seconds = load_seconds = 0;
    for (auto _ : state) {
        double t0 = Now();
        std::vector<unsigned char> file = ReadFile(path);
        // t1 closes the read and opens the load. Clearing the models and winding back the hunk
        // therefore count as load time here, whereas BM_LoadMap pauses the clock for them. No copy
        // is needed, as the file is read anew on each pass.
        double t1 = Now();
        Mod_ClearAll();
        Hunk_FreeToLowMark(host.mark);
        model_t *m = Mod_FindRecord("maps/bench.bsp");
        m->needload = 1;
        Mod_LoadModelData(m, file.data(), (int)file.size());
        double t2 = Now();
        read_seconds += t1 - t0;
        load_seconds += t2 - t1;
    }
    // A value of 3 means that loading took three times as long as reading. The test avoids a
    // division by zero when the clock saw no time pass.
    state.counters["load_over_read"] = read_seconds > 0 ? load_seconds / read_seconds : 0;
    state.SetLabel(path);
}

}  // namespace

BENCHMARK(BM_ReadMapFile);
BENCHMARK(BM_LoadMap);
BENCHMARK(BM_LoadToReadRatio);
