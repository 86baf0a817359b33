// Test helpers for engine code: fatal errors become exceptions, and a memory
// block for the zone, hunk and cache.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

// Thrown in place of a fatal error while a FatalErrorsThrow is alive.
struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Installs the error hook for its lifetime.
struct FatalErrorsThrow {
    FatalErrorsThrow();
    ~FatalErrorsThrow();
};

// Sets the command line (entry 0, the program name, is added) for code that reads switches.
void SetCommandLine(const std::vector<std::string> &args);

// Runs fn and returns the fatal error text it raised ("" when it raised none).
template <typename F>
std::string FatalText(F fn) {
    FatalErrorsThrow guard;
    try {
        fn();
    } catch (const FatalError &e) {
        return e.what();
    }
    return "";
}

// A memory block with the zone, hunk and cache set up in it (command line as given).
struct TestMemory {
    explicit TestMemory(int size = 4 << 20, const std::vector<std::string> &args = {});
    ~TestMemory();
    std::vector<unsigned char> block;
};
