// Sky and sky box.
#pragma once

// Builds the two sky layers from a 256 x 128 sky image of 1 (palette) or 4 (RGBA)
// bytes per pixel.
void R_InitSky(const unsigned char *pixels, int bytesperpixel);
