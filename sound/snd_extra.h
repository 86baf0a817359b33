// Extra sound update during long frames (placeholder until the sound core is built).
#pragma once
void S_ExtraUpdate();
