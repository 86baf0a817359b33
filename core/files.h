// Pack file system and game folders: the search path, finding, loading and writing files;
// CRC-16 for the loaders.
#pragma once
#include <cstdint>
#include <cstdio>

#define MAX_FILES_IN_PACK 2048
#define MAX_OSPATH 512

struct packfile_t {
    char name[256];
    int32_t filepos;
    int32_t filelen;
};

struct pack_t {
    char filename[MAX_OSPATH];
    int handle;  // stays open while the pack is on the search path
    int32_t numfiles;
    packfile_t *files;
    uint32_t *namehashes;  // hash of each entry's name, checked before the name itself
};

struct searchpath_t {
    char filename[MAX_OSPATH];  // a directory; ignored when pack is set
    pack_t *pack;
    searchpath_t *next;
};

extern char com_gamedir[1024];  // the folder every written file goes under
extern char com_gamename[MAX_OSPATH];
extern char com_cachedir[MAX_OSPATH];
extern int com_filesize;  // length of the file found last, or -1

// Builds the search path from the base folder, -cachedir, -mpack2/-mpack1, -game, -path
// and -proghack. Run once by COM_Init.
void COM_InitFilesystem();
void COM_AddGameDirectory(const char *dir);
pack_t *COM_LoadPackFile(const char *packfile);
searchpath_t *COM_SearchPaths();  // head of the search path (searched from the head)

// A name that comes from outside (packets, game logic, savegames, scripts) must be a
// relative name inside the game folders: not empty, not absolute, no ".." component,
// no '\\' and no ':'. COM_FindFile treats a refused name as "not found", COM_WriteFile
// refuses to write it.
bool COM_IsSafeName(const char *name);

// Exactly one of handle and file must be given. Returns the length, or -1 when not found.
int COM_FindFile(const char *filename, int *handle, FILE **file);
int COM_FOpenFile(const char *filename, FILE **file);
int COM_OpenFile(const char *filename, int *handle);
void COM_CloseFile(int handle);
int COM_FileExists(const char *filename);

// Loads a whole file followed by one zero byte; null when not found.
// usehunk: 1 hunk block, 2 the temporary block, 4 the stack-load buffer when it fits.
unsigned char *COM_LoadFile(const char *path, int usehunk);
unsigned char *COM_LoadHunkFile(const char *path);
unsigned char *COM_LoadTempFile(const char *path);
unsigned char *COM_LoadStackFile(const char *path, void *buffer, int bufsize);

void COM_WriteFile(const char *filename, const void *data, int len);
void COM_CreatePath(const char *path);
void COM_CopyFile(const char *netpath, const char *cachepath);

void COM_Path_f();  // the "path" command

void CRC_Init(unsigned short *crc);
void CRC_ProcessByte(unsigned short *crc, unsigned char data);
unsigned short CRC_Block(const unsigned char *data, int count);
