// System layer: clock, fatal errors, dedicated console, file handles.
// Implemented by platform/ and core/ (the foundation).
#pragma once
#include <cstdio>

extern int sys_dedicated;
extern int scr_skipupdate;

void Sys_Init();
double Sys_FloatTime();
[[noreturn]] void Sys_Error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Sys_Printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Sys_Quit();
char *Sys_ConsoleInput();
void Sys_Sleep();
void Sys_SleepUntilInput(int milliseconds);
void Sys_PumpMessages();

int Sys_FileOpenRead(const char *path, int *handle);
int Sys_FileOpenWrite(const char *path);
void Sys_FileClose(int handle);
void Sys_FileSeek(int handle, int position);
int Sys_FileRead(int handle, void *dest, int count);
int Sys_FileWrite(int handle, const void *data, int count);
int Sys_FileTime(const char *path);
void Sys_MakeDirectory(const char *path);
int Sys_FileLength(FILE *f);
FILE *Sys_FileStream(int handle);  // the stdio stream behind a handle
