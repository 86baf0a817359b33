// The bytecode executor: a tight loop and a call-heavy loop, against the same loops in C++.
// Items are loop turns; the executor's runs also count statements per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "server/progs.h"

namespace {

// Global words of the program below.
enum { I = 28, SUM = 29, ONE = 30, ADD_FN = 31, PARM_A = 32, PARM_B = 33, TEMP = 34, NUMGLOBALS = 35 };
// Indices into the function table. Slot 0 is left zeroed, so real functions start at 1.
enum { FN_LOOP = 1, FN_ADD = 2, FN_CALLLOOP = 3 };
constexpr int kLoopStatements = 3;      // per turn
// The eight are two parameter stores, the call, the add and return inside the called function, the
// store of the result, the subtraction and the jump.
constexpr int kCallLoopStatements = 8;  // per turn, the called function's two included

// loop:     do { sum += i; i -= 1; } while (i);
// add:      return a + b;
// callloop: do { sum = add(sum, i); i -= 1; } while (i);
std::vector<int32_t> BuildProgram() {
    // Jump operands count from the jump itself: the -2 in statement 3 leads back to 1, and the -5
    // in statement 13 leads back to 8. Inserting a statement means adjusting these offsets and the
    // first-statement numbers in the function table.
    const progs_statement_t statements[] = {
        {OP_DONE, 0, 0, 0},
        {OP_ADD_F, SUM, I, SUM},         // 1: loop
        {OP_SUB_F, I, ONE, I},
        {OP_IF, I, -2, 0},
        {OP_DONE, 0, 0, 0},
        {OP_ADD_F, PARM_A, PARM_B, TEMP},  // 5: add
        {OP_RETURN, TEMP, 0, 0},
        {OP_DONE, 0, 0, 0},
        {OP_STORE_F, SUM, OFS_PARM(0), 0},  // 8: callloop
        {OP_STORE_F, I, OFS_PARM(1), 0},
        {OP_CALL2, ADD_FN, 0, 0},
        {OP_STORE_F, OFS_RETURN, SUM, 0},
        {OP_SUB_F, I, ONE, I},
        {OP_IF, I, -5, 0},
        {OP_DONE, 0, 0, 0},
    };
    // Names are referred to by byte offset: 0 is the empty string, "loop" starts at 1, "add" at 6,
    // "callloop" at 10 and "bench" at 19. These are the numbers used in the function records
    // below.
    const char strings[] = "\0loop\0add\0callloop\0bench";
    progs_function_t functions[4] = {};
    functions[FN_LOOP] = {1, 0, 0, 0, 1, 19, 0, {}};
    // Starts at statement 5, and its three locals begin at PARM_A: words 32 to 34, which are
    // PARM_A, PARM_B and TEMP. It takes two parameters of one word each. The three words must
    // therefore stay next to each other in the enum.
    functions[FN_ADD] = {5, PARM_A, 3, 0, 6, 19, 2, {1, 1}};
    functions[FN_CALLLOOP] = {8, 0, 0, 0, 10, 19, 0, {}};
    int32_t globals[NUMGLOBALS] = {};
    float one = 1;
    // ONE holds the bit pattern of the float 1.0, since the float opcodes read it, while ADD_FN
    // below holds a plain integer index.
    memcpy(&globals[ONE], &one, 4);
    globals[ADD_FN] = FN_ADD;

    progs_header_t h = {};
    h.crc = PROGHEADER_CRC_STANDARD;
    h.ofs_statements = sizeof h;
    h.numstatements = sizeof statements / sizeof statements[0];
    h.ofs_functions = h.ofs_statements + sizeof statements;
    h.numfunctions = 4;
    // Both definition tables are empty, with counts left at zero, but still get an offset that
    // lies inside the image.
    h.ofs_globaldefs = h.ofs_fielddefs = h.ofs_functions;
    h.ofs_strings = h.ofs_functions + sizeof functions;
    h.numstrings = sizeof strings;
    // Rounds up to a multiple of four so that the globals are aligned. The strings take 25 bytes
    // including the final zero, so three bytes of padding follow them.
    h.ofs_globals = (h.ofs_strings + h.numstrings + 3) & ~3;
    h.numglobals = NUMGLOBALS;
    // A vector of 32-bit words gives the image the alignment its tables need, and the padding
    // stays zero.
    std::vector<int32_t> image((h.ofs_globals + sizeof globals) / 4, 0);
    unsigned char *p = reinterpret_cast<unsigned char *>(image.data());
    memcpy(p, &h, sizeof h);
    memcpy(p + h.ofs_statements, statements, sizeof statements);
    memcpy(p + h.ofs_functions, functions, sizeof functions);
    memcpy(p + h.ofs_strings, strings, sizeof strings);
    memcpy(p + h.ofs_globals, globals, sizeof globals);
    return image;
}

struct Loaded {
    // The initializer runs before the constructor body, so the image is complete when it is
    // loaded. The loader is given the vector's own storage, so the object has to stay alive while
    // the program runs.
    std::vector<int32_t> image = BuildProgram();
    Loaded() {
        char error[256];
        if (!PR_LoadProgsFromMemory(reinterpret_cast<unsigned char *>(image.data()),
                                    (int)(image.size() * 4), error, sizeof error))
            abort();
    }
};

// Turns per call from the engine: each call stays below the runaway guard.
constexpr int kLoopTurns = 30000;
constexpr int kCallTurns = 12000;

void BM_ExecutorTightLoop(benchmark::State &state) {
    Loaded program;
    for (auto _ : state) {
        pr_globals[I] = kLoopTurns;
        pr_globals[SUM] = 0;
        PR_ExecuteProgram(FN_LOOP);
        benchmark::DoNotOptimize(pr_globals[SUM]);
    }
    state.SetItemsProcessed(state.iterations() * kLoopTurns);
    state.counters["statements/s"] = benchmark::Counter(
        (double)state.iterations() * (kLoopTurns * kLoopStatements + 1), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExecutorTightLoop);

void BM_NativeTightLoop(benchmark::State &state) {
    for (auto _ : state) {
        // Reading the count through a volatile keeps the compiler from working out the whole sum
        // at compile time.
        volatile int turns = kLoopTurns;
        float i = (float)turns, sum = 0;
        do {
            sum += i;
            i -= 1;
        } while (i != 0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLoopTurns);
}
BENCHMARK(BM_NativeTightLoop);

void BM_ExecutorCallLoop(benchmark::State &state) {
    Loaded program;
    for (auto _ : state) {
        pr_globals[I] = kCallTurns;
        pr_globals[SUM] = 0;
        PR_ExecuteProgram(FN_CALLLOOP);
        benchmark::DoNotOptimize(pr_globals[SUM]);
    }
    state.SetItemsProcessed(state.iterations() * kCallTurns);
    state.counters["statements/s"] = benchmark::Counter(
        (double)state.iterations() * (kCallTurns * kCallLoopStatements + 1), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExecutorCallLoop);

// Kept out of line, and with a memory barrier inside, so that each turn makes a real call to set
// against the executor's OP_CALL2.
__attribute__((noinline)) float Add(float a, float b) {
    benchmark::ClobberMemory();
    return a + b;
}

void BM_NativeCallLoop(benchmark::State &state) {
    for (auto _ : state) {
        volatile int turns = kCallTurns;
        float i = (float)turns, sum = 0;
        do {
            sum = Add(sum, i);
            i -= 1;
        } while (i != 0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCallTurns);
}
BENCHMARK(BM_NativeCallLoop);

}  // namespace
