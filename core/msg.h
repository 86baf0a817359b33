// Size buffers and the primitive encodings of the game protocol (little-endian).
#pragma once
#include <cstdint>

struct sizebuf_t {
    int allowoverflow;  // an overflow clears the buffer instead of being fatal
    int overflowed;     // set when an overflow cleared the buffer
    unsigned char *data;
    int maxsize;
    int cursize;
};

void SZ_Alloc(sizebuf_t *buf, int startsize);  // hunk block of at least 1024 bytes
void SZ_Clear(sizebuf_t *buf);
void *SZ_GetSpace(sizebuf_t *buf, int length);
void SZ_Write(sizebuf_t *buf, const void *data, int length);
void SZ_Print(sizebuf_t *buf, const char *text);  // keeps the buffer one terminated string

void MSG_WriteChar(sizebuf_t *sb, int c);
void MSG_WriteByte(sizebuf_t *sb, int c);
void MSG_WriteShort(sizebuf_t *sb, int c);
void MSG_WriteLong(sizebuf_t *sb, int c);
void MSG_WriteFloat(sizebuf_t *sb, float f);
void MSG_WriteString(sizebuf_t *sb, const char *s);
void MSG_WriteCoord(sizebuf_t *sb, float f);  // eighths, clamped to 16 bits; NaN writes 0
void MSG_WriteAngle(sizebuf_t *sb, float f);  // 256 steps; NaN and infinities write 0

// The value MSG_WriteCoord / MSG_WriteAngle put on the wire.
int MSG_CoordBits(float f);
int MSG_AngleBits(float f);

// Reading the incoming message (net_message, owned by the network layer).
extern sizebuf_t net_message;
extern int msg_readcount;
extern int msg_badread;
void MSG_BeginReading();
int MSG_ReadChar();
int MSG_ReadByte();
int MSG_ReadShort();
int MSG_ReadLong();
float MSG_ReadFloat();
char *MSG_ReadString();
float MSG_ReadCoord();
float MSG_ReadAngle();
