// Placeholder model cache; the model issue replaces this file whole.
#include "renderer/gl_model.h"

void Mod_Init() {}
void Mod_ClearAll() {}
void Mod_Print() {}
