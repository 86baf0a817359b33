// Mouse and joystick input (placeholder interface).
#pragma once

void IN_Init();
void IN_Shutdown();
void IN_JoystickButtons();
// Mouse capture and buttons, driven by the window's activation and events.
void IN_ActivateMouse();
void IN_DeactivateMouse();
void IN_ShowMouse();
void IN_HideMouse();
bool IN_MouseActive();  // the mouse is taken
void IN_MouseEvent(int buttons);  // left bit 0, right bit 1, middle bit 2
void IN_ClearStates();
void IN_UpdateClipCursor();
