#include "support/model_host.h"
#include "support/core_fatal.h"
#include "support/core_run.h"
#include "core/files.h"
#include "core/cmd.h"
#include "core/sys.h"
#include "renderer/gl_model.h"
#include "renderer/model_deps.h"
#include "renderer/render.h"
#include <gtest/gtest.h>
#include <cstring>

namespace modeltest {

namespace {
bool started;
int level_mark;
std::vector<unsigned char> block;
TempFolder *game;  // the test host's game folder

}  // namespace

void StartHost() {
    if (started) return;
    started = true;
    sys_dedicated = 1;  // headless: no uploads, console text on standard output
    const int size = 96 << 20;
    block.resize(size);
    SetCommandLine({});
    FatalErrorsThrow guard;
    Memory_Init(block.data(), size);
    Cmd_Init();
    Mod_Init();
    // The generated game and the map fixtures, then a folder for each test's files.
    COM_AddGameDirectory(MIRADORE_GAME_ROOT "/zv1");
    COM_AddGameDirectory(MIRADORE_GAME_ROOT "/fixtures");
    game = new TempFolder();
    COM_AddGameDirectory(game->path.c_str());
    R_InitNoTexture();
    level_mark = Hunk_LowMark();
}

std::string HostErrorOf(const std::function<void()> &fn) {
    std::string text = FatalText(fn);
    // Outside a frame a host error ends as a fatal error naming it.
    if (text.empty()) return text;
    const char *prefix = "Host_Error: ";
    if (text.compare(0, strlen(prefix), prefix) == 0)
        text.erase(0, strlen(prefix));
    else
        text = "FATAL: " + text;  // not a host error: the engine would have ended
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

model_t *LoadBytes(const char *name, const std::vector<uint8_t> &bytes) {
    model_t *mod = Mod_FindRecord(name);
    mod->needload = 1;
    // Static: a host error unwinds past this frame.
    static std::vector<uint8_t> copy;
    copy = bytes;
    Mod_LoadModelData(mod, copy.data(), (int)copy.size());
    return mod;
}

std::string TryLoad(const char *name, const std::vector<uint8_t> &bytes, std::string *console) {
    testing::internal::CaptureStdout();
    std::string err = HostErrorOf([&] { LoadBytes(name, bytes); });
    std::string out = testing::internal::GetCapturedStdout();
    if (console) *console = out;
    return err;
}

void WriteGameFile(const std::string &name, const std::vector<uint8_t> &bytes) {
    game->Write(name, std::string(bytes.begin(), bytes.end()));
}

void ClearLevel() {
    Mod_ClearAll();
    Hunk_FreeToLowMark(level_mark);
}

}  // namespace modeltest
