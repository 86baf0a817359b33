// Placeholder CD audio; its own issue replaces this file.
#include "sound/cdaudio.h"

void CDAudio_Init() {}
void CDAudio_Update() {}
void CDAudio_Shutdown() {}
