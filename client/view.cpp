// Placeholder view module; its own issue replaces this file.
#include "client/view.h"

void V_Init() {}
