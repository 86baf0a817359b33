// Starts a headless (dedicated) host, runs its command buffer (korvo.rc, which may run the
// command line's + commands), loads the game logic as a map spawn does, and runs the functions named after
// "--" (the engine's builtins are not all there yet: use functions that call none).
//
//   probe_progs [-basedir DIR] [engine switches and +commands...] [-- FUNCTION...]
//
// Prints what the engine printed, then "loaded: <functions> functions, <globals> globals,
// <fields> entity fields, CRC <crc>" and "ran <function>" for each function.
// Exit code 0 on success, 1 when a function is missing, 2 after a fatal error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "probe_host.h"
#include "core/sys.h"
#include "server/progs.h"

int main(int argc, char **argv) {
    std::vector<std::string> functions;
    if (!Probe_StartHost(argc, argv, &functions)) return 2;
    // The client registers the file name's cvar; a dedicated host has none. The probe stands
    // in for it so that "+mod_progs NAME" can name the file.
    static cvar_t mod_progs = {"mod_progs", (char *)"game.dat", 0, 0, 0, nullptr, 0, nullptr};
    Cvar_RegisterVariable(&mod_progs);
    Cbuf_Execute();

    PR_LoadProgs();
    fflush(stdout);
    printf("loaded: %d functions, %d globals, %d entity fields, CRC %u\n", progs->numfunctions,
           progs->numglobals, progs->entityfields, (unsigned)pr_crc);

    int missing = 0;
    for (const std::string &name : functions) {
        progs_function_t *f = PR_FindFunction(name.c_str());
        if (!f) {
            printf("no function %s\n", name.c_str());
            missing = 1;
            continue;
        }
        PR_ExecuteProgram((func_t)(f - pr_functions));
        fflush(stdout);
        printf("ran %s\n", name.c_str());
    }
    fflush(stdout);
    _exit(missing);
}
