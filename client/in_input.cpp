// Placeholder input devices; their own issue replaces this file.
#include "client/in_input.h"

void IN_Init() {}
void IN_Shutdown() {}
void IN_JoystickButtons() {}
