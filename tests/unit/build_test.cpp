#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>

// The engine reads and writes its file and wire formats as little-endian
// fixed-width fields; the build targets a little-endian machine.
TEST(Build, TargetIsLittleEndianWithIeeeFloats) {
    const uint32_t one = 1;
    unsigned char b[4];
    std::memcpy(b, &one, 4);
    EXPECT_EQ(b[0], 1);
    const float f = 1.0f;
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    EXPECT_EQ(bits, 0x3f800000u);
}
