// Small brush map files built in memory for the model loader tests: a room split
// by one plane into an empty and a water leaf, with one textured, lit face.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace modeltest {

enum Lump {
    L_ENTITIES, L_PLANES, L_TEXTURES, L_VERTEXES, L_VISIBILITY, L_NODES, L_TEXINFO, L_FACES,
    L_LIGHTING, L_CLIPNODES, L_LEAFS, L_MARKSURFACES, L_EDGES, L_SURFEDGES, L_MODELS, L_COUNT
};

// Little-endian writers.
void Put32(std::vector<uint8_t> &b, uint32_t v);
void Put16(std::vector<uint8_t> &b, uint16_t v);
void PutF(std::vector<uint8_t> &b, float f);
void Set32(std::vector<uint8_t> &b, size_t at, uint32_t v);
void Set16(std::vector<uint8_t> &b, size_t at, uint16_t v);

struct Texture {
    std::string name;
    int width = 16, height = 16;
    bool pixels = true;
    uint8_t fill = 7;   // palette index of every pixel
    bool palette = false;  // version 30: mip levels, colour count and palette follow
    std::vector<uint8_t> data = {};  // mip level 0 when given (width * height bytes), else `fill`
};

struct MapFile {
    int version = 29;
    std::vector<uint8_t> lumps[L_COUNT];
    // Builds the whole file: header, then the lumps in order.
    std::vector<uint8_t> Bytes() const;
    // Offset of a lump in the built file.
    size_t LumpOffset(int lump) const;
};

// The texture lump of these textures (a -1 offset for an empty name).
std::vector<uint8_t> TextureLump(const std::vector<Texture> &textures);

// The standard fixture: node 0 on plane x = 0, front child leaf 1 (empty), back
// child leaf 2 (water), one face on the plane seen from both leafs, clip node 0
// on the same plane, one world model; `textures` fill lump 2 (face 0 uses 0).
MapFile RoomMap(int version = 29, const std::vector<Texture> &textures = {{"wall"}});

// Grey light samples of face 0 (9 x 9 samples, one style).
constexpr int kFaceSamples = 81;

}  // namespace modeltest
