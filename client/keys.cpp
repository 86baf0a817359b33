// Placeholder keys module; its own issue replaces this file.
#include "client/keys.h"

#include <cstring>

#include "core/cmd.h"
#include "core/console.h"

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
// Until the key module's own editor arrives: typed characters, backspace and enter on
// the console's edit line, so that the console can be used.
static void Key_ConsolePlaceholder(int key) {
    char *line = edit_history[edit_line_index];
    const int len = (int)strnlen(line, 255);
    int cursor = edit_cursor < 1 ? 1 : (edit_cursor > len ? len : edit_cursor);
    if (cursor < 1) cursor = 1;  // an empty line lost its prompt
    if (key == 13) {
        Cbuf_AddText(len ? line + 1 : "");
        Cbuf_AddText("\n");
        Con_Printf("%s\n", line);
        edit_line_index = (edit_line_index + 1) & 31;
        edit_history[edit_line_index][0] = ']';
        edit_history[edit_line_index][1] = 0;
        edit_cursor = 1;
    } else if (key == 127) {
        if (cursor > 1 && cursor <= len) {
            std::memmove(line + cursor - 1, line + cursor, (size_t)(len - cursor + 1));
            edit_cursor = cursor - 1;
        }
    } else if (key >= 32 && key < 127 && len < 255 && len >= 1) {
        std::memmove(line + cursor + 1, line + cursor, (size_t)(len - cursor + 1));
        line[cursor] = (char)key;
        edit_cursor = cursor + 1;
    }
}

void Key_Event(int key, int down) {
    last_key_pressed = key;
    if (++key_event_count <= 0) return;
    if (down && key_dest == key_console) Key_ConsolePlaceholder(key);
}
void Key_ClearStates() {}
