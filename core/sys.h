// System layer: clock, fatal errors, dedicated console, idle waits, file handles.
// Implemented by platform/.
#pragma once
#include <cstdint>
#include <cstdio>

extern int sys_dedicated;   // -dedicated was given
extern int scr_skipupdate;  // skip presenting this frame (set after the long idle wait)

void Sys_Init();  // the clock, the system check, then Math_Init
double Sys_FloatTime();
[[noreturn]] void Sys_Error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Sys_Printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Sys_Quit();
char *Sys_ConsoleInput();
void Sys_Sleep();
void Sys_SleepUntilInput(int milliseconds);
void Sys_PumpMessages();

// File handles: slots 1..255 of a table of streams.
int Sys_FileOpenRead(const char *path, int *handle);  // length, or -1 (handle -1); regular files only
int Sys_FileOpenWrite(const char *path);              // fatal on failure
void Sys_FileClose(int handle);
void Sys_FileSeek(int handle, int position);
int Sys_FileRead(int handle, void *dest, int count);
int Sys_FileWrite(int handle, const void *data, int count);
int Sys_FileTime(const char *path);  // 1 when a regular file can be opened for reading, else -1
void Sys_MakeDirectory(const char *path);
int Sys_FileLength(FILE *f);
FILE *Sys_FileStream(int handle);  // the stdio stream behind a handle (null when the slot is free)

// Test seams.
// Called with the formatted text of every fatal error before anything else; a hook
// that throws takes the error out of Sys_Error (tests catch it).
typedef void (*sys_error_hook_t)(const char *message);
void Sys_SetErrorHook(sys_error_hook_t hook);
// Replaces the monotonic counter that feeds Sys_FloatTime (null restores the real one);
// Sys_InitClock must run afterwards.
void Sys_SetClockSource(uint64_t (*counter)(), uint64_t frequency);
void Sys_InitClock();  // the clock part of Sys_Init
