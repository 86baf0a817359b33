// mkmap: the command-line front of the map compiler.
#include "mkmap/mkmap.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Fails when the file cannot be opened. An empty file counts as read and leaves out empty,
// whatever it held before.
bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)data.data(), (std::streamsize)data.size());
    return (bool)out;
}

// A dot before the last slash belongs to a directory: "maps/a.bsp" becomes "maps/a", but "out.d/a"
// stays as it is.
std::string strip_ext(const std::string& p) {
    size_t dot = p.rfind('.'), slash = p.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return p;
    return p.substr(0, dot);
}

// The caller adds a slash and a file name. For "/a.bsp" the result is empty, which then correctly
// gives a path in the root; a bare name gives ".".
std::string dir_of(const std::string& p) {
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// Exit status 2 marks a wrong command line, while 1 is used for files or maps that fail.
int usage() {
    std::fprintf(stderr, "usage: mkmap [--vis full|all|none] [--quiet] INPUT OUTPUT.bsp (see mkmap --help)\n");
    return 2;
}

}  // namespace

// Arguments are handled from left to right. --help and --check end the program where they stand,
// --standard and --fixtures do their work at once and let the loop go on, and the other options
// only set values for the compile that follows the loop. The first two plain arguments are the
// input and the output.
int main(int argc, char** argv) {
    std::string vis, input, output;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(mkmap::description_help().c_str(), stdout);
            return 0;
        }
        if (a == "--check") {
            if (i + 1 >= argc) return usage();
            std::vector<uint8_t> data;
            if (!read_file(argv[i + 1], data)) {
                std::fprintf(stderr, "mkmap: cannot read %s\n", argv[i + 1]);
                return 1;
            }
            auto problems = mkmap::check_bsp(data);
            // The light file is compared only with a map that has no problems of its own, since
            // its expected size comes from that map's lighting lump. Replacing the list loses
            // nothing, as it is empty here.
            if (problems.empty() && i + 2 < argc) {
                std::vector<uint8_t> lit;
                mkmap::BspFile b;
                std::string err;
                if (!read_file(argv[i + 2], lit)) problems.push_back("cannot read " + std::string(argv[i + 2]));
                else if (mkmap::read_bsp(data, b, err)) problems = mkmap::check_lit(lit, b);
            }
            for (const auto& p : problems) std::printf("%s: %s\n", argv[i + 1], p.c_str());
            if (problems.empty()) std::printf("%s: ok\n", argv[i + 1]);
            return problems.empty() ? 0 : 1;
        }
        if (a == "--standard" || a == "--fixtures") {
            if (i + 1 >= argc) return usage();
            std::string err;
            bool ok = a == "--standard" ? mkmap::write_standard_maps(argv[i + 1], err)
                                        : mkmap::write_bad_fixtures(argv[i + 1], err);
            if (!ok) {
                std::fprintf(stderr, "mkmap: %s\n", err.c_str());
                return 1;
            }
            // Steps over the folder name, which would otherwise be taken as the input file.
            ++i;
            continue;
        }
        if (a == "--vis") {
            if (i + 1 >= argc) return usage();
            vis = argv[++i];
            if (vis != "full" && vis != "all" && vis != "none") return usage();
            continue;
        }
        if (a == "--quiet") {
            quiet = true;
            continue;
        }
        if (!a.empty() && a[0] == '-') return usage();
        if (input.empty()) input = a;
        else if (output.empty()) output = a;
        else return usage();
    }
    // No file names are needed after --standard or --fixtures, so that is a success; mkmap without
    // arguments prints the usage. An input without an output is an error.
    if (input.empty() && output.empty()) return argc > 1 ? 0 : usage();
    if (output.empty()) return usage();

    std::vector<uint8_t> text;
    if (!read_file(input, text)) {
        std::fprintf(stderr, "mkmap: cannot read %s\n", input.c_str());
        return 1;
    }
    mkmap::MapDesc desc;
    std::string err;
    if (!mkmap::parse_description(std::string(text.begin(), text.end()), desc, err)) {
        std::fprintf(stderr, "%s: %s\n", input.c_str(), err.c_str());
        return 1;
    }
    // Applied after parsing so that the command line overrides the description. Without --vis the
    // string is empty and the description's own mode stays.
    if (vis == "full") desc.vis = mkmap::VisMode::Full;
    if (vis == "all") desc.vis = mkmap::VisMode::All;
    if (vis == "none") desc.vis = mkmap::VisMode::None;
    mkmap::CompileOutput out;
    if (!mkmap::compile_map(desc, out, err)) {
        std::fprintf(stderr, "%s: %s\n", input.c_str(), err.c_str());
        return 1;
    }
    for (const auto& w : out.warnings) std::fprintf(stderr, "%s: warning: %s\n", input.c_str(), w.c_str());
    // The light file takes the output's name with another extension; the WAD goes to the output's
    // folder under the name given in the description. Either is skipped when the compiler produced
    // no bytes for it. The first failed write stops the rest, and files already written stay in
    // place.
    if (!write_file(output, out.bsp) || (!out.lit.empty() && !write_file(strip_ext(output) + ".lit", out.lit)) ||
        (!out.wad.empty() && !write_file(dir_of(output) + "/" + desc.wad, out.wad))) {
        std::fprintf(stderr, "mkmap: cannot write %s\n", output.c_str());
        return 1;
    }
    if (!quiet)
        std::printf("%s: %d nodes, %d leafs, %d faces (%d lit), %d clip nodes, %d models, %d portals\n",
                    output.c_str(), out.stats.nodes, out.stats.leafs, out.stats.faces, out.stats.lit_faces,
                    out.stats.clipnodes, out.stats.models, out.stats.portals);
    return 0;
}
