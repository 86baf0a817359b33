// Keys and bindings (placeholder interface).
#pragma once
#include <cstdio>

enum keydest_t { key_game = 0, key_console = 1, key_message = 2, key_menu = 3, key_fastcmd = 4 };
extern int key_dest;

extern int key_event_count;   // events counted; one that leaves it at 0 or below is ignored
extern int last_key_pressed;  // key number of the most recent event (press or release)

// The console edit history (each line starts with the prompt "]") and the chat line.
extern char edit_history[32][256];
extern int edit_line_index;
extern int edit_cursor;  // position in the edit line (1 = just after the prompt)
extern int edit_insert;  // 1 insert mode, 0 overwrite
extern char chat_text[256];
extern int chat_to_team;

void Key_Init();
void Key_WriteBindings(FILE *f);
void Key_Event(int key, int down);  // one press or release, from the window and the mouse
void Key_ClearStates();
