// The file-handle table: slots 1..255 of stdio streams, opened in byte mode.
#include "core/sys.h"
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr int MAX_HANDLES = 256;
FILE *sys_handles[MAX_HANDLES];

int Sys_FindHandle() {
    for (int i = 1; i < MAX_HANDLES; i++)
        if (!sys_handles[i]) return i;
    Sys_Error("out of handles");
}

bool ValidHandle(int handle) { return handle > 0 && handle < MAX_HANDLES && sys_handles[handle]; }

// Opens a regular file for reading; directories and devices are refused.
FILE *OpenRegular(const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f) return nullptr;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(f);
        return nullptr;
    }
    return f;
}

}  // namespace

int Sys_FileLength(FILE *f) {
    long pos = ftell(f);
    fseek(f, 0, SEEK_END);
    long end = ftell(f);
    fseek(f, pos, SEEK_SET);
    if (end > 0x7fffffffL) end = 0x7fffffffL;
    return (int)end;
}

int Sys_FileOpenRead(const char *path, int *handle) {
    int i = Sys_FindHandle();
    FILE *f = OpenRegular(path);
    if (!f) {
        *handle = -1;
        return -1;
    }
    sys_handles[i] = f;
    *handle = i;
    return Sys_FileLength(f);
}

int Sys_FileOpenWrite(const char *path) {
    int i = Sys_FindHandle();
    FILE *f = fopen(path, "wb");
    if (!f) Sys_Error("Error opening %s: %s", path, strerror(errno));
    sys_handles[i] = f;
    return i;
}

void Sys_FileClose(int handle) {
    if (!ValidHandle(handle)) return;
    fclose(sys_handles[handle]);
    sys_handles[handle] = nullptr;
}

void Sys_FileSeek(int handle, int position) {
    if (!ValidHandle(handle)) return;
    fseek(sys_handles[handle], position, SEEK_SET);
}

int Sys_FileRead(int handle, void *dest, int count) {
    if (!ValidHandle(handle) || count <= 0) return 0;
    return (int)fread(dest, 1, (size_t)count, sys_handles[handle]);
}

int Sys_FileWrite(int handle, const void *data, int count) {
    if (!ValidHandle(handle) || count <= 0) return 0;
    return (int)fwrite(data, 1, (size_t)count, sys_handles[handle]);
}

int Sys_FileTime(const char *path) {
    FILE *f = OpenRegular(path);
    if (!f) return -1;
    fclose(f);
    return 1;
}

void Sys_MakeDirectory(const char *path) { mkdir(path, 0777); }

FILE *Sys_FileStream(int handle) { return ValidHandle(handle) ? sys_handles[handle] : nullptr; }
