// Placeholder file system; the file system's own issue replaces this file whole.
#include "core/files.h"

char com_gamedir[1024];
int com_filesize;

void COM_InitFilesystem() {}
int COM_FindFile(const char *, int *handle, FILE **file) {
    if (handle) *handle = -1;
    if (file) *file = nullptr;
    return -1;
}
int COM_FOpenFile(const char *filename, FILE **file) { return COM_FindFile(filename, nullptr, file); }
int COM_OpenFile(const char *filename, int *handle) { return COM_FindFile(filename, handle, nullptr); }
void COM_CloseFile(int) {}
unsigned char *COM_LoadHunkFile(const char *) { return nullptr; }
unsigned char *COM_LoadTempFile(const char *) { return nullptr; }
unsigned char *COM_LoadStackFile(const char *, void *, int) { return nullptr; }
void COM_WriteFile(const char *, const void *, int) {}
void CRC_Init(unsigned short *crc) { *crc = 0xffff; }
void CRC_ProcessByte(unsigned short *crc, unsigned char data) {
    unsigned short c = *crc ^ (unsigned short)(data << 8);
    for (int i = 0; i < 8; i++) c = (c & 0x8000) ? (unsigned short)((c << 1) ^ 0x1021) : (unsigned short)(c << 1);
    *crc = c;
}
unsigned short CRC_Block(const unsigned char *data, int count) {
    unsigned short crc;
    CRC_Init(&crc);
    while (count-- > 0) CRC_ProcessByte(&crc, *data++);
    return crc;
}
