// Pack file system and game folders.
//
// The search path is a list of directories and open pack files, built once at start-up
// and searched from its head. Pack files are a 12-byte header ("PACK", directory offset,
// directory length) and a directory of 64-byte entries (56-byte name, position, length).
#include "core/files.h"

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "renderer/draw.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Game file names are resolved here against a linked list of folders and pack files.
// COM_InitFilesystem fills the list by pushing each folder and then its packs at the head, so
// whatever was added last is found first. COM_FindFile walks it and the open and load functions go
// through it, sharing com_filesize, which holds the last found length or -1. COM_WriteFile writes
// under com_gamedir, the folder added most recently. The CRC functions at the end stand apart and
// keep their state in the caller's variable.
char com_gamedir[1024];
char com_gamename[MAX_OSPATH];
// Empty means that COM_FindFile makes and uses no cache copies.
char com_cachedir[MAX_OSPATH];
int com_filesize = -1;

namespace {

searchpath_t *com_searchpaths;
// When set, COM_FindFile skips the head of the search path for progs.dat.
int proghack;
void *loadbuf;  // target of COM_LoadStackFile
int loadsize;

// Builds the value byte by byte, so neither host byte order nor alignment matters. The casts to
// unsigned come before the shifts because a top byte of 0x80 or more would overflow an int. The
// bytes 40 00 00 00 (hex) give 64.
int32_t ReadLE32(const unsigned char *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// Depends on letter case and wraps around in 32 bits. Pack loading and COM_FindFile must use the
// same hash; a match only preselects, since strcmp decides afterwards.
uint32_t NameHash(const char *name) {
    uint32_t h = 2166136261u;
    for (const unsigned char *p = (const unsigned char *)name; *p; p++) h = (h ^ *p) * 16777619u;
    return h;
}

// "%s/%s" into a fixed buffer; false when it does not fit.
bool JoinPath(char *out, size_t size, const char *dir, const char *name) {
    // snprintf returns the length it wanted to write, so a result equal to size already means a
    // cut: 512 characters do not fit in 512 bytes because of the terminator.
    int n = snprintf(out, size, "%s/%s", dir, name);
    return n >= 0 && (size_t)n < size;
}

// On refusal out is left untouched, so a -cachedir that is too long leaves com_cachedir empty.
bool CopyBounded(char *out, size_t size, const char *text) {
    size_t len = strlen(text);
    if (len >= size) return false;
    memcpy(out, text, len + 1);
    return true;
}

// A loose file counts as present when it is a readable regular file (a directory of the
// same name is not a file).
bool IsReadableFile(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, R_OK) == 0;
}

bool HasSuffix(const std::string &name, const char *suffix) {
    size_t n = strlen(suffix);
    // The size test comes first because the subtraction would wrap for a short name. The dot in
    // the suffix keeps the two pack kinds apart: "a.tpak" does not end in ".pak".
    return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
}

// The names in dir ending in suffix, without names beginning with '.', sorted bytewise so
// that the search order does not depend on the directory's own order.
std::vector<std::string> ListFolder(const char *dir, const char *suffix) {
    std::vector<std::string> names;
    DIR *d = opendir(dir);
    // A folder that cannot be opened gives an empty list, so a missing game folder is no error.
    if (!d) return names;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.' || !HasSuffix(name, suffix)) continue;
        names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

void PushSearchPath(searchpath_t *search) {
    search->next = com_searchpaths;
    com_searchpaths = search;
}

// Packs are pushed in sorted order, so the last name is searched first. The order is bytewise:
// pak10.pak sorts before pak2.pak, and files in pak2.pak therefore win. The first pack that cannot
// be opened ends the loop, and later names are not tried.
void AddPacks(const char *dir, const char *suffix) {
    for (const std::string &name : ListFolder(dir, suffix)) {
        char path[MAX_OSPATH];
        if (!JoinPath(path, sizeof path, dir, name.c_str())) break;
        pack_t *pak = COM_LoadPackFile(path);
        if (!pak) break;
        auto *search = (searchpath_t *)Hunk_Alloc(sizeof(searchpath_t));
        search->pack = pak;
        PushSearchPath(search);
    }
}

// Gives each failed search the same result: handle -1 or a null stream, and com_filesize -1.
// Callers such as COM_LoadFile test the handle, not the length.
int NotFound(int *handle, FILE **file) {
    if (handle) *handle = -1;
    if (file) *file = nullptr;
    com_filesize = -1;
    return -1;
}

}  // namespace

searchpath_t *COM_SearchPaths() { return com_searchpaths; }

// Checks the name one component at a time, and only a component of exactly two dots is refused:
// "a/../b" fails, while "a..b/c" passes.
bool COM_IsSafeName(const char *name) {
    if (!name || !name[0] || name[0] == '/') return false;
    if (strchr(name, '\\') || strchr(name, ':')) return false;
    const char *p = name;
    while (*p) {
        const char *end = strchr(p, '/');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        if (len == 2 && p[0] == '.' && p[1] == '.') return false;
        if (!end) break;
        p = end + 1;
    }
    return true;
}

// Returns null when the path is too long or the file does not open, which AddPacks takes as the
// end of its list and -path as fatal. A broken header or directory goes to Sys_Error, while a
// single bad entry is merely left out.
pack_t *COM_LoadPackFile(const char *packfile) {
    if (strlen(packfile) >= MAX_OSPATH) return nullptr;
    int packhandle;
    int packlen = Sys_FileOpenRead(packfile, &packhandle);
    if (packhandle == -1) return nullptr;

    unsigned char header[12];
    if (Sys_FileRead(packhandle, header, 12) != 12 || memcmp(header, "PACK", 4) != 0)
        Sys_Error("%s is not a packfile", packfile);
    int32_t dirofs = ReadLE32(header + 4);
    // Read as unsigned, so a negative length becomes a huge count and fails the limit below. The
    // division drops an incomplete last entry: 130 bytes give 2 entries.
    uint32_t dirlen = (uint32_t)ReadLE32(header + 8);
    uint32_t numpackfiles = dirlen / 64;
    if (numpackfiles > MAX_FILES_IN_PACK) Sys_Error("%s has %i files", packfile, (int)numpackfiles);
    // The sum is made in 64 bits, because an offset near the 32-bit maximum plus the directory
    // size would overflow. A directory ending exactly at the end of the file is accepted.
    if (dirofs < 0 || (int64_t)dirofs + (int64_t)numpackfiles * 64 > packlen)
        Sys_Error("%s is not a packfile: its directory lies outside the file", packfile);

    // Both arrays run in parallel, with namehashes[i] belonging to files[i]. They are sized for
    // the full directory, so skipped entries leave unused room at the end.
    auto *files = (packfile_t *)Hunk_AllocName((int)(numpackfiles * sizeof(packfile_t)), "packfile");
    auto *hashes = (uint32_t *)Hunk_AllocName((int)(numpackfiles * sizeof(uint32_t)), "packhash");
    std::vector<unsigned char> dir(numpackfiles * 64);
    Sys_FileSeek(packhandle, dirofs);
    if (numpackfiles && Sys_FileRead(packhandle, dir.data(), (int)dir.size()) != (int)dir.size())
        Sys_Error("%s is not a packfile: its directory cannot be read", packfile);

    // Counts the kept entries and falls behind i after a skip, which keeps the arrays without
    // gaps.
    int numfiles = 0;
    for (uint32_t i = 0; i < numpackfiles; i++) {
        const unsigned char *entry = dir.data() + i * 64;
        char name[56];
        memcpy(name, entry, 55);
        name[55] = 0;  // a name without a terminator is cut at 55 characters
        int32_t filepos = ReadLE32(entry + 56);
        int32_t filelen = ReadLE32(entry + 60);
        // Checked once here, so COM_FindFile can seek to filepos without testing it again. An
        // empty entry at the very end of the pack passes.
        if (filepos < 0 || filelen < 0 || (int64_t)filepos + filelen > packlen) {
            Con_Printf("%s: entry %s lies outside the pack, skipped\n", packfile, name);
            continue;
        }
        // The hash is stored before numfiles is raised on the next line, so both use the same
        // index. It covers the name as cut to 55 characters, the same text that strcmp sees later.
        hashes[numfiles] = NameHash(name);
        packfile_t *f = &files[numfiles++];
        memcpy(f->name, name, sizeof name);
        f->filepos = filepos;
        f->filelen = filelen;
    }

    auto *pack = (pack_t *)Hunk_Alloc(sizeof(pack_t));
    CopyBounded(pack->filename, sizeof pack->filename, packfile);
    pack->handle = packhandle;
    pack->numfiles = numfiles;
    pack->files = files;
    pack->namehashes = hashes;
    Con_Printf("Added packfile %s (%i files)\n", packfile, numfiles);
    return pack;
}

void COM_AddGameDirectory(const char *dir) {
    if (!CopyBounded(com_gamedir, sizeof com_gamedir, dir)) Sys_Error("COM_AddGameDirectory: path too long: %s", dir);
    // The cvar is updated only if it is already registered.
    if (Cvar_FindVar("gamedir")) Cvar_Set("gamedir", dir);

    // The pack field is not assigned here, so the entry relies on Hunk_Alloc returning zeroed
    // memory: COM_FindFile takes an entry for a folder only when pack is null.
    auto *search = (searchpath_t *)Hunk_Alloc(sizeof(searchpath_t));
    if (!CopyBounded(search->filename, sizeof search->filename, dir))
        Sys_Error("COM_AddGameDirectory: path too long: %s", dir);
    PushSearchPath(search);

    AddPacks(dir, ".pak");
    AddPacks(dir, ".tpak");
}

// Folders go in from the lowest to the highest priority. With -mpack1 and -game foo the search
// runs foo, mpack1, zv1, and files are written to foo.
void COM_InitFilesystem() {
    char basedir[1024];
    int i = COM_CheckParm("-basedir");
    const char *base = (i && i < com_argc - 1) ? com_argv[i + 1] : host_parms.basedir;
    if (!base) base = ".";
    if (!CopyBounded(basedir, sizeof basedir, base)) Sys_Error("COM_InitFilesystem: base folder too long: %s", base);
    size_t len = strlen(basedir);
    // Removes one trailing separator, since JoinPath adds its own: "/games/" becomes "/games". A
    // base of "/" becomes empty and still gives "/zv1".
    if (len > 0 && (basedir[len - 1] == '/' || basedir[len - 1] == '\\')) basedir[len - 1] = 0;

    com_cachedir[0] = 0;
    i = COM_CheckParm("-cachedir");
    // A -cachedir followed by another option turns the cache off, even if host_parms names a
    // folder. As the last argument it has no value, and host_parms.cachedir is used.
    if (i && i < com_argc - 1) {
        if (com_argv[i + 1][0] != '-') CopyBounded(com_cachedir, sizeof com_cachedir, com_argv[i + 1]);
    } else if (host_parms.cachedir) {
        CopyBounded(com_cachedir, sizeof com_cachedir, host_parms.cachedir);
    }

    char path[MAX_OSPATH];
    // The shared path buffer can be reused for each folder because COM_AddGameDirectory copies the
    // text.
    auto add = [&](const char *sub) {
        if (!JoinPath(path, sizeof path, basedir, sub)) Sys_Error("COM_InitFilesystem: path too long: %s/%s", basedir, sub);
        COM_AddGameDirectory(path);
    };
    add("zv1");
    if (COM_CheckParm("-mpack2")) add("mpack2");
    if (COM_CheckParm("-mpack1")) add("mpack1");

    com_gamename[0] = 0;
    i = COM_CheckParm("-game");
    if (i && i < com_argc - 1) {
        CopyBounded(com_gamename, sizeof com_gamename, com_argv[i + 1]);
        add(com_argv[i + 1]);
    }

    i = COM_CheckParm("-path");
    // -path discards the search list built so far but leaves com_gamedir alone, so files are still
    // written to the folder added above. The arguments up to the next one starting with '+' or '-'
    // are pushed in turn, and the last one listed is searched first.
    if (i) {
        com_searchpaths = nullptr;
        while (++i < com_argc) {
            const char *arg = com_argv[i];
            if (!arg || arg[0] == '+' || arg[0] == '-') break;
            auto *search = (searchpath_t *)Hunk_Alloc(sizeof(searchpath_t));
            if (!strcmp(COM_FileExtension(arg), "pak")) {
                search->pack = COM_LoadPackFile(arg);
                if (!search->pack) Sys_Error("Couldn't load packfile: %s", arg);
            } else if (!CopyBounded(search->filename, sizeof search->filename, arg)) {
                Sys_Error("COM_InitFilesystem: path too long: %s", arg);
            }
            PushSearchPath(search);
        }
    }

    if (COM_CheckParm("-proghack")) proghack = 1;
}

void COM_Path_f() {
    Con_Printf("Current search path:\n");
    for (searchpath_t *s = com_searchpaths; s; s = s->next) {
        if (s->pack)
            Con_Printf("%s (%i files)\n", s->pack->filename, s->pack->numfiles);
        else
            Con_Printf("%s\n", s->filename);
    }
}

// The first entry that has the name wins. A file that is found but cannot be opened counts as not
// found, and the search does not move on to later entries.
int COM_FindFile(const char *filename, int *handle, FILE **file) {
    if (file && handle) Sys_Error("COM_FindFile: both handle and file set");
    if (!file && !handle) Sys_Error("COM_FindFile: neither handle or file set");
    if (!COM_IsSafeName(filename)) {
        Con_DPrintf("COM_FindFile: refused name %s\n", filename ? filename : "(null)");
        return NotFound(handle, file);
    }

    searchpath_t *search = com_searchpaths;
    if (proghack && search && !strcmp(filename, "progs.dat")) search = search->next;

    const uint32_t hash = NameHash(filename);
    char netpath[MAX_OSPATH];
    for (; search; search = search->next) {
        if (search->pack) {
            pack_t *pak = search->pack;
            for (int i = 0; i < pak->numfiles; i++) {
                if (pak->namehashes[i] != hash || strcmp(pak->files[i].name, filename) != 0) continue;
                Sys_Printf("PackFile: %s : %s\n", pak->filename, filename);
                if (handle) {
                    *handle = pak->handle;
                    // The caller gets the pack's own handle, positioned at the entry. Another find
                    // in the same pack moves that position, so the data must be read before then.
                    // The stream variant below opens the pack anew and has its own position.
                    Sys_FileSeek(pak->handle, pak->files[i].filepos);
                } else {
                    *file = fopen(pak->filename, "rb");
                    if (!*file || fseek(*file, pak->files[i].filepos, SEEK_SET) != 0) {
                        if (*file) fclose(*file);
                        return NotFound(handle, file);
                    }
                }
                // The length has to come from here, because an end-of-file test would run on into
                // the pack's following entries.
                com_filesize = pak->files[i].filelen;
                return com_filesize;
            }
            continue;
        }

        // A joined path that is too long counts as absent in this folder, and the search goes on.
        if (!JoinPath(netpath, sizeof netpath, search->filename, filename)) continue;
        if (!IsReadableFile(netpath)) continue;

        if (com_cachedir[0]) {
            // The cache copy sits under the cache folder at the found path, without a drive.
            const char *p = netpath;
            // "c:/zv1/a.wav" is cut to "/zv1/a.wav", because a colon in the middle of the cache
            // path would not do.
            if (strlen(p) >= 2 && p[1] == ':') p += 2;
            char cachepath[MAX_OSPATH];
            int n = snprintf(cachepath, sizeof cachepath, "%s%s", com_cachedir, p);
            // If the cache path does not fit, the original file is used. An existing cache copy is
            // taken as it is, without comparing it with the original.
            if (n >= 0 && (size_t)n < sizeof cachepath) {
                if (!IsReadableFile(cachepath)) COM_CopyFile(netpath, cachepath);
                memcpy(netpath, cachepath, (size_t)n + 1);
            }
        }

        Sys_Printf("FindFile: %s\n", netpath);
        int h;
        // The file is opened this way even when a stream is wanted, because this call supplies the
        // length. The handle is then closed and the path reopened with fopen.
        com_filesize = Sys_FileOpenRead(netpath, &h);
        if (h == -1) return NotFound(handle, file);
        if (handle) {
            *handle = h;
        } else {
            Sys_FileClose(h);
            *file = fopen(netpath, "rb");
            if (!*file) return NotFound(handle, file);
        }
        return com_filesize;
    }
    return NotFound(handle, file);
}

int COM_OpenFile(const char *filename, int *handle) { return COM_FindFile(filename, handle, nullptr); }

int COM_FOpenFile(const char *filename, FILE **file) { return COM_FindFile(filename, nullptr, file); }

// Pack handles are shared by all readers, so a handle that belongs to a pack on the search path is
// left open. Callers need not know where their file came from.
void COM_CloseFile(int handle) {
    for (searchpath_t *s = com_searchpaths; s; s = s->next)
        if (s->pack && s->pack->handle == handle) return;
    Sys_FileClose(handle);
}

// Opens nothing and leaves com_filesize alone, so it can be called between a load and the use of
// its length. It does not apply proghack.
int COM_FileExists(const char *filename) {
    if (!COM_IsSafeName(filename)) return 0;
    char path[MAX_OSPATH];
    for (searchpath_t *s = com_searchpaths; s; s = s->next) {
        if (s->pack) {
            for (int i = 0; i < s->pack->numfiles; i++)
                if (!strcmp(s->pack->files[i].name, filename)) return 1;
        } else if (JoinPath(path, sizeof path, s->filename, filename) && IsReadableFile(path)) {
            return 1;
        }
    }
    return 0;
}

// Each buffer gets len + 1 bytes for the closing zero. usehunk decides who owns the memory, and
// nothing here is for the caller to free.
unsigned char *COM_LoadFile(const char *path, int usehunk) {
    int h;
    int len = COM_OpenFile(path, &h);
    if (h == -1) return nullptr;

    char base[32];
    COM_FileBase(path, base, sizeof base);

    unsigned char *buf = nullptr;
    if (usehunk == 1) {
        buf = (unsigned char *)Hunk_AllocName(len + 1, base);
    } else if (usehunk == 2) {
        buf = (unsigned char *)Hunk_TempAlloc(len + 1);
    } else if (usehunk == 4) {
        // The closing zero counts too: a file of 1024 bytes does not fit a 1024-byte buffer and
        // goes to the temporary block.
        if (len + 1 > loadsize)
            buf = (unsigned char *)Hunk_TempAlloc(len + 1);
        else
            buf = (unsigned char *)loadbuf;
    } else {
        COM_CloseFile(h);
        Sys_Error("COM_LoadFile: bad usehunk");
    }
    if (!buf) {
        COM_CloseFile(h);
        Sys_Error("COM_LoadFile: not enough space for %s", path);
    }

    buf[len] = 0;
    Draw_BeginDisc();
    int got = Sys_FileRead(h, buf, len);
    // After a short read the rest is cleared, so no old memory shows through. With len 100 and got
    // 60, 40 bytes are cleared from offset 60; a negative result clears all 100.
    if (got < len) memset(buf + (got > 0 ? got : 0), 0, (size_t)(len - (got > 0 ? got : 0)));
    COM_CloseFile(h);
    return buf;
}

unsigned char *COM_LoadHunkFile(const char *path) { return COM_LoadFile(path, 1); }

unsigned char *COM_LoadTempFile(const char *path) { return COM_LoadFile(path, 2); }

// Passes the buffer to COM_LoadFile through loadbuf and loadsize. The result may lie in the
// temporary block instead, so callers must use the returned pointer, not buffer.
unsigned char *COM_LoadStackFile(const char *path, void *buffer, int bufsize) {
    loadbuf = buffer;
    loadsize = bufsize;
    return COM_LoadFile(path, 4);
}

void COM_CreatePath(const char *path) {
    std::string p = path;
    // Starting at 1 passes over a leading slash, and the part after the last slash is not made:
    // "/a/b/c.cfg" creates "/a" and "/a/b".
    for (size_t i = 1; i < p.size(); i++) {
        if (p[i] != '/') continue;
        Sys_MakeDirectory(p.substr(0, i).c_str());
    }
}

void COM_WriteFile(const char *filename, const void *data, int len) {
    if (!COM_IsSafeName(filename)) {
        Con_Printf("COM_WriteFile: refused to write %s: not a name inside the game folder\n",
                   filename ? filename : "(null)");
        return;
    }
    char name[MAX_OSPATH];
    if (!JoinPath(name, sizeof name, com_gamedir, filename)) {
        Con_Printf("COM_WriteFile: refused to write %s: name too long\n", filename);
        return;
    }
    COM_CreatePath(name);
    int handle = Sys_FileOpenWrite(name);
    Sys_Printf("COM_WriteFile: %s\n", name);
    Sys_FileWrite(handle, data, len);
    Sys_FileClose(handle);
}

// Copies at most the length reported on opening, in blocks of up to 4096 bytes: 10000 bytes go as
// 4096, 4096 and 1808. The source is opened first, so a missing one creates no destination.
void COM_CopyFile(const char *netpath, const char *cachepath) {
    int in;
    int remaining = Sys_FileOpenRead(netpath, &in);
    if (in == -1) return;
    COM_CreatePath(cachepath);
    int out = Sys_FileOpenWrite(cachepath);
    char buf[4096];
    while (remaining > 0) {
        int count = remaining < (int)sizeof buf ? remaining : (int)sizeof buf;
        int got = Sys_FileRead(in, buf, count);
        if (got <= 0) break;
        Sys_FileWrite(out, buf, got);
        remaining -= got;
    }
    Sys_FileClose(in);
    Sys_FileClose(out);
}

// CRC-16 with the polynomial 0x1021, most significant bit first, start 0xFFFF, no final
// exclusive-or; table driven.
namespace {
// Entry i is the result of shifting byte i through eight steps, worked out at compile time. For i
// = 1 the bit reaches the top after seven shifts, and the eighth drops it and leaves 0x1021.
constexpr std::array<unsigned short, 256> MakeCrcTable() {
    std::array<unsigned short, 256> t{};
    for (int i = 0; i < 256; i++) {
        unsigned short c = (unsigned short)(i << 8);
        for (int b = 0; b < 8; b++) c = (c & 0x8000) ? (unsigned short)((c << 1) ^ 0x1021) : (unsigned short)(c << 1);
        t[i] = c;
    }
    return t;
}
constexpr std::array<unsigned short, 256> crctable = MakeCrcTable();
}  // namespace

void CRC_Init(unsigned short *crc) { *crc = 0xffff; }

// The top byte of the CRC combined with data picks the table entry, and 16 bits keep that index
// within 0 to 255. From 0xFFFF, the byte 0xFF picks entry 0 and gives 0xFF00.
void CRC_ProcessByte(unsigned short *crc, unsigned char data) {
    *crc = (unsigned short)((*crc << 8) ^ crctable[(*crc >> 8) ^ data]);
}

// Gives the same result as feeding the bytes singly after CRC_Init. A count of zero or less reads
// nothing and returns 0xFFFF.
unsigned short CRC_Block(const unsigned char *data, int count) {
    unsigned short crc;
    CRC_Init(&crc);
    while (count-- > 0) CRC_ProcessByte(&crc, *data++);
    return crc;
}
