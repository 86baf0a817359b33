// Common helpers: lists, the engine's string and number functions, byte order,
// file-name helpers, the tokenizer, the command line and formatted text.
#pragma once
#include <cstddef>
#include <cstdint>

// Circular doubly linked list node; an empty list's head points to itself.
struct link_t {
    link_t *prev, *next;
};
void ClearLink(link_t *l);
void RemoveLink(link_t *l);
void InsertLinkBefore(link_t *l, link_t *before);
void InsertLinkAfter(link_t *l, link_t *after);
// The record that embeds a link_t as member m.
#define STRUCT_FROM_LINK(l, t, m) ((t *)((unsigned char *)(l) - offsetof(t, m)))

// Strings and memory (characters compare as signed; comparisons give 0 or -1).
void Com_memset(void *dest, int fill, int count);
void Com_memcpy(void *dest, const void *src, int count);
void Com_strcpy(char *dest, const char *src);
void Com_strncpy(char *dest, const char *src, int count);
void Com_strcat(char *dest, const char *src);
int Com_strlen(const char *s);
char *Com_strrchr(char *s, char c);
const char *Com_strrchr(const char *s, char c);
int Com_strcmp(const char *a, const char *b);
int Com_strncmp(const char *a, const char *b, int n);
int Com_strcasecmp(const char *a, const char *b);
int Com_strncasecmp(const char *a, const char *b, int n);
int Com_atoi(const char *s);
float Com_atof(const char *s);

// Byte order, chosen by COM_Init.
extern short (*BigShort)(short l);
extern short (*LittleShort)(short l);
extern int (*BigLong)(int l);
extern int (*LittleLong)(int l);
extern float (*BigFloat)(float l);
extern float (*LittleFloat)(float l);
short ShortSwap(short l);
short ShortNoSwap(short l);
int LongSwap(int l);
int LongNoSwap(int l);
float FloatSwap(float f);
float FloatNoSwap(float f);

// Paths ('/' separated). Destinations take their size; results are cut to fit.
const char *COM_SkipPath(const char *path);
void COM_StripExtension(const char *in, char *out, size_t outsize);
const char *COM_FileExtension(const char *name);  // at most 7 characters, static buffer
void COM_FileBase(const char *in, char *out, size_t outsize);
void COM_DefaultExtension(char *path, const char *extension, size_t pathsize);

// Tokenizer: the last token read is in com_token.
extern char com_token[1024];
const char *COM_Parse(const char *data);

// Command line.
#define MAX_NUM_ARGVS 50
#define NUM_SAFE_ARGVS 7
extern int com_argc;
extern const char **com_argv;
extern char com_cmdline[1024];
extern int com_standard, com_mpack1, com_mpack2;
void COM_InitArgv(int argc, const char **argv);
int COM_CheckParm(const char *parm);

void COM_Init(const char *basedir);

// Formats into the next of eight 1024-byte buffers.
char *COM_VarArgs(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The file system's "path" listing, registered by COM_Init.
void COM_Path_f();
