// Placeholder command buffer and registry, enough for a host to run "quit";
// the command module's own issue replaces this file whole.
#include "core/cmd.h"
#include "core/cvar.h"
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

cmd_source_t cmd_source = src_command;

namespace {
struct command_t { const char *name; xcommand_t function; };
std::vector<command_t> commands;
std::string buffer;
std::vector<std::string> argv;
std::string args;
}

void Cbuf_Init() { buffer.clear(); }
void Cbuf_AddText(const char *text) { buffer += text; }
void Cbuf_InsertText(const char *text) { buffer = std::string(text) + buffer; }

void Cbuf_Execute() {
    while (!buffer.empty()) {
        size_t i = 0;
        while (i < buffer.size() && buffer[i] != '\n' && buffer[i] != ';') i++;
        std::string line = buffer.substr(0, i);
        buffer.erase(0, i < buffer.size() ? i + 1 : i);
        Cmd_ExecuteString(line.c_str(), src_command);
    }
}

void Cmd_Init() {}
void Cmd_AddCommand(const char *name, xcommand_t function) { commands.push_back({name, function}); }
int Cmd_Exists(const char *name) {
    for (auto &c : commands) if (!strcmp(c.name, name)) return 1;
    return 0;
}
int Cmd_Argc() { return (int)argv.size(); }
const char *Cmd_Argv(int i) { return i >= 0 && i < (int)argv.size() ? argv[i].c_str() : ""; }
const char *Cmd_Args() { return args.c_str(); }
int Cmd_CheckParm(const char *text) {
    for (size_t i = 1; i < argv.size(); i++) if (!strcasecmp(argv[i].c_str(), text)) return (int)i;
    return 0;
}
void Cmd_TokenizeString(const char *text) {
    argv.clear(); args.clear();
    const char *p = text;
    while (*p) {
        while (*p && (unsigned char)*p <= ' ') p++;
        if (!*p) break;
        if (argv.size() == 1) args = p;
        const char *s = p;
        while (*p && (unsigned char)*p > ' ') p++;
        argv.emplace_back(s, p - s);
    }
}
void Cmd_ExecuteString(const char *text, cmd_source_t source) {
    cmd_source = source;
    Cmd_TokenizeString(text);
    if (argv.empty()) return;
    for (auto &c : commands)
        if (!strcasecmp(c.name, argv[0].c_str())) { if (c.function) c.function(); return; }
    Cvar_Command();
}
void Cmd_ForwardToServer() {}
