// Placeholder 2-D drawing start-up; its own issue replaces this file.
#include "renderer/draw.h"

void Draw_Startup() {}
