// Compile time of the map compiler: the largest standard map and a stress
// map of a few thousand boxes (full visibility and lighting).
#include <benchmark/benchmark.h>

#include <string>

#include "mkmap/mkmap.h"

namespace {

// Goes by the length of the description text, not by the size of the compiled map. On a tie the
// earlier map wins, and with no maps at all the result is an empty string.
std::string largest_standard() {
    std::string best;
    for (const auto& m : mkmap::standard_maps())
        if (m.text.size() > best.size()) best = m.text;
    return best;
}

void compile(benchmark::State& state, const std::string& text) {
    // Parsing happens once, ahead of the loop, so the reported time is that of compile_map alone.
    mkmap::MapDesc desc;
    std::string err;
    if (!mkmap::parse_description(text, desc, err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    size_t boxes = 0;
    for (const auto& e : desc.entities) boxes += e.boxes.size();
    // One output object serves all passes, and the counters below describe the last compile.
    mkmap::CompileOutput out;
    for (auto _ : state) {
        if (!mkmap::compile_map(desc, out, err)) {
            state.SkipWithError(err.c_str());
            return;
        }
        benchmark::DoNotOptimize(out.bsp.data());
    }
    state.counters["boxes"] = (double)boxes;
    state.counters["leafs"] = out.stats.leafs;
    state.counters["faces"] = out.stats.faces;
    state.counters["clipnodes"] = out.stats.clipnodes;
}

void BM_CompileLargestStandardMap(benchmark::State& state) { compile(state, largest_standard()); }
BENCHMARK(BM_CompileLargestStandardMap)->Unit(benchmark::kMillisecond);

void BM_CompileStressMap(benchmark::State& state) {
    compile(state, mkmap::stress_description((int)state.range(0)));
}
// The fixed count of two passes replaces the library's own search for a suitable number, which
// keeps the long compiles from being repeated while it calibrates.
BENCHMARK(BM_CompileStressMap)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
