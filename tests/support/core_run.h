// Running the engine binary as a process in a folder of its own.
#pragma once
#include <string>
#include <vector>

struct RunResult {
    int exit_code = -1;    // -1 when killed by a signal or the time limit
    bool timed_out = false;
    double seconds = 0;
    std::string out, err;
};

// Runs the engine with args in dir, feeding input to its standard input (then
// closing it); kills it after timeout seconds. extra_env entries are NAME=value,
// or -NAME to remove NAME from the engine's environment.
RunResult RunEngine(const std::string &dir, const std::vector<std::string> &args, const std::string &input,
                    double timeout = 30, const std::vector<std::string> &extra_env = {});

// Runs a shell command (standard error joined to standard output) and returns its
// exit code (-1 when it did not exit normally) and output.
struct ShellResult {
    int status = -1;
    std::string output;
};
ShellResult RunShell(const std::string &command);

// A temporary folder, removed with everything in it.
struct TempFolder {
    TempFolder();
    ~TempFolder();
    std::string path;
    void Write(const std::string &relative, const std::string &bytes) const;  // makes folders as needed
    bool Exists(const std::string &relative) const;
};

// The smallest game folder the engine starts in: zv1/gfx.wad (an empty WAD2) and zv1/korvo.rc.
void MakeMinimalGame(const TempFolder &folder, const std::string &korvo_rc = "");
