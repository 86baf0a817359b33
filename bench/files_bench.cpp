// COM_FindFile on a pack of 2048 entries: the last entry (the whole directory is
// compared), the first one, and a name that is in no pack (the loose folder is asked).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"

namespace {

// Stores v least significant byte first, whatever the byte order of the host: 0x0102 becomes the
// bytes 02 01 00 00. It overwrites four bytes that must already exist in b, so callers size the
// string first.
void Put32(std::string &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (char)(v >> (8 * i));
}

// Lays the pack out as a 12-byte header, the file contents one after another, then a directory of
// 64-byte records. The directory's offset and length are known only at the end, so the header
// starts as zeros and is patched last.
std::string MakePack(int entries) {
    std::string b(12, 0);
    memcpy(&b[0], "PACK", 4);
    std::vector<uint32_t> pos;
    for (int i = 0; i < entries; i++) {
        pos.push_back((uint32_t)b.size());
        b += "data" + std::to_string(i);
    }
    size_t dir = b.size();
    for (int i = 0; i < entries; i++) {
        std::string name = "maps/entry" + std::to_string(i) + ".bsp";
        std::string e(64, 0);
        // The record is zero-filled, so the name ends in zeros. The longest name here,
        // "maps/entry2047.bsp", has 18 characters and stays well clear of the offset at byte 56.
        memcpy(&e[0], name.data(), name.size());
        Put32(e, 56, pos[i]);
        // The content is "data" plus the index, so entry 2047 has a length of 4 + 4 = 8.
        Put32(e, 60, (uint32_t)(4 + std::to_string(i).size()));
        b += e;
    }
    Put32(b, 4, (uint32_t)dir);
    Put32(b, 8, (uint32_t)(b.size() - dir));
    return b;
}

std::string base;

void Setup() {
    // A filled base marks the work as done, so the benchmarks share one pack and one engine start.
    if (!base.empty()) return;
    char tmpl[] = "/tmp/miradore-bench-XXXXXX";
    base = mkdtemp(tmpl);
    mkdir((base + "/zv1").c_str(), 0755);
    std::string pack = MakePack(MAX_FILES_IN_PACK);
    FILE *f = fopen((base + "/zv1/pak0.pak").c_str(), "wb");
    fwrite(pack.data(), 1, pack.size(), f);
    fclose(f);
    static const char *argv[] = {""};
    COM_InitArgv(1, argv);
    sys_dedicated = 0;  // keeps the per-find prints quiet
    // The engine gets a pointer into base's own storage, so base must not be changed after this.
    host_parms.basedir = base.c_str();
    static std::vector<unsigned char> mem(32 << 20);
    Memory_Init(mem.data(), (int)mem.size());
    Cbuf_Init();
    Cmd_Init();
    COM_InitFilesystem();
}

void Find(benchmark::State &state, const char *name) {
    Setup();
    for (auto _ : state) {
        int handle;
        int len = COM_OpenFile(name, &handle);
        benchmark::DoNotOptimize(len);
        if (handle != -1) COM_CloseFile(handle);
    }
}

void BM_FindFile_LastPackEntry(benchmark::State &state) { Find(state, "maps/entry2047.bsp"); }
void BM_FindFile_FirstPackEntry(benchmark::State &state) { Find(state, "maps/entry0.bsp"); }
void BM_FindFile_NotInPack(benchmark::State &state) { Find(state, "maps/missing.bsp"); }

}  // namespace

BENCHMARK(BM_FindFile_LastPackEntry);
BENCHMARK(BM_FindFile_FirstPackEntry);
BENCHMARK(BM_FindFile_NotInPack);
