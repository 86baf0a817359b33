// Console: output, ring, notify lines, logs.
#pragma once

void Con_Init();
void Con_Printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Con_DPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Con_SafePrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Con_Print(const char *text);
void Con_CloseDebugLog();
