// The window's messages, as the platform's event dispatcher hands them over.
#pragma once

void VID_KeyMessage(int scancode, int down);  // a set-1 scan code pressed or released
void VID_WheelMessage(int delta);             // > 0: turned away from the user
void VID_MouseMessage(unsigned buttons);      // left bit 0, right bit 1, middle bit 2
void VID_MoveMessage(int x, int y);           // the window's new position
void VID_ActivateMessage(int active, int minimized);
void VID_FocusLostMessage();
void VID_CloseMessage();                      // the window system asks to close
