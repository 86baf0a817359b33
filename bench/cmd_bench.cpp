// Cbuf_Execute of a 32 KB script: cutting the buffer into lines, tokenizing each and
// dispatching it to a command, an alias or a cvar.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"

namespace {

cvar_t bench_value = {"bench_value", (char *)"0", 0, 0, 0, nullptr, 0, nullptr};
int counted;

void Setup() {
    static bool done;
    if (done) return;
    done = true;
    static const char *argv[] = {""};
    COM_InitArgv(1, argv);
    sys_dedicated = 0;
    static std::vector<unsigned char> mem(16 << 20);
    Memory_Init(mem.data(), (int)mem.size());
    Cbuf_Init();
    Cmd_Init();
    Cmd_AddCommand("count", [] { counted += Cmd_Argc(); });
    Cvar_RegisterVariable(&bench_value);
    Cbuf_AddText("alias twice \"count a b;count c\"\n");
    Cbuf_Execute();
}

// About 32 KB of mixed lines: plain commands, quoted arguments, cvar sets and aliases.
std::string Script() {
    std::string s;
    for (int i = 0; s.size() < CMD_BUFFER_SIZE - 100; i++) {
        switch (i % 4) {
        case 0: s += "count one two three four\n"; break;
        case 1: s += "count \"a quoted; argument\" x;count y\n"; break;
        case 2: s += "bench_value " + std::to_string(i) + "\n"; break;
        case 3: s += "twice\n"; break;
        }
    }
    return s;
}

void BM_Cbuf_Execute32K(benchmark::State &state) {
    Setup();
    const std::string script = Script();
    for (auto _ : state) {
        Cbuf_AddText(script.c_str());
        Cbuf_Execute();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)script.size());
}

}  // namespace

BENCHMARK(BM_Cbuf_Execute32K);
