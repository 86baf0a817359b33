// Placeholder game-logic entry points; the virtual machine issue replaces this file whole.
#include "server/progs.h"

void PR_Init() {}
void PR_ExecuteProgram(func_t) {}
