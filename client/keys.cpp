// Placeholder keys module; its own issue replaces this file.
#include "client/keys.h"

int key_dest = key_game;

void Key_Init() {}
void Key_WriteBindings(FILE *) {}
void Key_Event(int, int) {}
void Key_ClearStates() {}
