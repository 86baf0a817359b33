// Helpers of the renderer's display tests: maps compiled from box descriptions
// into a game folder copy, runs of the render probe and the PNGs it writes.
#pragma once
#include <string>
#include <vector>

namespace render_test {

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // top row first
    bool ok() const { return width > 0; }
    const unsigned char *at(int x, int y) const { return &rgb[((size_t)y * width + x) * 3]; }
    // Mean colour of the rectangle [x0, x1) x [y0, y1).
    void mean(int x0, int y0, int x1, int y1, double out[3]) const;
};
Image ReadPng(const std::string &path);

// A fresh copy of the generated game folder (removed by the destructor).
struct Game {
    Game();
    ~Game();
    std::string dir;
    // Compiles a description into zv1/maps/<name>.bsp; "" or the compiler's error.
    std::string AddMap(const std::string &name, const std::string &description);
};

struct Probe {
    int exit_code = -1;
    std::string out;  // the probe's standard output
    Image image;
    int wpoly = -1;
    double fps = 0;
};
// The palette colour of the most common index of the first texture of a map in
// the game folder (the game folder's palette).
bool SolidTexel(const Game &game, const std::string &map, unsigned char rgb[3]);

// Renders MAP from the camera with the probe in the game folder (320 x 240 window).
Probe RunProbe(const Game &game, const std::string &map, const float origin[3], const float angles[3],
               const std::vector<std::string> &options = {}, const std::vector<std::string> &switches = {});

}  // namespace render_test
