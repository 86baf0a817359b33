// Placeholder console host link; its own issue builds it.
#include "core/khost.h"

void KHost_Init(int, int, int) {}
void KHost_Shutdown() {}
