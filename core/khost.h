// Link of a dedicated server's console to a parent process.
#pragma once

void KHost_Init(int file, int parent, int child);  // does nothing unless all three are non-zero
void KHost_Shutdown();
