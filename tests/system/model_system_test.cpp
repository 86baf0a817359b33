// The model cache and the map loader seen from outside: the engine binary and
// the model probe on the generated game folder.
#include "support/core_run.h"
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(ModelSystem, McacheListsTheCachedModels) {
    RunResult r = RunEngine(MIRADORE_GAME_ROOT, {"-dedicated"}, "mcache;quit\n", 30);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Cached models:\n"), std::string::npos) << r.out;
}

}  // namespace
