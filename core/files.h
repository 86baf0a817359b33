// Pack file system and game folders: the search path, finding, loading and writing files.
#pragma once
#include <cstdio>

extern char com_gamedir[1024];
extern int com_filesize;

void COM_InitFilesystem();
int COM_FindFile(const char *filename, int *handle, FILE **file);
int COM_FOpenFile(const char *filename, FILE **file);
int COM_OpenFile(const char *filename, int *handle);
void COM_CloseFile(int handle);
unsigned char *COM_LoadHunkFile(const char *path);
unsigned char *COM_LoadTempFile(const char *path);
unsigned char *COM_LoadStackFile(const char *path, void *buffer, int bufsize);
void COM_WriteFile(const char *filename, const void *data, int len);

void CRC_Init(unsigned short *crc);
void CRC_ProcessByte(unsigned short *crc, unsigned char data);
unsigned short CRC_Block(const unsigned char *data, int count);
