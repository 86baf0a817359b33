/*
 * Loads game-logic programs into a virtual machine inside the test process, sets up their edicts
 * and runs their functions while catching printed text and errors. The state is shared by the
 * whole process: a memory block made once, plus one image and one edict table that the next Load
 * or ResetEdicts replaces. Load has to come before Run, which looks its function up by name.
 * ResetEdicts uses the edict size in force when called, so it belongs after Load too.
 */
#include "support/vm_progs.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "support/core_fatal.h"

namespace vmtest {

namespace {
std::vector<int32_t> image_words;  // 4-byte aligned storage of the loaded image
std::vector<uint64_t> edict_block;

// The memory block, made once; every load frees the hunk back to the mark after start-up.
int HunkBase() {
    static TestMemory *memory = nullptr;
    static int mark = 0;
    if (!memory) {
        memory = new TestMemory(16 << 20);
        mark = Hunk_LowMark();
        for (cvar_t *v : {&developer, &skill, &deathmatch, &coop, &mod_turbo, &temp1})
            if (!Cvar_FindVar(v->name)) Cvar_RegisterVariable(v);
    }
    return mark;
}
}  // namespace

cvar_t *Cvar(const char *name) {
    // Registers the host's own records first, so that a name like "skill" finds those; a new
    // record with the value "0" is made only for names still unknown.
    HunkBase();
    if (cvar_t *v = Cvar_FindVar(name)) return v;
    cvar_t *v = new cvar_t{strdup(name), (char *)"0", 0, 0, 0, nullptr, 0, nullptr};
    Cvar_RegisterVariable(v);
    return Cvar_FindVar(name);
}

std::string Load(const std::vector<uint8_t> &image) {
    // Drops what earlier loads put on the hunk, so pointers into a previous program must not be
    // used after this.
    Hunk_FreeToLowMark(HunkBase());
    // Rounds up to whole words and adds one: 10 bytes give 13 / 4 + 1 = 4 words, the rest zero.
    // The extra word also gives an empty image a valid address.
    image_words.assign((image.size() + 3) / 4 + 1, 0);
    memcpy(image_words.data(), image.data(), image.size());
    char error[256];
    int ok = PR_LoadProgsFromMemory(reinterpret_cast<unsigned char *>(image_words.data()),
                                    (int)image.size(), error, sizeof error);
    return ok ? std::string() : std::string(error);
}

bool LoadOrFail(const progsbuild::Builder &b) {
    std::string error = Load(b.Build());
    EXPECT_EQ(error, "");
    return error.empty();
}

void ResetEdicts(int maxclients, int max, double time) {
    // 64-bit words give 8-byte alignment, and the added one covers the remainder: 3 edicts of 100
    // bytes need 300 / 8 + 1 = 38 words, 304 bytes.
    edict_block.assign((size_t)max * pr_edict_size / 8 + 1, 0);
    memset(&pr_sv, 0, sizeof pr_sv);
    pr_sv.edicts = reinterpret_cast<edict_t *>(edict_block.data());
    pr_sv.max_edicts = max;
    pr_sv.maxclients = maxclients;
    pr_sv.num_edicts = maxclients + 1;
    pr_sv.time = time;
}

std::string Console(const std::function<void()> &f) {
    sys_dedicated = 1;
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (...) {
        // The capture has to be ended here as well, or the next one could not start; its text is
        // dropped.
        std::string out = testing::internal::GetCapturedStdout();
        sys_dedicated = 0;
        throw;
    }
    std::string out = testing::internal::GetCapturedStdout();
    sys_dedicated = 0;
    return out;
}

std::string HostError(const std::function<void()> &f) {
    bool raised = false;
    std::string what;
    std::string out = Console([&] {
        FatalErrorsThrow guard;  // with no frame to return to, a host error is fatal
        // Caught inside the callback, so that Console returns normally and the text printed before
        // the error is kept.
        try {
            f();
        } catch (const FatalError &e) {
            raised = true;
            what = e.what();
        }
    });
    EXPECT_TRUE(raised) << "no host error; printed:\n" << out;
    return out + what;
}

std::string Fatal(const std::function<void()> &f) {
    std::string text;
    Console([&] { text = FatalText(f); });
    return text;
}

void Run(const char *function) {
    progs_function_t *f = PR_FindFunction(function);
    ASSERT_NE(f, nullptr) << function;
    // The machine takes a function's index in pr_functions, which the pointer difference gives.
    PR_ExecuteProgram((func_t)(f - pr_functions));
}

}  // namespace vmtest
