// Placeholder sky module: the sky issue replaces this file whole.
#include "renderer/r_sky.h"

void R_InitSky(const unsigned char *, int) {}
