// Placeholder keys module; its own issue replaces this file.
#include "client/keys.h"

int key_dest = key_game;
int key_event_count;
int last_key_pressed;
char edit_history[32][256];
int edit_line_index;
int edit_cursor = 1;
int edit_insert;
char chat_text[256];
int chat_to_team;

void Key_Init() {
    for (auto &line : edit_history) {
        line[0] = ']';
        line[1] = 0;
    }
    edit_cursor = 1;
}
void Key_WriteBindings(FILE *) {}
void Key_Event(int key, int) {
    last_key_pressed = key;
    ++key_event_count;
}
void Key_ClearStates() {}
