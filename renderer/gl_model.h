// Model cache.
#pragma once

void Mod_Init();
void Mod_ClearAll();
void Mod_Print();  // the mcache command
