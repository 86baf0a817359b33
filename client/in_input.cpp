// Placeholder input devices; their own issue replaces this file.
#include "client/in_input.h"

void IN_Init() {}
void IN_Shutdown() {}
void IN_JoystickButtons() {}
void IN_ActivateMouse() {}
void IN_DeactivateMouse() {}
void IN_ShowMouse() {}
void IN_HideMouse() {}
bool IN_MouseActive() { return false; }
void IN_MouseEvent(int) {}
void IN_ClearStates() {}
void IN_UpdateClipCursor() {}
