// Test support for the game-logic virtual machine: loads builder programs, gives them a table
// of edicts, and captures what the engine prints.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "mkprogs/progs_builder.h"
#include "core/cvar.h"
#include "server/progs.h"

namespace vmtest {

// Loads an image (kept alive until the next load). Returns "" or the refusal text.
std::string Load(const std::vector<uint8_t> &image);
// Loads a builder's image; false (and a test failure) on refusal.
bool LoadOrFail(const progsbuild::Builder &b);

// A fresh table of `max` zeroed edicts with num_edicts = maxclients + 1 in use; edict 0 is
// the world. The server is not active and its time is `time`.
void ResetEdicts(int maxclients = 1, int max = MAX_EDICTS, double time = 1.0);

// Runs f and returns everything the console printed meanwhile.
std::string Console(const std::function<void()> &f);
// Runs f, which must end in a host error; returns the console text printed meanwhile followed
// by the error's own text (a test failure when f returned normally).
std::string HostError(const std::function<void()> &f);

// Runs f and returns the text of the fatal error it raised ("" when none).
std::string Fatal(const std::function<void()> &f);

// A cvar of that name, registered (with the host's own records where the host has one).
cvar_t *Cvar(const char *name);

// Calls a function of the loaded program by name.
void Run(const char *function);

// Global words of the loaded program.
inline float GlobalFloat(int word) { return pr_globals[word]; }
inline int32_t GlobalInt(int word) { return PR_GlobalWords()[word]; }

}  // namespace vmtest
