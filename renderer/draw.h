// 2-D drawing (placeholder interface).
#pragma once

void Draw_Startup();
