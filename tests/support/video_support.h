// Helpers for the window tests: running the engine under the test's X display,
// finding its window, and the few X requests the tests need.
#pragma once
#include <string>
#include <vector>

namespace video_test {

// A copy of the generated game folder in a fresh temporary directory, used as the
// engine's base folder so that the files a run writes stay out of the build.
std::string MakeGameCopy();
void RemoveTree(const std::string &dir);

struct Engine {
    int pid = -1;
    std::string dir;       // working (base) folder
    std::string err_path;  // the run's stderr
};

// Starts the engine in `dir` with the arguments and extra environment entries
// ("NAME=value" sets, a bare "NAME" removes).
Engine StartEngine(const std::string &dir, const std::vector<std::string> &args,
                   const std::vector<std::string> &env = {});
// Waits up to `seconds` for the engine to end; its exit code, or -1 when it was
// still running (it is then killed) or died of a signal.
int WaitEngine(Engine &e, double seconds);
std::string ReadFile(const std::string &path);

// The id of the first shown window with this exact title, waiting up to `seconds`; 0 if none.
unsigned long FindWindow(const std::string &title, double seconds);
// Runs a shell command; its exit status.
int Shell(const std::string &command);

// X requests through libX11 loaded at run time (false when there is no display).
bool PaintRootWhite();  // holds a connection open until the process ends
bool AskWindowToClose(unsigned long window);  // what a window manager's close button sends

// Waits until `pred` holds or `seconds` pass.
bool WaitFor(double seconds, bool (*pred)(const void *), const void *arg);

}  // namespace video_test
