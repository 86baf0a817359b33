// Command buffer and command registry.
#pragma once

typedef void (*xcommand_t)();

enum cmd_source_t { src_client = 0, src_command = 1 };
extern cmd_source_t cmd_source;

void Cbuf_Init();
void Cbuf_AddText(const char *text);
void Cbuf_InsertText(const char *text);
void Cbuf_Execute();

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
