// CD music (placeholder interface).
#pragma once

void CDAudio_Init();
void CDAudio_Update();
void CDAudio_Shutdown();
