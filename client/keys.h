// Keys and bindings (placeholder interface).
#pragma once
#include <cstdio>

enum keydest_t { key_game = 0, key_console = 1, key_message = 2, key_menu = 3, key_fastcmd = 4 };
extern int key_dest;

void Key_Init();
void Key_WriteBindings(FILE *f);
void Key_Event(int key, int down);  // one press or release, from the window and the mouse
void Key_ClearStates();
