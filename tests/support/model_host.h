// A headless engine for the model loader tests: memory, cvars, commands, the
// model table and the placeholder texture, with no window and no uploads.
#pragma once
#include <functional>
#include <string>
#include <vector>

struct model_t;

namespace modeltest {

// Starts the modules once per process (idempotent).
void StartHost();

// Runs fn; returns the text of the host error that ended it, or "" when none did
// (a fatal error that is no host error comes back as "FATAL: " and its text).
std::string HostErrorOf(const std::function<void()> &fn);

// Loads file bytes as the model `name` through the loader dispatch (the record
// is marked for loading first). Returns the record.
model_t *LoadBytes(const char *name, const std::vector<uint8_t> &bytes);

// LoadBytes behind HostErrorOf; `console` receives what was printed.
std::string TryLoad(const char *name, const std::vector<uint8_t> &bytes, std::string *console = nullptr);

// Writes a file into the test host's game folder.
void WriteGameFile(const std::string &name, const std::vector<uint8_t> &bytes);

// Frees the level's hunk memory and marks brush models for reloading, as a map change does.
void ClearLevel();

}  // namespace modeltest
