// Helpers of the 2-D drawing tests: an engine started in this process with a window on
// the generated game, the frame read back, and expectations from the generated content.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace draw_test {

// Starts the whole host in this process, windowed at 640 x 480 with a 640 x 480 virtual
// screen, on the game folder under `root` (the generated one by default), with extra
// command-line arguments. Once per process.
bool StartHost(const std::vector<std::string> &args = {}, const std::string &root = MIRADORE_GAME_ROOT);

struct Rgb {
    int r, g, b;
};

// The back buffer as drawn so far, rows from the top (window pixels).
struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    Rgb at(int x, int y) const;
};
Frame ReadBack();

// The colour the engine shows for a palette index of the generated game (gamma 1).
Rgb PaletteColour(int index);

// Largest channel difference.
int Diff(Rgb a, Rgb b);

// Clears the frame to black and sets up the 2-D projection.
void BeginFrame();

}  // namespace draw_test
