// The contents of the generated game folder: every picture, sound and image that
// the engine loads by name, built with the writers of this library.
#pragma once
#include <string>
#include <vector>

#include "tools/lib/art.h"
#include "tools/lib/bytes.h"
#include "tools/lib/wave.h"

namespace content {

// Picture lumps of gfx.wad (names as the engine asks for them), without the
// character set, which is a raw lump.
std::vector<Picture> wad_pictures();
// The whole gfx.wad: "conchars" (raw 128 x 128), then every picture lump.
Bytes build_gfx_wad();
// Every "gfx/....lmp" picture, with its path.
std::vector<Picture> lmp_pictures();
// The picture file of a Picture: width, height, pixels.
Bytes lmp_file(const Picture& p);

struct NamedFile {
    std::string path;  // relative to the game folder
    Bytes data;
};

struct SoundInfo {
    std::string path;  // "sound/..."
    WaveFormat format;
    size_t samples = 0;
};
// Every sound the engine plays by name, with the format each is written in.
std::vector<SoundInfo> sound_catalogue();
std::vector<NamedFile> game_sounds();
// The true-colour images the engine looks for by fixed name.
std::vector<NamedFile> game_images();

}  // namespace content
