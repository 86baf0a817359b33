// The process entry and the platform parts of start-up that tests drive directly.
#pragma once
#include <cstdint>

// Splits text in place into at most max entries, entry 0 being the empty program
// name; separators are bytes <= 32 or >= 127. Returns the number of entries.
int Sys_SplitCommandLine(char *text, const char **entries, int max);

// Reads MemTotal and MemAvailable (bytes); false when /proc/meminfo is unreadable.
bool Sys_ReadMemoryStatus(int64_t *total, int64_t *available);

// The heap size for this machine, before -heapsize: all compares in signed 32 bits.
int Sys_DefaultHeapSize(int64_t available, int64_t total);
// The default, or -heapsize (KB) from the command line; fatal when it does not fit 32 bits.
int Sys_ChooseHeapSize(int64_t available, int64_t total);

// One character typed at the dedicated console; returns a completed line or null.
// Echo is used on a terminal.
char *Sys_ConsoleKey(int c, bool echo);
void Sys_ConsoleReset();        // empties the line and the pending input
bool Sys_ConsoleAtEnd();        // standard input has ended
void Sys_SetErrorWait(bool on); // while set, Enter alone completes a line

// The whole program: start-up and the endless main loop.
int Sys_Main(int argc, char **argv);

// Releases the engine's memory block at exit.
void Sys_FreeMemoryBlock();
