// Command buffer and command registry.
#include "core/cmd.h"

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/msg.h"
#include "core/sys.h"
#include "core/zone.h"
#include "client/client.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Queues console text and runs it line by line. Cbuf_AddText appends and Cbuf_InsertText prepends;
// Cbuf_Execute takes one line at a time out of the buffer and hands it to Cmd_ExecuteString, which
// splits it into arguments and tries commands, then aliases, then cvars. Aliases and scripts do
// not run directly: their text goes back to the front of the buffer, ahead of what is pending. The
// current arguments are shared state that the next tokenizing replaces, so a handler must read
// them before it runs another command string. Cbuf_Init must come before any text is queued.
cmd_source_t cmd_source = src_command;

namespace {

struct command_t {
    command_t *next;
    // Only the pointer is kept, so the text must live as long as the registry does.
    const char *name;  // the registrar's text
    xcommand_t function;  // null: forwarded to the server
};

struct alias_t {
    alias_t *next;
    char name[MAX_ALIAS_NAME];
    char *value;  // zone text ending in a newline
};

// The pending text is cmd_text.data[cmd_text_start, cmd_text.cursize): executed lines
// are consumed from the front by moving the start, and an insertion that fits in front
// of the start goes there without moving the rest.
sizebuf_t cmd_text;
int cmd_text_start;
int cmd_wait;
int cmd_expansions;  // alias and script expansions in the current Cbuf_Execute
// Nesting level of Cbuf_Execute; only the outermost call resets cmd_expansions.
int cmd_execute_depth;

command_t *cmd_functions;
alias_t *cmd_alias;

int cmd_argc;
// Zone copies owned by the tokenizer, freed when the next string is tokenized.
char *cmd_argv[MAX_ARGS];
// Points into the tokenized text itself, not into a copy, so it is valid only as long as that text
// is.
const char *cmd_args;

int Pending() { return cmd_text.cursize - cmd_text_start; }

// Moves the pending text to the start of the buffer, so that the consumed space in front becomes
// free space at the end. Pointers into the buffer are stale afterwards.
void Compact() {
    if (!cmd_text_start) return;
    memmove(cmd_text.data, cmd_text.data + cmd_text_start, (size_t)Pending());
    cmd_text.cursize -= cmd_text_start;
    cmd_text_start = 0;
}

void Clear() {
    SZ_Clear(&cmd_text);
    cmd_text_start = 0;
}

char *CopyString(const char *in) {
    size_t len = strlen(in);
    auto *out = (char *)Z_Malloc((int)len + 1);
    memcpy(out, in, len + 1);
    return out;
}

// Counts one expansion; past the limit the buffer is cleared and false returned.
bool CountExpansion(const char *what) {
    // The count that equals the limit still passes: expansion 16384 runs and number 16385 clears
    // the buffer.
    if (++cmd_expansions <= MAX_EXPANSIONS_PER_EXECUTE) return true;
    Con_Printf("%s: more than %d alias or script expansions in one frame, command buffer cleared\n", what,
               MAX_EXPANSIONS_PER_EXECUTE);
    Clear();
    return false;
}

bool BeginsWith(const char *name, const char *partial, size_t len) { return strncmp(name, partial, len) == 0; }

int CompletionWidth() { return Con_VideoWidth() / 8 - 3; }

// Only raises a flag. Cbuf_Execute tests it after the line has run, so in "a;wait;b" the b stays
// in the buffer until the next Cbuf_Execute.
void Cmd_Wait_f() { cmd_wait = 1; }

void Cmd_Echo_f() {
    for (int i = 1; i < Cmd_Argc(); i++) Con_Printf("%s ", Cmd_Argv(i));
    Con_Printf("\n");
}

void Cmd_Alias_f() {
    if (Cmd_Argc() == 1) {
        Con_Printf("Current alias commands:\n");
        for (alias_t *a = cmd_alias; a; a = a->next) Con_Printf("%s : %s\n", a->name, a->value);
        return;
    }
    const char *name = Cmd_Argv(1);
    if (strlen(name) >= MAX_ALIAS_NAME) {
        Con_Printf("Alias name is too long\n");
        return;
    }
    alias_t *a;
    // The name must match exactly here, although Cmd_ExecuteString ignores case when it looks an
    // alias up.
    for (a = cmd_alias; a; a = a->next)
        if (!strcmp(name, a->name)) break;
    // An existing alias keeps its record and place in the list and only its text is replaced; a
    // new one goes to the head.
    if (a) {
        Z_Free(a->value);
    } else {
        a = (alias_t *)Z_Malloc(sizeof(alias_t));
        a->next = cmd_alias;
        cmd_alias = a;
    }
    strcpy(a->name, name);

    // Every argument from the third on, each followed by a blank, then a newline; the
    // whole text fits in 1024 characters.
    std::string value;
    for (int i = 2; i < Cmd_Argc(); i++) {
        value += Cmd_Argv(i);
        value += ' ';
    }
    // 1022 characters plus the newline and the terminator make 1024. The newline is added after
    // the cut so that it is never lost: it separates the alias text from whatever is pending
    // behind it.
    if (value.size() > 1022) value.resize(1022);
    value += '\n';
    a->value = CopyString(value.c_str());
}

void FreeAlias(alias_t *a) {
    Z_Free(a->value);
    Z_Free(a);
}

void Cmd_Unalias_f() {
    if (Cmd_Argc() != 2) {
        Con_Printf("unalias <name> : delete alias\n");
        return;
    }
    // Walks the links rather than the records, so that removing the head needs no special case. A
    // name that is not found is passed over silently.
    for (alias_t **link = &cmd_alias; *link; link = &(*link)->next) {
        if (strcmp((*link)->name, Cmd_Argv(1)) != 0) continue;
        alias_t *a = *link;
        *link = a->next;
        FreeAlias(a);
        return;
    }
}

void Cmd_UnaliasAll_f() {
    while (cmd_alias) {
        alias_t *a = cmd_alias;
        // The head moves on before the record is freed, because next is read from that record.
        cmd_alias = a->next;
        FreeAlias(a);
    }
}

void Cmd_Exec_f() {
    if (Cmd_Argc() != 2) {
        Con_Printf("exec <filename> : execute a script file\n");
        Con_Printf("%d ,exec <%s>\n", Cmd_Argc(), Cmd_Argv(1));
        return;
    }
    // The script needs hunk memory only until Cbuf_InsertText has copied it into the command
    // buffer; the mark then releases it, also when the expansion limit kept it from being
    // inserted.
    int mark = Hunk_LowMark();
    char *f = (char *)COM_LoadHunkFile(Cmd_Argv(1));
    if (!f) {
        Con_Printf("couldn't exec %s\n", Cmd_Argv(1));
        return;
    }
    if (CountExpansion("exec")) Cbuf_InsertText(f);
    Hunk_FreeToLowMark(mark);
}

// Runs a menu script: first the plain name with ".menu.txt" added, then the same name under
// com_gamedir. menu_mode is set before the script's text is queued, so its commands already see
// the value 1.
void Cmd_Menu_f() {
    std::string name = Cmd_Argv(1);
    std::string path = name + ".menu.txt";
    int mark = Hunk_LowMark();
    char *f = (char *)COM_LoadHunkFile(path.c_str());
    if (!f) {
        path = std::string(com_gamedir) + "/" + name + ".menu.txt";
        f = (char *)COM_LoadHunkFile(path.c_str());
    }
    if (!f) {
        Con_DPrintf("couldn't exec %s\n", path.c_str());
        return;
    }
    Cvar_Set("menu_mode", "1");
    if (CountExpansion("menu")) Cbuf_InsertText(f);
    Hunk_FreeToLowMark(mark);
}

// Turns the '+' parts of the command line into console lines. "+map e1m1 -nosound +skill 2"
// becomes "map e1m1 " and "skill 2", each ending in a newline, inserted in that order ahead of the
// pending text.
void Cmd_StuffCmds_f() {
    if (Cmd_Argc() != 1) {
        Con_Printf("stuffcmds : execute command line parameters\n");
        return;
    }
    std::string text;
    for (int i = 1; i < com_argc; i++) {
        if (!com_argv[i]) continue;
        text += com_argv[i];
        if (i != com_argc - 1) text += ' ';
    }
    // Each '+' starts a command that runs to the next '+' or '-' or the end.
    std::string build;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '+') continue;
        size_t j = i + 1;
        while (j < text.size() && text[j] != '+' && text[j] != '-') j++;
        build += text.substr(i + 1, j - i - 1);
        build += '\n';
        // The loop's own increment then lands on the character that ended the command, so a '+'
        // there starts the next one.
        i = j - 1;
    }
    if (!build.empty()) Cbuf_InsertText(build.c_str());
}

void Cmd_List_f() {
    const char *partial = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
    size_t len = partial ? strlen(partial) : 0;
    // Updates are held while the list prints and put back to their saved state at the end, so each
    // path out of the loop must reach the restore.
    int saved = Con_HoldScreenUpdates();
    int count = 0;
    for (command_t *cmd = cmd_functions; cmd; cmd = cmd->next) {
        if (partial && !BeginsWith(cmd->name, partial, len)) continue;
        Con_Printf("   %s\n", cmd->name);
        count++;
    }
    Con_Printf("%i commands", count);
    if (partial) Con_Printf(" beginning with \"%s\"", partial);
    Con_Printf("\n");
    Con_RestoreScreenUpdates(saved);
}

}  // namespace

void Cbuf_Init() {
    cmd_text = sizebuf_t{};
    cmd_text_start = 0;
    SZ_Alloc(&cmd_text, CMD_BUFFER_SIZE);
}

int Cbuf_PendingSize() { return Pending(); }

void Cbuf_AddText(const char *text) {
    if (!text) return;
    int l = (int)strlen(text);
    // Text that does not fit is dropped whole, never cut. The test uses the pending size, since
    // the consumed front can be reclaimed.
    if (Pending() + l >= cmd_text.maxsize) {
        Con_Printf("Cbuf_AddText: overflow\n");
        return;
    }
    // Compacts only when the tail is too short. With start 30000 and cursize 32000 in a 32768-byte
    // buffer, adding 1000 would reach 33000, so the 2000 pending bytes move to the front first.
    if (cmd_text.cursize + l > cmd_text.maxsize) Compact();
    SZ_Write(&cmd_text, text, l);
}

void Cbuf_InsertText(const char *text) {
    // Text from a server or a script must not end the process: an insertion that does not
    // fit is dropped and the pending text kept.
    if (!text) return;
    int l = (int)strlen(text);
    if (Pending() + l >= cmd_text.maxsize) {
        Con_Printf("Cbuf_InsertText: overflow\n");
        return;
    }
    // The consumed space in front is big enough: with start 100 and 30 new bytes, the text goes to
    // 70..99 and start becomes 70.
    if (cmd_text_start >= l) {
        cmd_text_start -= l;
        memcpy(cmd_text.data + cmd_text_start, text, (size_t)l);
        return;
    }
    Compact();
    // Taken before SZ_GetSpace reserves l more bytes, since only the old text has to move up.
    int pending = cmd_text.cursize;
    SZ_GetSpace(&cmd_text, l);
    // Source and destination can overlap, which memmove allows and memcpy does not.
    memmove(cmd_text.data + l, cmd_text.data, (size_t)pending);
    memcpy(cmd_text.data, text, (size_t)l);
}

void Cbuf_Execute() {
    // A host error leaves through here as an exception; the depth must still come down.
    struct Depth {
        Depth() {
            // A nested Cbuf_Execute keeps the running count, so nesting cannot be used to get past
            // the expansion limit.
            if (cmd_execute_depth++ == 0) cmd_expansions = 0;
        }
        ~Depth() { cmd_execute_depth--; }
    } depth;
    char line[1024];
    while (Pending()) {
        char *text = (char *)cmd_text.data + cmd_text_start;
        const int size = Pending();
        // The first kind of quote met in a line is the only one counted from then on, so the
        // apostrophe in "don't" inside double quotes opens nothing. An odd count means the quote
        // is open.
        int dq = 0, sq = 0;
        int i;
        for (i = 0; i < size; i++) {
            char c = text[i];
            if (c == '"' && sq == 0) dq++;
            if (c == '\'' && dq == 0) sq++;
            bool quoted = (dq & 1) || (sq & 1);
            if (!quoted && c == ';') break;
            if (c == '\n') {
                if (!quoted) break;
                text[i] = ' ';  // a newline inside quotes continues the line
            }
        }
        // A line longer than 1023 characters is cut to fit; its remainder is dropped, because the
        // start still moves past the whole line.
        int len = i < (int)sizeof line - 1 ? i : (int)sizeof line - 1;
        memcpy(line, text, (size_t)len);
        line[len] = 0;

        // The line and its separator leave the buffer.
        cmd_text_start += i < size ? i + 1 : size;
        // This must happen before the line runs: the command may insert text at the front, which
        // has to land ahead of the next line, not ahead of the one being executed. An emptied
        // buffer starts again at offset 0.
        if (cmd_text_start >= cmd_text.cursize) Clear();

        Cmd_ExecuteString(line, src_command);

        if (cmd_wait) {
            cmd_wait = 0;
            break;
        }
    }
}

void Cmd_Init() {
    Cmd_AddCommand("cmdlist", Cmd_List_f);
    Cmd_AddCommand("unalias", Cmd_Unalias_f);
    Cmd_AddCommand("unaliasall", Cmd_UnaliasAll_f);
    Cmd_AddCommand("stuffcmds", Cmd_StuffCmds_f);
    Cmd_AddCommand("exec", Cmd_Exec_f);
    Cmd_AddCommand("menu", Cmd_Menu_f);
    Cmd_AddCommand("echo", Cmd_Echo_f);
    Cmd_AddCommand("alias", Cmd_Alias_f);
    Cmd_AddCommand("cmd", Cmd_ForwardToServer);
    Cmd_AddCommand("wait", Cmd_Wait_f);
}

// Registers a command at the head of the list, so listings and completions show the newest first.
// A name already taken by a command, or by a cvar with a nonempty value, is refused with a
// message; a call after start-up is fatal.
void Cmd_AddCommand(const char *name, xcommand_t function) {
    if (host_initialized) Sys_Error("Cmd_AddCommand after host_initialized");
    if (Cvar_VariableString(name)[0]) {
        Con_Printf("Cmd_AddCommand: %s already defined as a var\n", name);
        return;
    }
    for (command_t *cmd = cmd_functions; cmd; cmd = cmd->next) {
        if (!strcmp(name, cmd->name)) {
            Con_Printf("Cmd_AddCommand: %s already defined\n", name);
            return;
        }
    }
    // Commands live for the whole process.
    auto *cmd = new command_t{cmd_functions, name, function};
    cmd_functions = cmd;
}

int Cmd_Exists(const char *name) {
    for (command_t *cmd = cmd_functions; cmd; cmd = cmd->next)
        if (!strcmp(name, cmd->name)) return 1;
    return 0;
}

int Cmd_Argc() { return cmd_argc; }

// An index out of range gives an empty string, never null, so handlers can read an argument
// without checking Cmd_Argc first.
const char *Cmd_Argv(int i) { return (i >= 0 && i < cmd_argc) ? cmd_argv[i] : ""; }

const char *Cmd_Args() { return cmd_args ? cmd_args : ""; }

// The search starts behind the command name, which leaves 0 free to mean "not found". Case is
// ignored.
int Cmd_CheckParm(const char *text) {
    if (!text) Sys_Error("Cmd_CheckParm: NULL");
    for (int i = 1; i < Cmd_Argc(); i++)
        if (!Com_strcasecmp(text, Cmd_Argv(i))) return i;
    return 0;
}

void Cmd_TokenizeString(const char *text) {
    // A handler may tokenize one of its own arguments (Cmd_ExecuteString (Cmd_Argv (1)));
    // that text is freed below, so it is kept in a copy first.
    static std::string own_argument;
    // Looks for text that points anywhere into an argument, its terminator included.
    // std::less_equal is used because plain comparison of pointers into unrelated blocks has no
    // defined order.
    for (int i = 0; i < cmd_argc; i++) {
        std::less_equal<const char *> le;
        if (le(cmd_argv[i], text) && le(text, cmd_argv[i] + strlen(cmd_argv[i]))) {
            own_argument = text;
            text = own_argument.c_str();
            break;
        }
    }
    for (int i = 0; i < cmd_argc; i++) Z_Free(cmd_argv[i]);
    cmd_argc = 0;
    cmd_args = nullptr;
    enum { none, dquote, squote } quote = none;

    const char *p = text ? text : "";
    for (;;) {
        // Blanks and control characters (and bytes of 128 and up) separate tokens; a
        // newline ends the command unless an apostrophe quote is open.
        while (*p && (signed char)*p < '!' && *p != '\n') p++;
        if (*p == '"') quote = quote == none ? dquote : (quote == dquote ? none : quote);
        if (*p == '\'') quote = quote == none ? squote : (quote == squote ? none : quote);
        if (*p == '\n') {
            if (quote != squote) return;
            p++;
            continue;
        }
        if (!*p) return;
        // One token has been stored, so p is at the second one: the arguments are kept raw, quotes
        // included. For say "hi there" x, Cmd_Args gives "hi there" x with its quotes while
        // Cmd_Argv(1) gives hi there without them.
        if (cmd_argc == 1) cmd_args = p;

        p = COM_Parse(p);
        // Null means that nothing but blanks or a comment was left.
        if (!p) return;
        // Tokens past MAX_ARGS are parsed but not stored; they remain visible in Cmd_Args.
        if (cmd_argc < MAX_ARGS) cmd_argv[cmd_argc++] = CopyString(com_token);
    }
}

// Runs one line now, except that an alias is only queued and runs when Cbuf_Execute reaches it.
// Commands are tried first, so a command hides an alias of the same name. Text without tokens does
// nothing.
void Cmd_ExecuteString(const char *text, cmd_source_t source) {
    cmd_source = source;
    Cmd_TokenizeString(text);
    if (!Cmd_Argc()) return;

    for (command_t *cmd = cmd_functions; cmd; cmd = cmd->next) {
        if (Com_strcasecmp(cmd_argv[0], cmd->name) != 0) continue;
        if (cmd->function)
            cmd->function();
        else
            Cmd_ForwardToServer();
        // The handler may have tokenized another string, so the arguments can no longer be relied
        // on here.
        return;
    }
    for (alias_t *a = cmd_alias; a; a = a->next) {
        if (Com_strcasecmp(cmd_argv[0], a->name) != 0) continue;
        // Going in at the front keeps the order: if a stands for "x", then "a;b" runs x before b.
        if (CountExpansion(a->name)) Cbuf_InsertText(a->value);
        return;
    }
    if (!Cvar_Command()) Con_Printf("Unknown command \"%s\"\n", Cmd_Argv(0));
}

void Cmd_ForwardToServer() {
    if (cls.state != ca_connected) {
        Con_Printf("Can't \"%s\", not connected\n", Cmd_Argv(0));
        return;
    }
    Con_DPrintf("Sending cmd '%s' to server...\n", Cmd_Argv(0));
    // The client's outgoing message (and its demo playback flag, which holds the command
    // back) come with the client module, which sends Cmd_WriteForward's text.
}

void Cmd_WriteForward(sizebuf_t *message) {
    MSG_WriteByte(message, 4);  // string command
    // The "cmd" prefix itself is not sent: "cmd god" goes out as "god", while a bare "god" goes
    // out as "god", a blank and a newline.
    if (Com_strcasecmp(Cmd_Argv(0), "cmd") != 0) {
        SZ_Print(message, Cmd_Argv(0));
        SZ_Print(message, " ");
    }
    if (Cmd_Argc() > 1)
        SZ_Print(message, Cmd_Args());
    else
        SZ_Print(message, "\n");
}

// Returns the first match in list order, which is the most recently registered command, or null
// for an empty or unmatched prefix. Case matters, unlike in execution.
const char *Cmd_CompleteCommand(const char *partial) {
    size_t len = strlen(partial);
    if (!len) return nullptr;
    for (command_t *cmd = cmd_functions; cmd; cmd = cmd->next)
        if (BeginsWith(cmd->name, partial, len)) return cmd->name;
    return nullptr;
}

int Cmd_CountCompletions(const char *partial) {
    size_t len = strlen(partial);
    if (!len) return 0;
    int count = 0;
    for (command_t *cmd = cmd_functions; cmd; cmd = cmd->next)
        if (BeginsWith(cmd->name, partial, len)) count++;
    return count;
}

// Unlike the count and the completion, an empty prefix is not turned away here: it matches and
// lists every command.
void Cmd_ListCompletions(const char *partial) {
    size_t len = strlen(partial);
    std::vector<const char *> names;
    for (command_t *cmd = cmd_functions; cmd; cmd = cmd->next)
        if (BeginsWith(cmd->name, partial, len)) names.push_back(cmd->name);
    Cmd_PrintCompletionList(names.data(), (int)names.size());
}

const char *Cmd_CompleteAlias(const char *partial) {
    size_t len = strlen(partial);
    if (!len) return nullptr;
    for (alias_t *a = cmd_alias; a; a = a->next)
        if (BeginsWith(a->name, partial, len)) return a->name;
    return nullptr;
}

int Cmd_CountAliasCompletions(const char *partial) {
    size_t len = strlen(partial);
    if (!len) return 0;
    int count = 0;
    for (alias_t *a = cmd_alias; a; a = a->next)
        if (BeginsWith(a->name, partial, len)) count++;
    return count;
}

void Cmd_ListAliasCompletions(const char *partial) {
    size_t len = strlen(partial);
    std::vector<const char *> names;
    for (alias_t *a = cmd_alias; a; a = a->next)
        if (BeginsWith(a->name, partial, len)) names.push_back(a->name);
    Cmd_PrintCompletionList(names.data(), (int)names.size());
}

// Writes no newlines; a row ends by being filled up to width. With width 77, three short names
// reach column 60, the 17 columns left are under 24, so 17 blanks follow and the next name starts
// at column 0. Names are cut to 31 characters, and one longer than 20 takes its own length.
void Cmd_FormatCompletions(const char *const *names, int count, int width, char *out, int outsize) {
    std::string text;
    int col = 0;
    for (int i = 0; i < count; i++) {
        std::string item(names[i], strnlen(names[i], 31));
        int namelen = (int)item.size();
        if (col < width && item.size() < 20) item.resize(20, ' ');
        col += namelen > 20 ? namelen : 20;
        text += item;
        if (width - col < 24) {
            while (col < width) {
                text += ' ';
                col++;
            }
        }
        if (col >= width) col = 0;
    }
    if (outsize <= 0) return;
    // Leaves room for the terminator, which the copy below includes.
    if ((int)text.size() > outsize - 1) text.resize((size_t)outsize - 1);
    memcpy(out, text.c_str(), text.size() + 1);
}

void Cmd_PrintCompletionList(const char *const *names, int count) {
    char text[2048];
    // The listing is cut to the 2047 characters that fit in the local buffer.
    Cmd_FormatCompletions(names, count, CompletionWidth(), text, sizeof text);
    Con_Printf("%s\n\n", text);
}

// The pointer is the alias's own text: it goes stale once the alias is redefined or deleted, so
// use it at once or copy it.
const char *Cmd_AliasValue(const char *name) {
    for (alias_t *a = cmd_alias; a; a = a->next)
        if (!strcmp(a->name, name)) return a->value;
    return nullptr;
}
