// Helpers of the command, cvar, file system, console and WAD tests: temporary game
// folders, an in-process engine core, output capture, and runs of the engine binary.
#pragma once
#include <string>
#include <vector>

namespace text_test {

// A fresh folder under the system's temporary folder, removed by the destructor.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string path;
    std::string operator/(const std::string &rel) const { return path + "/" + rel; }
};

void WriteFile(const std::string &path, const std::string &data);  // creates the folders
std::string ReadFile(const std::string &path);                     // "" when missing
bool FileExists(const std::string &path);

// Starts the engine core in this process as a dedicated server would (memory, command
// buffer and registry, the file system on basedir, the console) with the given command
// line. The core keeps its state until the process ends, so every test that calls this
// must run in its own process, as ctest runs them; returns false when called twice.
// With developer set, the host's "developer" cvar is registered first with the value 1,
// so that developer messages print.
bool StartCore(const std::string &basedir, const std::vector<std::string> &args = {}, bool developer = false);

// Everything printed to the system console while fn runs.
template <class F> std::string Capture(F fn);
void BeginCapture();
std::string EndCapture();
template <class F> std::string Capture(F fn) {
    BeginCapture();
    fn();
    return EndCapture();
}

std::vector<std::string> Lines(const std::string &text);
// The text without the file system's "FindFile: ..." and "PackFile: ..." lines.
std::string WithoutFileLines(const std::string &text);
bool HasLine(const std::string &text, const std::string &line);

struct RunResult {
    int status = -1;  // exit code, or -1 when killed or not started
    bool timed_out = false;
    std::string out, err;
};
// Runs the engine binary in dir with the given arguments and standard input.
RunResult RunEngine(const std::string &dir, const std::vector<std::string> &args, const std::string &input = "",
                    int timeout_seconds = 30);

// A minimal game folder dir/zv1 with the 12-byte empty gfx.wad and korvo.rc.
void MakeGameFolder(const std::string &dir, const std::string &korvo_rc = "stuffcmds\n");

}  // namespace text_test
