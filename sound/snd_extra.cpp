// Placeholder: the sound core's own issue replaces this file.
#include "sound/snd_extra.h"

void S_ExtraUpdate() {}
