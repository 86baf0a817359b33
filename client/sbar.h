// Status bar (placeholder interface).
#pragma once

void Sbar_Init();
