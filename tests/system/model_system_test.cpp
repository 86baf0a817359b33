// The model cache and the map loader seen from outside: the engine binary and
// the model probe on the generated game folder.
#include "support/core_run.h"
#include "mkmap/mkmap.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Looks at model loading from outside, through the engine's console and through a probe program
// whose printed counts are compared with what mkmap::read_bsp finds in the same files. Probe takes
// the folder from the engine's path, cut at the last slash, and adds probes/probe_modelinfo; it
// returns the output and stores the exit status in *status, which must not be null.
std::string Probe(const std::string &args, int *status) {
    std::string bin = MIRADORE_BIN;
    bin = bin.substr(0, bin.rfind('/')) + "/probes/probe_modelinfo";
    const ShellResult r = RunShell(bin + " -basedir " MIRADORE_GAME_ROOT " " + args);
    *status = r.status;
    return r.output;
}

TEST(ModelSystem, McacheListsTheCachedModels) {
    // The semicolon puts both commands on one line, so the list is printed before the engine
    // quits.
    RunResult r = RunEngine(MIRADORE_GAME_ROOT, {"-dedicated"}, "mcache;quit\n", 30);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Cached models:\n"), std::string::npos) << r.out;
}

// The probe loads every standard map without a message, and its counts are the
// compiler's reading of the same file.
TEST(ModelSystem, ProbeLoadsTheStandardMapsWithTheCompilersCounts) {
    const char *maps[] = {"maps/start.bsp", "maps/rooms.bsp", "maps/hlroom.bsp"};
    std::string args = "--";
    for (const char *m : maps) args += std::string(" ") + m;
    int status = -1;
    std::string out = Probe(args, &status);
    EXPECT_EQ(status, 0) << out;
    // A loader can complain and still end with status 0, so the output is searched for the known
    // messages as well.
    for (const char *bad : {"Host_Error", "ERROR", ".lit file", "wrong version", "not found", "not supported"})
        EXPECT_EQ(out.find(bad), std::string::npos) << out;
    for (const char *m : maps) {
        std::ifstream in(std::string(MIRADORE_GAME_ROOT) + "/zv1/" + m, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        mkmap::BspFile b;
        std::string error;
        ASSERT_TRUE(mkmap::read_bsp(bytes, b, error)) << m << ": " << error;
        char want[512];
        // This text must match the probe's line character for character, including the two leading
        // spaces. The texture count is the first four bytes of the lump, lowest byte first: 3 0 0
        // 0 gives 3. A lump shorter than that counts as 0.
        snprintf(want, sizeof want,
                 "  counts planes %d vertexes %d edges %d surfedges %d texinfo %d faces %d marksurfaces %d leafs %d "
                 "visleafs %d nodes %d clipnodes %d models %d textures %d\n",
                 (int)b.planes.size(), (int)b.vertexes.size(), (int)b.edges.size(), (int)b.surfedges.size(),
                 (int)b.texinfo.size(), (int)b.faces.size(), (int)b.marksurfaces.size(), (int)b.leafs.size(),
                 b.models[0].visleafs, (int)b.nodes.size(), (int)b.clipnodes.size(), (int)b.models.size(),
                 b.textures.size() >= 4 ? (int)(b.textures[0] | b.textures[1] << 8 | b.textures[2] << 16 |
                                                b.textures[3] << 24)
                                        : 0);
        // The newline makes the whole name match. Starting the next search here keeps the counts
        // of a map printed earlier from passing for this one.
        size_t at = out.find(std::string("model ") + m + "\n");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_NE(out.find(want, at), std::string::npos) << m << " wants " << want << out;
    }
}

}  // namespace
