/*
 * Sorts a probe's command line into engine switches and operands, then starts a dedicated host,
 * with the error hook set first so that a fatal error during start-up already ends the process.
 */
#include "probe_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/common.h"
#include "core/host.h"
#include "core/sys.h"

namespace {
void OnError(const char *message) {
    fflush(stdout);
    printf("ERROR: %s\n", message);
    fflush(stdout);
    _exit(2);
}
}  // namespace

bool Probe_StartHost(int argc, char **argv, std::vector<std::string> *operands) {
    // Static, like basedir and parms, because the engine is handed pointers into them that must
    // stay valid after this returns.
    static std::vector<const char *> args = {""};
    static std::string basedir;
    bool at_operands = false;
    char cwd[1024];
    if (!getcwd(cwd, sizeof cwd)) return false;
    basedir = cwd;
    for (int i = 1; i < argc; i++) {
        if (at_operands) {
            operands->push_back(argv[i]);
        } else if (!strcmp(argv[i], "--")) {
            at_operands = true;
        } else {
            // The value is read but not skipped, so "-basedir DIR" also reaches the engine's list
            // as two words.
            if (!strcmp(argv[i], "-basedir") && i + 1 < argc) basedir = argv[i + 1];
            args.push_back(argv[i]);
        }
    }
    args.push_back("-dedicated");
    setenv("MIRADORE_NONINTERACTIVE", "1", 1);
    COM_InitArgv((int)args.size(), args.data());
    sys_dedicated = 1;
    Sys_SetErrorHook(OnError);

    static hostparms_t parms;
    parms.basedir = basedir.c_str();
    parms.argc = com_argc;
    parms.argv = com_argv;
    parms.memsize = 64 << 20;
    parms.membase = malloc(parms.memsize);
    Sys_Init();
    Host_Init(&parms);
    return true;
}
