// Mouse and joystick input (placeholder interface).
#pragma once

void IN_Init();
void IN_Shutdown();
void IN_JoystickButtons();
