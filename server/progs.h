// Game-logic virtual machine: program loader, entity dictionary, executor.
#pragma once

typedef int func_t;

void PR_Init();
void PR_ExecuteProgram(func_t fnum);
