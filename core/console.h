// Console: all text output, the text ring with word wrap, notify lines, logs and dumps.
#pragma once

#define CON_TEXTSIZE 65535
#define NUM_CON_TIMES 8

void Con_Init();
void Con_Printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Con_DPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Con_SafePrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Con_Print(const char *text);
void Con_Linefeed();
void Con_CheckResize();
void Con_Resize(int video_width);  // Con_CheckResize for a given video width
void Con_ClearNotify();
void Con_CloseDebugLog();
void Con_Clear_f();
void Con_Dump_f();

void Con_DrawConsole(int lines, bool drawinput);
void Con_DrawNotify();
void Con_DrawInput();

// The characters Con_DrawInput shows for an edit line: the line padded with blanks to at
// least 256 characters and to the line width, the cursor character at `cursor` while the
// blink is on (11 overwrite, 141 insert), scrolled so that the cursor stays visible.
// Writes exactly `linewidth` characters and a terminator into out.
void Con_BuildInputLine(const char *edit_line, int cursor, bool insert, bool blink_on, int linewidth, char *out);

// Ring state, for the drawing code and the screen.
int Con_CurrentLine();
int Con_LineWidth();
int Con_TotalLines();
int Con_Column();
int Con_BackScroll();
void Con_SetBackScroll(int lines);
const char *Con_LineText(int line);  // linewidth characters of that line (not terminated)
double Con_NotifyTime(int line);     // realtime at which that line was started, 0 none
bool Con_Initialized();

// The video width the console and the completion listings lay out for (0 without video).
int Con_VideoWidth();
// Holds screen updates off during a listing; returns the previous state to restore.
int Con_HoldScreenUpdates();
void Con_RestoreScreenUpdates(int saved);
