// Common helpers shared by every module.
#include "core/common.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------- lists

void ClearLink(link_t *l) { l->prev = l->next = l; }

// Joins the two neighbours. The removed link keeps its old pointers, so it must be inserted or
// cleared before it is used again. Lists are circular, so there is no null end to test for.
void RemoveLink(link_t *l) {
    l->next->prev = l->prev;
    l->prev->next = l->next;
}

// The new link's own pointers are set first, because the neighbours are then reached through them.
// Inserting before the list head appends at the tail; inserting after it puts the link first.
void InsertLinkBefore(link_t *l, link_t *before) {
    l->next = before;
    l->prev = before->prev;
    l->prev->next = l;
    l->next->prev = l;
}

void InsertLinkAfter(link_t *l, link_t *after) {
    l->next = after->next;
    l->prev = after;
    l->prev->next = l;
    l->next->prev = l;
}

// ---------------------------------------------------------------- strings

void Com_memset(void *dest, int fill, int count) {
    // A negative count would turn into a huge size_t, so it does nothing, just like zero.
    if (count > 0) memset(dest, fill, (size_t)count);
}

void Com_memcpy(void *dest, const void *src, int count) {
    if (count > 0) memcpy(dest, src, (size_t)count);
}

void Com_strcpy(char *dest, const char *src) {
    while (*src) *dest++ = *src++;
    *dest = 0;
}

// Unlike strncpy it does not pad with zeros. The terminator is written only if there is room:
// "abc" with count 3 leaves dest unterminated, with count 4 it is terminated.
void Com_strncpy(char *dest, const char *src, int count) {
    while (*src && count > 0) {
        *dest++ = *src++;
        count--;
    }
    if (count > 0) *dest = 0;
}

void Com_strcat(char *dest, const char *src) {
    dest += Com_strlen(dest);
    Com_strcpy(dest, src);
}

int Com_strlen(const char *s) {
    int n = 0;
    while (s[n]) n++;
    return n;
}

const char *Com_strrchr(const char *s, char c) {
    const char *last = nullptr;
    for (; *s; s++)
        if (*s == c) last = s;
    return last;
}

char *Com_strrchr(char *s, char c) { return const_cast<char *>(Com_strrchr((const char *)s, c)); }

// Tells only equal (0) from different (-1); the result gives no order and cannot be used for
// sorting.
int Com_strcmp(const char *a, const char *b) {
    for (;;) {
        if (*a != *b) return -1;
        if (!*a) return 0;
        a++;
        b++;
    }
}

int Com_strncmp(const char *a, const char *b, int n) {
    for (;;) {
        // Tested before the characters, so n equal characters, or n of 0, count as a match.
        if (!n--) return 0;
        if (*a != *b) return -1;
        if (!*a) return 0;
        a++;
        b++;
    }
}

int Com_strncasecmp(const char *a, const char *b, int n) {
    for (;;) {
        signed char c1 = (signed char)*a++, c2 = (signed char)*b++;
        if (!n--) return 0;
        if (c1 != c2) {
            // Folds ASCII letters only, and only once the characters differ: 'a' (97) becomes 65
            // and then equals 'A'.
            if (c1 >= 'a' && c1 <= 'z') c1 -= 'a' - 'A';
            if (c2 >= 'a' && c2 <= 'z') c2 -= 'a' - 'A';
            if (c1 != c2) return -1;
        }
        if (!c1) return 0;
    }
}

int Com_strcasecmp(const char *a, const char *b) { return Com_strncasecmp(a, b, 99999); }

// ---------------------------------------------------------------- numbers

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// Reads decimal, 0x hexadecimal or a quoted character, each with an optional minus: "-0x10" gives
// -16 and "'A" gives 65. Leading blanks are not skipped, and reading stops at the first character
// that is no digit, so text without digits gives 0.
int Com_atoi(const char *str) {
    int sign = 1;
    if (*str == '-') {
        sign = -1;
        str++;
    }
    uint32_t val = 0;  // wraps like a 32-bit register instead of overflowing
    if (str[0] == '0' && (str[1] == 'x' || str[1] == 'X')) {
        str += 2;
        for (int d; (d = HexDigit(*str)) >= 0; str++) val = (val << 4) + (uint32_t)d;
    } else if (str[0] == '\'') {
        return sign * (signed char)str[1];
    } else {
        for (; *str >= '0' && *str <= '9'; str++) val = val * 10 + (uint32_t)(*str - '0');
    }
    return (int)(sign < 0 ? 0u - val : val);
}

// Accepts the same forms as Com_atoi plus a decimal point, and skips leading blanks. There is no
// exponent: "1e3" gives 1.
float Com_atof(const char *str) {
    while (*str && (signed char)*str < '!') str++;
    double sign = 1;
    if (*str == '-') {
        sign = -1;
        str++;
    }
    double val = 0;
    if (str[0] == '0' && (str[1] == 'x' || str[1] == 'X')) {
        str += 2;
        for (int d; (d = HexDigit(*str)) >= 0; str++) val = val * 16 + d;
        return (float)(val * sign);
    }
    if (str[0] == '\'') return (float)(sign * (signed char)str[1]);

    // The digits are gathered as one whole number and scaled afterwards. "1.25" gives val 125,
    // decimal 1 and total 3, so two divisions by 10 make 1.25.
    int decimal = -1, total = 0;
    for (;; str++) {
        char c = *str;
        if (c == '.') {
            decimal = total;  // the last point wins
            continue;
        }
        if (c < '0' || c > '9') break;
        val = val * 10 + (c - '0');
        total++;
    }
    if (decimal >= 0)
        for (; total > decimal; total--) val /= 10;
    return (float)(val * sign);
}

// ---------------------------------------------------------------- byte order

short ShortSwap(short l) {
    uint16_t u = (uint16_t)l;
    return (short)(uint16_t)((u >> 8) | (u << 8));
}
short ShortNoSwap(short l) { return l; }
int LongSwap(int l) {
    // Unsigned, so that the right shifts bring in zeros rather than the sign: 0x12345678 becomes
    // 0x78563412.
    uint32_t u = (uint32_t)l;
    return (int)((u >> 24) | ((u >> 8) & 0xff00u) | ((u << 8) & 0xff0000u) | (u << 24));
}
int LongNoSwap(int l) { return l; }
float FloatSwap(float f) {
    int32_t bits;
    // The bits are copied rather than converted or read through a cast pointer, which the aliasing
    // rules forbid.
    memcpy(&bits, &f, 4);
    bits = LongSwap(bits);
    memcpy(&f, &bits, 4);
    return f;
}
float FloatNoSwap(float f) { return f; }

// These initial values suit a little-endian machine; COM_Init sets all six again after probing the
// byte order.
short (*BigShort)(short) = ShortSwap;
short (*LittleShort)(short) = ShortNoSwap;
int (*BigLong)(int) = LongSwap;
int (*LittleLong)(int) = LongNoSwap;
float (*BigFloat)(float) = FloatSwap;
float (*LittleFloat)(float) = FloatNoSwap;

// ---------------------------------------------------------------- paths

namespace {
// Copies len characters and terminates them, cutting to the buffer: 10 characters into 8 bytes
// keep 7. With outsize 0 nothing is written, not even a terminator.
void CopyCut(char *out, size_t outsize, const char *from, size_t len) {
    if (!outsize) return;
    if (len >= outsize) len = outsize - 1;
    memcpy(out, from, len);
    out[len] = 0;
}
}  // namespace

// Returns a pointer into path, not a copy; a path ending in '/' gives an empty string.
const char *COM_SkipPath(const char *path) {
    const char *last = path;
    for (; *path; path++)
        if (*path == '/') last = path + 1;
    return last;
}

void COM_StripExtension(const char *in, char *out, size_t outsize) {
    size_t len = 0;
    while (in[len] && in[len] != '.') len++;
    CopyCut(out, outsize, in, len);
}

// Returns what follows the first dot, at most 7 characters, in a static buffer that the next call
// overwrites. Without a dot the result is a constant empty string.
const char *COM_FileExtension(const char *name) {
    static char exten[8];
    const char *dot = strchr(name, '.');
    if (!dot) return "";
    int i = 0;
    for (dot++; i < 7 && dot[i]; i++) exten[i] = dot[i];
    exten[i] = 0;
    return exten;
}

// Takes the name between the last '/' and the last dot: in "progs/player.mdl" dot is 12 and start
// is 6, which gives "player". Without a dot, or with nothing in front of it, the result is
// "?model?".
void COM_FileBase(const char *in, char *out, size_t outsize) {
    int len = (int)strlen(in);
    int dot = len - 1;
    while (dot > 0 && in[dot] != '.') dot--;
    int start = dot - 1;
    while (start >= 0 && in[start] != '/') start--;
    start++;  // behind the '/', or the first character
    if (dot <= 0 || dot - start < 1) {
        CopyCut(out, outsize, "?model?", 7);
        return;
    }
    CopyCut(out, outsize, in + start, (size_t)(dot - start));
}

void COM_DefaultExtension(char *path, const char *extension, size_t pathsize) {
    size_t len = strlen(path);
    // Searches backwards and stops at a '/', so a dot in a directory name does not count. Index 0
    // is not examined.
    for (size_t i = len; i-- > 1;) {
        if (path[i] == '/') break;
        if (path[i] == '.') return;  // it has one
    }
    size_t ext = strlen(extension);
    if (len + 1 >= pathsize) return;
    // An extension that does not fit is cut: "abcde" in 8 bytes has room for 2 more characters, so
    // ".cfg" gives "abcde.c".
    if (len + ext >= pathsize) ext = pathsize - 1 - len;
    memcpy(path + len, extension, ext);
    path[len + ext] = 0;
}

// ---------------------------------------------------------------- tokenizer

char com_token[1024];

// Puts the next token into com_token and returns the position behind it, or null when no token is
// left. Test the return value, not the token: a quoted empty string is a valid token. Each call
// overwrites com_token, so copy it before parsing on.
const char *COM_Parse(const char *data) {
    int len = 0;
    com_token[0] = 0;
    if (!data) return nullptr;

    for (;;) {
        signed char c;
        // As signed char, bytes of 128 and up are negative and so are skipped like blanks.
        while ((c = (signed char)*data) < '!') {
            if (c == 0) return nullptr;
            data++;
        }
        // Comments are recognised only where a token would start; "a//b" is a single token.
        if (c == '/' && data[1] == '/') {  // comment to the end of the line
            while (*data && *data != '\n') data++;
            continue;
        }
        break;
    }

    auto put = [&len](char c) {
        // Characters past 1023 are dropped but still consumed, so parsing goes on behind the long
        // token.
        if (len < (int)sizeof com_token - 1) com_token[len++] = c;
    };

    if (*data == '"') {
        data++;
        while (*data && *data != '"') put(*data++);
        if (*data == '"') data++;
        com_token[len] = 0;
        return data;
    }

    // Each of these is a token by itself and also ends the word before it: "a:b" gives "a", ":"
    // and "b". Inside double quotes they are ordinary characters.
    auto single = [](char c) {
        return c == '\'' || c == '(' || c == ')' || c == ':' || c == '{' || c == '}';
    };
    if (single(*data)) {
        com_token[0] = *data;
        com_token[1] = 0;
        return data + 1;
    }

    while ((signed char)*data >= '!' && !single(*data)) put(*data++);
    com_token[len] = 0;
    return data;
}

// ---------------------------------------------------------------- command line

int com_argc;
char com_cmdline[1024];
int com_standard = 1, com_mpack1, com_mpack2;

namespace {
// Room for the accepted arguments, the options that -safe adds and the closing entry.
const char *largv[MAX_NUM_ARGVS + NUM_SAFE_ARGVS + 1];
const char *const safeargvs[NUM_SAFE_ARGVS] = {"-stdvid", "-nolan",  "-nosound", "-nocdaudio",
                                               "-nojoy",  "-nomouse", "-dibonly"};
const char *empty_argv[] = {"", " "};
}  // namespace

const char **com_argv = empty_argv;

// Builds com_cmdline and com_argv from the process arguments. Only the pointers are stored, so the
// argument strings must outlive all use of com_argv.
void COM_InitArgv(int argc, const char **argv) {
    // The joined command line; it never grows past 1023 characters.
    int n = 0;
    for (int j = 0; j < MAX_NUM_ARGVS && j < argc && n < (int)sizeof com_cmdline - 1; j++) {
        for (const char *s = argv[j]; *s && n < (int)sizeof com_cmdline - 1; s++) com_cmdline[n++] = *s;
        if (n < (int)sizeof com_cmdline - 1) com_cmdline[n++] = ' ';
    }
    com_cmdline[n] = 0;

    bool safe = false;
    for (com_argc = 0; com_argc < MAX_NUM_ARGVS && com_argc < argc; com_argc++) {
        largv[com_argc] = argv[com_argc];
        if (!strcmp("-safe", argv[com_argc])) safe = true;
    }
    if (safe)
        for (int i = 0; i < NUM_SAFE_ARGVS; i++) largv[com_argc++] = safeargvs[i];
    // Closes the list with a blank entry that com_argc does not count.
    largv[com_argc] = " ";
    com_argv = largv;

    com_standard = 1;
    com_mpack1 = com_mpack2 = 0;
    // COM_CheckParm searches com_argv, so these tests must follow its assignment above. Both flags
    // may end up set; either one clears com_standard.
    if (COM_CheckParm("-mpack2")) {
        com_mpack2 = 1;
        com_standard = 0;
    }
    if (COM_CheckParm("-mpack1")) {
        com_mpack1 = 1;
        com_standard = 0;
    }
}

// The search starts behind the program name, so 0 can mean "absent". The comparison is exact, case
// included, and null entries are passed over.
int COM_CheckParm(const char *parm) {
    for (int i = 1; i < com_argc; i++)
        if (com_argv[i] && !strcmp(parm, com_argv[i])) return i;
    return 0;
}

// ---------------------------------------------------------------- start-up

namespace {
cvar_t cmdline = {"cmdline", (char *)"0", 0, 1, 0, nullptr, 0, nullptr};
}

// Stands in until the file system provides its listing.
__attribute__((weak)) void COM_Path_f() {}

void COM_Init(const char *) {
    const unsigned char swaptest[2] = {1, 0};
    short probe;
    memcpy(&probe, swaptest, 2);
    // The bytes 1, 0 read as a short give 1 on a little-endian machine and 256 on a big-endian
    // one.
    if (probe == 1) {
        BigShort = ShortSwap;
        LittleShort = ShortNoSwap;
        BigLong = LongSwap;
        LittleLong = LongNoSwap;
        BigFloat = FloatSwap;
        LittleFloat = FloatNoSwap;
    } else {
        BigShort = ShortNoSwap;
        LittleShort = ShortSwap;
        BigLong = LongNoSwap;
        LittleLong = LongSwap;
        BigFloat = FloatNoSwap;
        LittleFloat = FloatSwap;
    }
    Cvar_RegisterVariable(&cmdline);
    Cmd_AddCommand("path", COM_Path_f);
    COM_InitFilesystem();
    // Comes after the registration above, since the variable has to exist before it can be set.
    Cvar_Set("cmdline", com_cmdline);
}

// Formats into one of eight static buffers used in turn, so several results can serve in one
// expression; the ninth call overwrites the first. Text is cut to 1023 characters, and callers
// must not free or keep the pointer.
char *COM_VarArgs(const char *format, ...) {
    static char buffers[8][1024];
    static int next;
    char *out = buffers[next];
    next = (next + 1) & 7;
    va_list ap;
    va_start(ap, format);
    vsnprintf(out, sizeof buffers[0], format, ap);
    va_end(ap);
    return out;
}
