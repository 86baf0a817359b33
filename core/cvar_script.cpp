// Placeholder: the cvar scripting commands are registered here once they are built.
#include "core/cvar_script.h"

void Cvar_InitCommands() {}
