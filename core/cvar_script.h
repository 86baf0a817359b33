// Cvar scripting commands.
#pragma once

void Cvar_InitCommands();
