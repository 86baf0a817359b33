// Start-up shared by the probe programs: a headless (dedicated) host built from the
// probe's own command line.
#pragma once
#include <string>
#include <vector>

// Splits argv at "--": what comes before goes to the engine (with -dedicated added),
// what comes after is returned as the probe's own operands. Fatal errors print
// "ERROR: <text>" and end the process with code 2. Returns false when the working
// folder cannot be read.
bool Probe_StartHost(int argc, char **argv, std::vector<std::string> *operands);
