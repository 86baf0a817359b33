// Placeholder status bar; its own issue replaces this file.
#include "client/sbar.h"

void Sbar_Init() {}
