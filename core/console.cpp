// Placeholder console output (text goes to the system console); the console's own
// issue replaces this file whole.
#include "core/console.h"
#include "core/sys.h"
#include <cstdarg>
#include <cstdio>

void Con_Init() {}
void Con_Print(const char *text) { Sys_Printf("%s", text); }
void Con_Printf(const char *fmt, ...) {
    char text[16384];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Sys_Printf("%s", text);
}
void Con_DPrintf(const char *, ...) {}
void Con_SafePrintf(const char *fmt, ...) {
    char text[16384];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Sys_Printf("%s", text);
}
void Con_CloseDebugLog() {}
