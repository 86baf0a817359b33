// The dedicated text console (platform internals shared by the system layer).
#pragma once

void Sys_ConsoleOpen();
void Sys_ConsoleClose();
void Sys_ConsoleWrite(const char *text);
bool Sys_ConsoleWaitInput(int milliseconds);  // true when input (or its end) is there
