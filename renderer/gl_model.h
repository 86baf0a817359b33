// Model cache.
#pragma once

void Mod_Init();
void Mod_ClearAll();
