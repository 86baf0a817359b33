// Without any display the windowed engine stops with a clear fatal error.
#include <gtest/gtest.h>

#include <string>

#include "support/video_support.h"

using namespace video_test;

TEST(VideoNoDisplay, WindowedStartWithoutDisplayIsFatal) {
    const std::string dir = MakeGameCopy();
    ASSERT_FALSE(dir.empty());
    Engine e = StartEngine(dir, {"-window"},
                           {"MIRADORE_NONINTERACTIVE=1", "DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(WaitEngine(e, 60), 1);
    const std::string err = ReadFile(e.err_path);
    EXPECT_NE(err.find("Couldn't register window class"), std::string::npos) << err;
    RemoveTree(dir);
}
