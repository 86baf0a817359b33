// Start-up of the process: the command line, the memory block, the dedicated
// console, then the host and the endless main loop.
#include "client/client.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/khost.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "platform/sys_console.h"
#include "platform/sys_platform.h"
#include "renderer/vid.h"
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

int sys_dedicated;

namespace {
void *memory_block;
char basedir[1024];
std::string command_line;  // the joined arguments, cut in place into the raw list
const char *raw_argv[MAX_NUM_ARGVS];
hostparms_t parms;
}  // namespace

void Sys_Init() {
    Sys_InitClock();
    utsname name;
    if (uname(&name) != 0) Sys_Error("Couldn't get OS info");
    Math_Init();
}

int Sys_SplitCommandLine(char *text, const char **entries, int max) {
    int count = 0;
    if (max <= 0) return 0;
    entries[count++] = "";
    auto separator = [](char c) { return (signed char)c <= 32 || (signed char)c >= 127; };
    while (*text && count < max) {
        while (*text && separator(*text)) text++;
        if (!*text) break;
        entries[count++] = text;
        while (*text && !separator(*text)) text++;
        if (*text) *text++ = 0;
    }
    return count;
}

bool Sys_ReadMemoryStatus(int64_t *total, int64_t *available) {
    FILE *f = fopen("/proc/meminfo", "r");
    if (!f) return false;
    char key[64];
    long long kb;
    bool have_total = false, have_avail = false;
    while (fscanf(f, "%63s %lld kB", key, &kb) == 2) {
        if (!strcmp(key, "MemTotal:")) {
            *total = (int64_t)kb * 1024;
            have_total = true;
        } else if (!strcmp(key, "MemAvailable:")) {
            *available = (int64_t)kb * 1024;
            have_avail = true;
        }
    }
    fclose(f);
    return have_total && have_avail;
}

int Sys_DefaultHeapSize(int64_t available, int64_t total) {
    auto clamp32 = [](int64_t v) { return (int32_t)(v > INT_MAX ? INT_MAX : v < 0 ? 0 : v); };
    int32_t avail = clamp32(available), phys = clamp32(total);
    int32_t memsize = avail;
    if (memsize < 0x880000) memsize = 0x880000;
    int32_t half = (int32_t)((uint32_t)phys / 2);
    if (memsize < half) memsize = half;
    if (memsize > 0x3000000) memsize = 0x3000000;
    return memsize;
}

int Sys_ChooseHeapSize(int64_t available, int64_t total) {
    int memsize = Sys_DefaultHeapSize(available, total);
    int p = COM_CheckParm("-heapsize");
    if (p && p + 1 < com_argc) {
        int64_t size = (int64_t)Com_atoi(com_argv[p + 1]) * 1024;
        if (size > INT_MAX || size < INT_MIN)
            Sys_Error("-heapsize %s is too large: at most %d KB", com_argv[p + 1], INT_MAX / 1024);
        memsize = (int)size;
    }
    return memsize;
}

void Sys_FreeMemoryBlock() {
    free(memory_block);
    memory_block = nullptr;
}

int Sys_Main(int argc, char **argv) {
    int64_t total = 0, available = 0;
    if (!Sys_ReadMemoryStatus(&total, &available)) total = available = 0;

    if (!getcwd(basedir, sizeof basedir)) Sys_Error("Couldn't determine current directory");
    size_t len = strlen(basedir);
    if (len && basedir[len - 1] == '/') basedir[len - 1] = 0;

    // The command line as one text, split by the same rules as any other.
    for (int i = 1; i < argc; i++) {
        if (i > 1) command_line += ' ';
        command_line += argv[i];
    }
    int count = Sys_SplitCommandLine(&command_line[0], raw_argv, MAX_NUM_ARGVS);
    COM_InitArgv(count, raw_argv);

    parms.basedir = basedir;
    parms.cachedir = nullptr;
    parms.argc = com_argc;
    parms.argv = com_argv;

    sys_dedicated = COM_CheckParm("-dedicated") != 0;
    // The text console is there before anything can fail, so that every fatal
    // error of a dedicated server can wait for Enter.
    if (sys_dedicated) Sys_ConsoleOpen();

    parms.memsize = Sys_ChooseHeapSize(available, total);
    if (parms.memsize > 0) {
        memory_block = malloc((size_t)parms.memsize);
        if (!memory_block) Sys_Error("Not enough memory free; check disk space\n");
    }
    parms.membase = memory_block;

    if (sys_dedicated) {
        int hfile = 0, hparent = 0, hchild = 0;
        int t;
        if ((t = COM_CheckParm("-HFILE")) > 0 && t < com_argc) hfile = Com_atoi(com_argv[t + 1]);
        if ((t = COM_CheckParm("-HPARENT")) > 0 && t < com_argc) hparent = Com_atoi(com_argv[t + 1]);
        if ((t = COM_CheckParm("-HCHILD")) > 0 && t < com_argc) hchild = Com_atoi(com_argv[t + 1]);
        KHost_Init(hfile, hparent, hchild);
    }

    Sys_Init();
    Sys_Printf("Host_Init\n");
    Host_Init(&parms);

    double oldtime = Sys_FloatTime(), newtime;
    for (;;) {
        if (sys_dedicated) {
            for (;;) {
                newtime = Sys_FloatTime();
                if (newtime - oldtime >= sys_ticrate.value) break;
                Sys_Sleep();
            }
        } else {
            if ((cl.paused && !ActiveApp) || Minimized) {
                Sys_SleepUntilInput(50);
                scr_skipupdate = 1;
            } else if (!ActiveApp) {
                Sys_SleepUntilInput(20);
            }
            newtime = Sys_FloatTime();
        }
        Host_Frame((float)(newtime - oldtime));
        oldtime = newtime;
    }
}
