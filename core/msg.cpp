// Size buffers and message encoding.
#include "core/msg.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include "core/zone.h"
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------- size buffers

void SZ_Alloc(sizebuf_t *buf, int startsize) {
    if (startsize < 1024) startsize = 1024;
    // The storage is low hunk memory: it has no free call of its own and goes when the hunk is cut
    // back below it. allowoverflow and overflowed keep whatever the caller put there.
    buf->data = (unsigned char *)Hunk_AllocName(startsize, "sizebuf");
    buf->maxsize = startsize;
    buf->cursize = 0;
}

// overflowed stays set, so the loss can still be seen after the buffer has been emptied.
void SZ_Clear(sizebuf_t *buf) { buf->cursize = 0; }

// Reserves length bytes and returns where they start; the caller fills them. With maxsize 1024 and
// cursize 1020, a request for 8 drops the old contents, sets overflowed, returns the start of the
// buffer and leaves cursize at 8.
void *SZ_GetSpace(sizebuf_t *buf, int length) {
    if (length < 0) Sys_Error("SZ_GetSpace: bad length %i", length);
    // The sum is taken in 64 bits so that a huge length cannot wrap past the test.
    if ((int64_t)buf->cursize + length > buf->maxsize) {
        if (!buf->allowoverflow) Sys_Error("SZ_GetSpace: overflow without allowoverflow set");
        // Clearing the buffer would not help a request larger than the whole of it.
        if (length > buf->maxsize) Sys_Error("SZ_GetSpace: %i is > full buffer size", length);
        buf->overflowed = 1;
        Con_Printf("SZ_GetSpace: overflow");
        SZ_Clear(buf);
    }
    void *data = buf->data + buf->cursize;
    buf->cursize += length;
    return data;
}

void SZ_Write(sizebuf_t *buf, const void *data, int length) {
    void *space = SZ_GetSpace(buf, length);
    if (length > 0) memcpy(space, data, (size_t)length);
}

// Appends so that successive prints join: "ab" takes 3 bytes, and "cd" then overwrites the zero
// and adds 2, leaving "abcd" and its terminator in 5. If the last byte is not zero, the text goes
// after it unchanged.
void SZ_Print(sizebuf_t *buf, const char *text) {
    int len = (int)strlen(text) + 1;
    if (buf->cursize == 0 || buf->data[buf->cursize - 1]) {
        memcpy(SZ_GetSpace(buf, len), text, (size_t)len);
        return;
    }
    // Write over the trailing zero...
    int before = buf->cursize;
    unsigned char *space = (unsigned char *)SZ_GetSpace(buf, len - 1);
    // Without an overflow the new space starts exactly at the old end. After one it starts at
    // data, and writing at space - 1 would land in front of the buffer.
    if (space == buf->data + before) {
        memcpy(space - 1, text, (size_t)len);
        return;
    }
    // ...unless the overflow just cleared the buffer: then start a fresh string.
    buf->cursize = 0;
    memcpy(SZ_GetSpace(buf, len), text, (size_t)len);
}

// ---------------------------------------------------------------- writers

namespace {
void Put(sizebuf_t *sb, const void *bytes, int n) { memcpy(SZ_GetSpace(sb, n), bytes, (size_t)n); }
}  // namespace

void MSG_WriteChar(sizebuf_t *sb, int c) {
    unsigned char b = (unsigned char)c;
    Put(sb, &b, 1);
}

void MSG_WriteByte(sizebuf_t *sb, int c) {
    unsigned char b = (unsigned char)c;
    Put(sb, &b, 1);
}

// The low byte goes first whatever the host's byte order, so 0x1234 is sent as 34 12. Bits above
// the low 16 are dropped without a check.
void MSG_WriteShort(sizebuf_t *sb, int c) {
    unsigned char b[2] = {(unsigned char)(c & 0xff), (unsigned char)((c >> 8) & 0xff)};
    Put(sb, b, 2);
}

void MSG_WriteLong(sizebuf_t *sb, int c) {
    uint32_t u = (uint32_t)c;
    unsigned char b[4] = {(unsigned char)u, (unsigned char)(u >> 8), (unsigned char)(u >> 16),
                          (unsigned char)(u >> 24)};
    Put(sb, b, 4);
}

void MSG_WriteFloat(sizebuf_t *sb, float f) {
    int32_t bits;
    memcpy(&bits, &f, 4);
    MSG_WriteLong(sb, LittleLong(bits));
}

// A null pointer is sent as an empty string; the terminating zero is part of the message.
void MSG_WriteString(sizebuf_t *sb, const char *s) {
    if (!s)
        SZ_Write(sb, "", 1);
    else
        SZ_Write(sb, s, (int)strlen(s) + 1);
}

// Truncates toward zero: 1.99 becomes 15 eighths and reads back as 1.875. The limits are tested
// while the value is still a float, since converting one out of range to int is undefined.
int MSG_CoordBits(float f) {
    if (std::isnan(f)) return 0;
    float x = f * 8;
    if (x >= 32767.0f) return 32767;
    if (x <= -32768.0f) return -32768;
    return (int)x;
}

int MSG_AngleBits(float f) {
    if (!std::isfinite(f)) return 0;
    float x = f * 0.7111111f;  // 256/360
    // Adding half a step away from zero makes the truncation round to nearest. -90 becomes -64,
    // which the mask turns into 192; MSG_ReadAngle takes that byte as -64 and returns -90.
    x = f >= 0 ? x + 0.5f : x - 0.5f;
    x = std::trunc(x);
    if (std::fabs(x) >= 2147483648.0f) x = std::fmod(x, 256.0f);  // exact; keeps the low 8 bits
    return (int)x & 255;
}

void MSG_WriteCoord(sizebuf_t *sb, float f) { MSG_WriteShort(sb, MSG_CoordBits(f)); }

void MSG_WriteAngle(sizebuf_t *sb, float f) { MSG_WriteByte(sb, MSG_AngleBits(f)); }

// ---------------------------------------------------------------- readers

int msg_readcount;
// A reader's -1 can also be real data, so this flag is what tells the end of the message apart. In
// this file it stays set until MSG_BeginReading.
int msg_badread;

void MSG_BeginReading() {
    msg_readcount = 0;
    msg_badread = 0;
}

namespace {
// The next n bytes of the message, or null (and badread) when they are not all there.
const unsigned char *Take(int n) {
    // A failed read consumes nothing: a short with one byte left sets the flag, and that byte can
    // still be read.
    if (msg_readcount < 0 || (int64_t)msg_readcount + n > net_message.cursize) {
        msg_badread = 1;
        return nullptr;
    }
    const unsigned char *p = net_message.data + msg_readcount;
    msg_readcount += n;
    return p;
}
}  // namespace

int MSG_ReadChar() {
    const unsigned char *p = Take(1);
    return p ? (signed char)p[0] : -1;
}

int MSG_ReadByte() {
    const unsigned char *p = Take(1);
    return p ? p[0] : -1;
}

int MSG_ReadShort() {
    const unsigned char *p = Take(2);
    // The detour through 16-bit types extends the sign, so FF FF reads as -1 and not 65535.
    return p ? (int16_t)(uint16_t)(p[0] | (p[1] << 8)) : -1;
}

int MSG_ReadLong() {
    const unsigned char *p = Take(4);
    if (!p) return -1;
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}

float MSG_ReadFloat() {
    const unsigned char *p = Take(4);
    if (!p) return -1;
    int32_t bits = (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// Returns a static buffer that the next call overwrites, so copy the text to keep it. At most 2047
// characters are taken.
char *MSG_ReadString() {
    static char string[2048];
    int l = 0;
    do {
        int c = MSG_ReadChar();
        // -1 comes from the end of the message but also from a byte of 0xff, so either one ends
        // the string.
        if (c == -1 || c == 0) break;
        string[l++] = (char)c;
    } while (l < (int)sizeof string - 1);
    string[l] = 0;
    return string;
}

// At the end of the message this yields -0.125, from the -1 of MSG_ReadShort; check msg_badread.
float MSG_ReadCoord() { return MSG_ReadShort() * (1.0f / 8); }

// The byte is signed, so results run from -180 to 178.59375.
float MSG_ReadAngle() { return MSG_ReadChar() * (360.0f / 256); }
