/*
 * Routes the engine's fatal errors into C++ exceptions and gives tests a command line and a memory
 * block to run engine code on.
 */
#include "support/core_fatal.h"
#include "core/common.h"
#include "core/sys.h"
#include "core/zone.h"

namespace {
void Throw(const char *message) { throw FatalError(message); }
std::vector<std::string> arg_storage;
std::vector<const char *> arg_pointers;
}  // namespace

FatalErrorsThrow::FatalErrorsThrow() { Sys_SetErrorHook(Throw); }
FatalErrorsThrow::~FatalErrorsThrow() { Sys_SetErrorHook(nullptr); }

void SetCommandLine(const std::vector<std::string> &args) {
    // The strings stay in static storage, and pointers are taken only once the list is complete,
    // since growing it could move them.
    arg_storage.assign(1, "");
    arg_storage.insert(arg_storage.end(), args.begin(), args.end());
    arg_pointers.clear();
    for (auto &s : arg_storage) arg_pointers.push_back(s.c_str());
    COM_InitArgv((int)arg_pointers.size(), arg_pointers.data());
}

TestMemory::TestMemory(int size, const std::vector<std::string> &args) : block((size_t)size) {
    SetCommandLine(args);
    FatalErrorsThrow guard;
    Memory_Init(block.data(), size);
}

TestMemory::~TestMemory() { SetCommandLine({}); }
