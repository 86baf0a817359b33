// Command buffer and command registry.
//
// All console text (typed, bound to keys, from scripts, from the server) goes through the
// 32 KB command buffer; Cbuf_Execute cuts it into lines at ';' and newlines outside quotes
// and Cmd_ExecuteString dispatches each to a command, an alias or a cvar.
#pragma once

typedef void (*xcommand_t)();

enum cmd_source_t { src_client = 0, src_command = 1 };
extern cmd_source_t cmd_source;

#define CMD_BUFFER_SIZE 32768
#define MAX_ARGS 80
#define MAX_ALIAS_NAME 32
// Alias and script expansions allowed within one Cbuf_Execute before the buffer is cleared
// (an alias that expands to itself would otherwise never let the frame end).
#define MAX_EXPANSIONS_PER_EXECUTE 16384

void Cbuf_Init();
void Cbuf_AddText(const char *text);
void Cbuf_InsertText(const char *text);
void Cbuf_Execute();
int Cbuf_PendingSize();  // bytes waiting in the buffer

void Cmd_Init();
void Cmd_AddCommand(const char *name, xcommand_t function);
int Cmd_Exists(const char *name);
int Cmd_Argc();
const char *Cmd_Argv(int i);
const char *Cmd_Args();
int Cmd_CheckParm(const char *text);
void Cmd_TokenizeString(const char *text);
void Cmd_ExecuteString(const char *text, cmd_source_t source);
void Cmd_ForwardToServer();
// Appends the current command as a string command (byte 4, then one terminated text: the
// command name and a blank unless it is "cmd", then its arguments text or a newline).
struct sizebuf_t;
void Cmd_WriteForward(sizebuf_t *message);

// Completion for the console line editor.
const char *Cmd_CompleteCommand(const char *partial);
int Cmd_CountCompletions(const char *partial);
void Cmd_ListCompletions(const char *partial);
const char *Cmd_CompleteAlias(const char *partial);
int Cmd_CountAliasCompletions(const char *partial);
void Cmd_ListAliasCompletions(const char *partial);

// The column layout of the completion listings: names padded into 20-column cells on
// lines of `width` characters; writes at most outsize - 1 characters and a terminator.
void Cmd_FormatCompletions(const char *const *names, int count, int width, char *out, int outsize);
// Prints names in that layout for the current video width, followed by an empty line.
void Cmd_PrintCompletionList(const char *const *names, int count);

// The text of an alias, or null when there is none of exactly that name.
const char *Cmd_AliasValue(const char *name);
