// Size buffers and the message encodings.
#include "core/msg.h"
#include "core/zone.h"
#include "support/core_fatal.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// A buffer of the given size on the test's own storage.
struct Buffer {
    // buf.data points 8 bytes into the vector this object owns, so a copied Buffer would go on
    // writing into the original's storage. A write one byte before data or one byte past size
    // lands in a guard.
    explicit Buffer(int size, bool allowoverflow = false) : bytes((size_t)size + 16, 0xee) {
        buf = {allowoverflow, 0, bytes.data() + 8, size, 0};
    }
    std::vector<unsigned char> bytes;  // 8 guard bytes on each side
    sizebuf_t buf;
    std::vector<unsigned char> Data() const { return {buf.data, buf.data + buf.cursize}; }
    // Looks at both ends in one loop: i = 0 tests the first and the last byte, i = 7 the two
    // guards next to the usable space. A stray write of 0xee itself would go unnoticed.
    bool GuardsIntact() const {
        for (int i = 0; i < 8; i++)
            if (bytes[i] != 0xee || bytes[bytes.size() - 1 - i] != 0xee) return false;
        return true;
    }
};

// Points net_message at the bytes and starts reading.
void Read(std::vector<unsigned char> &bytes) {
    // net_message keeps a pointer into the caller's vector, not a copy, so the vector has to
    // outlive the reads and must not be resized meanwhile.
    net_message.data = bytes.data();
    net_message.cursize = (int)bytes.size();
    net_message.maxsize = (int)bytes.size();
    MSG_BeginReading();
}

TEST(Msg, IntegerEncodingsAreLittleEndian) {
    Buffer b(64);
    MSG_WriteChar(&b.buf, -2);
    MSG_WriteByte(&b.buf, 0x1ff);  // low 8 bits
    MSG_WriteShort(&b.buf, 0x12345);  // low 16 bits
    MSG_WriteShort(&b.buf, -2);
    MSG_WriteLong(&b.buf, 0x11223344);
    MSG_WriteFloat(&b.buf, 1.0f);
    EXPECT_EQ(b.Data(), (std::vector<unsigned char>{0xfe, 0xff, 0x45, 0x23, 0xfe, 0xff, 0x44, 0x33, 0x22, 0x11,
                                                    0x00, 0x00, 0x80, 0x3f}));
    // Data() returns a temporary, so it gets a name here before Read takes its address.
    auto bytes = b.Data();
    Read(bytes);
    EXPECT_EQ(MSG_ReadChar(), -2);
    EXPECT_EQ(MSG_ReadByte(), 255);
    EXPECT_EQ(MSG_ReadShort(), 0x2345);
    EXPECT_EQ(MSG_ReadShort(), -2);
    EXPECT_EQ(MSG_ReadLong(), 0x11223344);
    EXPECT_EQ(MSG_ReadFloat(), 1.0f);
    EXPECT_EQ(msg_badread, 0);
    // The reads above used up the 14 bytes (1+1+2+2+4+4). One more returns -1, which cannot be
    // mistaken for a byte, since 0xff came back as 255, and raises msg_badread.
    EXPECT_EQ(MSG_ReadByte(), -1);
    EXPECT_EQ(msg_badread, 1);
}

TEST(Msg, CoordinatesAndAngles) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // A coordinate is sent in eighths, cut toward zero: 10.99 * 8 = 87.92 gives 87, and 0.124 * 8
    // = 0.992 gives 0. Beyond the range of 16 bits it sticks at the limit instead of wrapping:
    // 5000 * 8 = 40000 gives 32767.
    struct { float value; int bits; } coords[] = {
        {10.99f, 87}, {-10.99f, -87}, {0.124f, 0}, {-0.124f, 0}, {4095.875f, 32767},
        {5000.0f, 32767}, {-5000.0f, -32768}, {1e30f, 32767}, {-inf, -32768}, {nan, 0},  // clamped
    };
    for (auto c : coords) {
        Buffer b(8);
        MSG_WriteCoord(&b.buf, c.value);
        auto bytes = b.Data();
        ASSERT_EQ(bytes.size(), 2u);
        EXPECT_EQ((int16_t)(bytes[0] | bytes[1] << 8), c.bits) << c.value;
    }
    // An angle is sent in 256 steps to the turn, rounded to nearest and wrapped to one byte. 0.7 *
    // 256 / 360 = 0.498 gives 0 and 0.71 gives 0.505, so 1; 359.9 gives 255.93, which rounds to
    // 256 and wraps to 0.
    struct { float value; int byte; } angles[] = {
        {90, 64}, {359.9f, 0}, {-90, 0xc0}, {0.7f, 0}, {0.71f, 1}, {-0.71f, 0xff}, {180, 128},
        {720 + 90, 64}, {1e20f, 0}, {nan, 0}, {inf, 0}, {-inf, 0},
    };
    for (auto a : angles) {
        Buffer b(8);
        MSG_WriteAngle(&b.buf, a.value);
        ASSERT_EQ(b.buf.cursize, 1);
        EXPECT_EQ(b.buf.data[0], a.byte) << a.value;
    }
    // Both kinds are read back as signed numbers: 0xffa9 is -87, so -10.875, and 0xc0 is -64, so
    // -90. An angle of 180 is written as 0x80 and therefore returns as -180.
    std::vector<unsigned char> wire = {0x57, 0x00, 0xa9, 0xff, 0xc0, 0x40, 0x80};
    Read(wire);
    EXPECT_FLOAT_EQ(MSG_ReadCoord(), 10.875f);
    EXPECT_FLOAT_EQ(MSG_ReadCoord(), -10.875f);
    EXPECT_FLOAT_EQ(MSG_ReadAngle(), -90.0f);
    EXPECT_FLOAT_EQ(MSG_ReadAngle(), 90.0f);
    EXPECT_FLOAT_EQ(MSG_ReadAngle(), -180.0f);
}

TEST(Msg, Strings) {
    Buffer b(32);
    MSG_WriteString(&b.buf, "");
    MSG_WriteString(&b.buf, nullptr);
    MSG_WriteString(&b.buf, "hi");
    EXPECT_EQ(b.Data(), (std::vector<unsigned char>{0, 0, 'h', 'i', 0}));

    struct { std::vector<unsigned char> wire; const char *text; int badread; } cases[] = {
        {{'a', 'b', 0, 'c'}, "ab", 0},
        {{'a', 'b', 0xff}, "ab", 0},         // 0xff ends the string like the terminator
        {{'a', 'b', 0xff, 'c', 0}, "ab", 0},
        {{'a', 'b'}, "ab", 1},               // runs off the end
        {{}, "", 1},
    };
    for (auto &c : cases) {
        Read(c.wire);
        EXPECT_STREQ(MSG_ReadString(), c.text);
        EXPECT_EQ(msg_badread, c.badread);
    }
    // The string is cut at 2047 characters, and the read position stops there too: the other 953
    // characters and the terminator are still to be read by whatever call comes next.
    std::vector<unsigned char> longer(3000, 'x');
    longer.push_back(0);
    Read(longer);
    EXPECT_EQ(strlen(MSG_ReadString()), 2047u);
    EXPECT_EQ(msg_readcount, 2047);
}

TEST(Msg, ShortReadsDoNotAdvance) {
    std::vector<unsigned char> wire = {1, 2, 3};
    Read(wire);
    // Three bytes are too few for a long. The -1 could also be a real value, so msg_badread is
    // what marks the failure; the three bytes stay available, and the smaller reads below still
    // succeed with the flag set.
    EXPECT_EQ(MSG_ReadLong(), -1);
    EXPECT_EQ(msg_badread, 1);
    EXPECT_EQ(msg_readcount, 0);
    EXPECT_EQ(MSG_ReadFloat(), -1.0f);
    EXPECT_EQ(msg_readcount, 0);
    EXPECT_EQ(MSG_ReadByte(), 1);
    EXPECT_EQ(MSG_ReadShort(), 0x0302);
    EXPECT_EQ(MSG_ReadShort(), -1);
    EXPECT_EQ(msg_readcount, 3);
}

TEST(SizeBuf, Overflow) {
    {
        Buffer b(1024, true);
        std::vector<unsigned char> first(1000, 1), second(100, 2);
        SZ_Write(&b.buf, first.data(), 1000);
        // 1000 + 100 exceeds 1024, so the first block is thrown away and the second one starts at
        // offset 0. A request larger than the whole buffer is fatal even with allowoverflow.
        SZ_Write(&b.buf, second.data(), 100);
        EXPECT_EQ(b.buf.cursize, 100);
        EXPECT_EQ(b.buf.overflowed, 1);
        EXPECT_EQ(b.buf.data[0], 2);
        EXPECT_EQ(FatalText([&] { SZ_GetSpace(&b.buf, 1025); }), "SZ_GetSpace: 1025 is > full buffer size");
    }
    Buffer b(1024);
    SZ_GetSpace(&b.buf, 1000);
    EXPECT_EQ(FatalText([&] { SZ_GetSpace(&b.buf, 100); }), "SZ_GetSpace: overflow without allowoverflow set");
    EXPECT_EQ(b.buf.cursize, 1000);
    EXPECT_NE(FatalText([&] { SZ_GetSpace(&b.buf, -1); }), "");
    SZ_Clear(&b.buf);
    EXPECT_EQ(b.buf.cursize, 0);
}

TEST(SizeBuf, PrintKeepsOneString) {
    Buffer b(64);
    SZ_Print(&b.buf, "ab");
    // Drops the terminator of "ab" and writes over it: 2 + 3 = 5 bytes, one string.
    SZ_Print(&b.buf, "cd");
    EXPECT_EQ(b.buf.cursize, 5);
    EXPECT_STREQ((char *)b.buf.data, "abcd");
    MSG_WriteByte(&b.buf, 7);  // last byte not zero: a new string follows
    SZ_Print(&b.buf, "e");
    EXPECT_EQ(b.Data(), (std::vector<unsigned char>{'a', 'b', 'c', 'd', 0, 7, 'e', 0}));
}

TEST(SizeBuf, PrintAfterOverflowClearStaysInsideTheBuffer) {
    Buffer b(16, true);
    SZ_Print(&b.buf, "0123456789");  // 11 bytes with its terminator
    // After the clear there is no terminator left to overwrite. Stepping back one byte regardless
    // would write to data[-1], which is a guard byte.
    SZ_Print(&b.buf, "abcdefghij");  // overflows: the buffer is cleared first
    EXPECT_TRUE(b.GuardsIntact());
    EXPECT_EQ(b.buf.overflowed, 1);
    EXPECT_EQ(b.buf.cursize, 11);
    EXPECT_STREQ((char *)b.buf.data, "abcdefghij");
    SZ_Print(&b.buf, "k");
    EXPECT_STREQ((char *)b.buf.data, "abcdefghijk");
}

TEST(SizeBuf, AllocTakesAtLeast1024BytesFromTheHunk) {
    TestMemory mem;
    sizebuf_t buf = {};
    int before = Hunk_LowMark();
    SZ_Alloc(&buf, 16);
    EXPECT_EQ(buf.maxsize, 1024);
    EXPECT_EQ(buf.cursize, 0);
    EXPECT_EQ(Hunk_LowMark() - before, 1024 + (int)sizeof(hunk_t));
    SZ_Alloc(&buf, 5000);
    EXPECT_EQ(buf.maxsize, 5000);
}

}  // namespace
