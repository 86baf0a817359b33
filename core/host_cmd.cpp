// Placeholder host commands: quit and mcache until the host commands are built.
#include "core/host_cmd.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/host.h"
#include "core/sys.h"
#include "renderer/gl_model.h"

namespace {
void Host_Quit_f() {
    CL_Disconnect();
    Host_ShutdownServer(false);
    Sys_Quit();
}
}  // namespace

void Host_InitCommands() {
    Cmd_AddCommand("quit", Host_Quit_f);
    Cmd_AddCommand("mcache", Mod_Print);
}
