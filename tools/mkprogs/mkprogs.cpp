// mkprogs: writes the standard test game logic.
//   mkprogs [-crc value] [-o file] folder
// writes folder/progs.dat (or the -o file) and prints its size and CRC. -crc sets the header's
// CRC field, which the engine gates on (5927 standard, 65093 enhanced).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "lib/bytes.h"
#include "mkprogs/progs_builder.h"

int main(int argc, char **argv) {
    std::string folder, out;
    int32_t crc = progsbuild::kCrcStandard;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-crc") && i + 1 < argc) {
            crc = (int32_t)strtol(argv[++i], nullptr, 0);
        } else if (!strcmp(argv[i], "-o") && i + 1 < argc) {
            out = argv[++i];
        } else if (argv[i][0] != '-' && folder.empty()) {
            folder = argv[i];
        } else {
            fprintf(stderr, "usage: mkprogs [-crc value] [-o file] folder\n");
            return 2;
        }
    }
    if (out.empty()) {
        if (folder.empty()) {
            fprintf(stderr, "usage: mkprogs [-crc value] [-o file] folder\n");
            return 2;
        }
        out = folder + "/progs.dat";
    }
    try {
        progsbuild::Builder b = progsbuild::StandardProgs();
        b.header_crc = crc;
        std::vector<uint8_t> image = b.Build();
        content::write_file(out, image);
        printf("%s: %zu bytes, CRC %u, header CRC %d\n", out.c_str(), image.size(),
               (unsigned)progsbuild::Crc16(image), crc);
    } catch (const std::exception &e) {
        fprintf(stderr, "mkprogs: %s\n", e.what());
        return 1;
    }
    return 0;
}
