// Stand-ins for the shared palette and WAD writer of tools/lib, used until
// those are available to this tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkmap {

struct StandinLump {
    std::string name;
    uint8_t type = 0;
    std::vector<uint8_t> data;
};

const uint8_t* standin_palette();  // 768 bytes
std::vector<uint8_t> standin_wad3(const std::vector<StandinLump>& lumps);

}  // namespace mkmap
