/*
 * Gives tests temporary folders, whole-file reads and writes, and two ways to exercise the engine:
 * StartCore brings its core up inside the test process, while RunEngine starts a separate one.
 * StartCore works once per process and keeps its argument strings and base folder in globals,
 * because the engine is handed raw pointers to them. What the core prints to stdout is collected
 * between BeginCapture and EndCapture, and can then be split by Lines or filtered by
 * WithoutFileLines.
 */
#include "support/text_support.h"
#include "support/core_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"

namespace fs = std::filesystem;

namespace text_test {

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "miradore-text-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer with a closing
    // zero.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path = buf.data();
}

// The error_code form keeps a failed removal from throwing out of a destructor.
TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
}

void WriteFile(const std::string &path, const std::string &data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(data.data(), (std::streamsize)data.size());
    // A failed open also leaves the stream in a failed state, so this one check covers both
    // opening and writing.
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool FileExists(const std::string &path) { return fs::exists(path); }

namespace {
bool core_started;
std::vector<std::string> core_args;
std::vector<const char *> core_argv;
std::string core_basedir;
}  // namespace

bool StartCore(const std::string &basedir, const std::vector<std::string> &args, bool developer) {
    if (core_started) return false;
    // Set before any work is done, so a second call is refused even if the first did not finish.
    core_started = true;
    // The empty string takes the place of the program name, so the caller's arguments start at
    // index 1.
    core_args = {""};
    core_args.insert(core_args.end(), args.begin(), args.end());
    // Pointers are taken only once core_args has its final size, since growing the vector could
    // move the strings. The count passed on leaves out the closing null pointer.
    for (auto &a : core_args) core_argv.push_back(a.data());
    core_argv.push_back(nullptr);
    COM_InitArgv((int)core_args.size(), core_argv.data());

    sys_dedicated = 1;
    core_basedir = basedir;
    host_parms.basedir = core_basedir.c_str();
    host_parms.cachedir = nullptr;
    const int size = 32 * 1024 * 1024;
    host_parms.memsize = size;
    host_parms.membase = malloc(size);
    Memory_Init(host_parms.membase, size);
    // Done ahead of the file system's start, so that its developer messages print as well.
    if (developer) {
        Cvar_RegisterVariable(&::developer);
        Cvar_Set("developer", "1");
    }
    Cbuf_Init();
    Cmd_Init();
    Cmd_AddCommand("path", COM_Path_f);
    COM_InitFilesystem();
    Con_Init();
    return true;
}

// The flush sends earlier buffered output to the real stdout and keeps it out of the capture.
// Captures cannot be nested, as gtest allows one at a time.
void BeginCapture() {
    fflush(stdout);
    testing::internal::CaptureStdout();
}

std::string EndCapture() {
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Accepts both line endings: "a\r\nb\n" gives "a" and "b". A final newline adds no empty line, and
// an empty text gives no lines.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream s(text);
    while (std::getline(s, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Each kept line keeps its newline, so "a\nFindFile: x\nb" becomes "a\nb", still without a newline
// at the end.
std::string WithoutFileLines(const std::string &text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(pos, end - pos);
        if (line.rfind("FindFile: ", 0) != 0 && line.rfind("PackFile: ", 0) != 0) out += line;
        pos = end;
    }
    return out;
}

bool HasLine(const std::string &text, const std::string &line) {
    for (const auto &l : Lines(text))
        if (l == line) return true;
    return false;
}

RunResult RunEngine(const std::string &dir, const std::vector<std::string> &args, const std::string &input,
                    int timeout_seconds) {
    // Without a display, as a dedicated server on a test machine has.
    const ::RunResult run = ::RunEngine(dir, args, input, timeout_seconds, {"-DISPLAY"});
    RunResult r;
    r.status = run.exit_code;
    r.timed_out = run.timed_out;
    r.out = run.out;
    r.err = run.err;
    return r;
}

// The wad's length is given explicitly because a plain literal would end at the first zero byte,
// after "WAD2". Its last word, 0x0c, is 12, the size of the header.
void MakeGameFolder(const std::string &dir, const std::string &korvo_rc) {
    // An empty WAD2: magic, no lumps, the table right behind the header.
    std::string wad("WAD2\0\0\0\0\x0c\0\0\0", 12);
    WriteFile(dir + "/zv1/gfx.wad", wad);
    WriteFile(dir + "/zv1/korvo.rc", korvo_rc);
}

}  // namespace text_test
