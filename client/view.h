// The player's view (placeholder interface).
#pragma once

void V_Init();
