// Host console commands.
#pragma once

void Host_InitCommands();
