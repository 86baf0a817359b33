// Console variables.
//
// All cvars form one list, the most recently registered or created first. Static records
// are declared by their owners and linked in by Cvar_RegisterVariable; run-time cvars are
// zone records. The value text is always a zone block owned by the cvar.
#include "core/cvar.h"

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/zone.h"
#include "server/server.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps named settings as text with a parsed number beside it, in one linked list that lookups,
// completion, listing and saving all walk. Owners link in their own records with
// Cvar_RegisterVariable, while Cvar_Get, also reached through Cvar_FullSet and Cvar_SetUser,
// creates missing ones. Cvar_Set changes existing variables and carries the side effects, such as
// telling players; the other setters replace the value without them.
cvar_t *cvar_vars;

char *CopyString(const char *in) {
    size_t len = strlen(in);
    auto *out = (char *)Z_Malloc((int)len + 1);
    memcpy(out, in, len + 1);
    return out;
}

// A value that can travel in an info string: none of '\\', '"', ';'.
bool InfoValid(const char *s) { return !strpbrk(s, "\\\";"); }

// Replaces the text and reparses the number, with the C library's atof or the engine's Com_atof as
// the flag asks.
void ReplaceString(cvar_t *var, const char *value, bool c_library_number) {
    std::string text = value;  // value may point into the old text
    if (var->string) Z_Free(var->string);
    var->string = CopyString(text.c_str());
    var->value = c_library_number ? (float)atof(var->string) : Com_atof(var->string);
}

bool BeginsWith(const char *name, const char *partial, size_t len) { return strncmp(name, partial, len) == 0; }

}  // namespace

cvar_t *Cvar_Vars() { return cvar_vars; }

cvar_t *Cvar_FindVar(const char *name) {
    if (!name) return nullptr;
    for (cvar_t *var = cvar_vars; var; var = var->next)
        if (!strcmp(var->name, name)) return var;
    return nullptr;
}

float Cvar_VariableValue(const char *name) {
    cvar_t *var = Cvar_FindVar(name);
    // Parses the text again rather than returning the stored value, which may have come from atof.
    return var ? Com_atof(var->string) : 0;
}

// The result points at the cvar's own text, so it must not be kept across a change of that cvar.
const char *Cvar_VariableString(const char *name) {
    cvar_t *var = Cvar_FindVar(name);
    return var ? var->string : "";
}

void Cvar_RegisterVariable(cvar_t *variable) {
    if (Cvar_FindVar(variable->name)) {
        Con_Printf("Can't register variable %s, allready defined\n", variable->name);
        return;
    }
    // Commands and variables are typed at the same prompt, so a name may not be both.
    if (Cmd_Exists(variable->name)) {
        Con_Printf("Cvar_RegisterVariable: %s is a command\n", variable->name);
        return;
    }
    // The initial text may be a literal in the owner's record; replacing it with a zone copy lets
    // later changes pass it to Z_Free.
    variable->string = CopyString(variable->string ? variable->string : "");
    variable->value = Com_atof(variable->string);
    variable->next = cvar_vars;
    cvar_vars = variable;
}

void Cvar_Set(const char *name, const char *value) {
    if (!value) value = "";
    cvar_t *var = Cvar_FindVar(name);
    if (!var) {
        Con_Printf("Cvar_Set: variable %s not found\n", name);
        return;
    }
    // An unchanged value ends here, so it is not announced again.
    if (var->string && !strcmp(var->string, value)) return;

    size_t len = strlen(value);
    if (!var->string || strlen(var->string) != len) {
        // The new value may point into the text that is about to be freed, so it is copied first.
        std::string text = value;
        if (var->string) Z_Free(var->string);
        var->string = (char *)Z_Malloc((int)len + 1);
        memcpy(var->string, text.c_str(), len + 1);
    } else {
        // Text of equal length reuses the block; memmove allows for a value that overlaps it.
        memmove(var->string, value, len + 1);
    }
    var->value = Com_atof(var->string);

    if (var->server && sv.active)
        Host_BroadcastPrintf("\"%s\" changed to \"%s\"\n", var->name, var->string);

    // The two modes exclude each other. The nested call sets a value of 0, so it does not come
    // back to clear this one.
    if (!strcmp(var->name, "deathmatch") && var->value != 0) Cvar_Set("coop", "0");
    if (!strcmp(var->name, "coop") && var->value != 0) Cvar_Set("deathmatch", "0");
}

void Cvar_SetValue(const char *name, float value) {
    char text[64];
    // Writes six decimals, so 0.5 is stored as "0.500000". The largest float needs fewer than 50
    // characters and fits.
    snprintf(text, sizeof text, "%f", value);
    Cvar_Set(name, text);
}

// Returns 0 when the first word is no variable, so the caller can tell that the line was not
// handled. With an argument it takes just the first one as the new value.
int Cvar_Command() {
    cvar_t *var = Cvar_FindVar(Cmd_Argv(0));
    if (!var) return 0;
    if (Cmd_Argc() == 1) {
        Con_Printf("\"%s\" is \"%s\"\n", var->name, var->string);
        return 1;
    }
    Cvar_Set(var->name, Cmd_Argv(1));
    return 1;
}

void Cvar_WriteVariables(FILE *f) {
    for (cvar_t *var = cvar_vars; var; var = var->next) {
        if (var->archive) fprintf(f, "%s \"%s\"\n", var->name, var->string);
        if (var->user_created) fprintf(f, "set %s \"%s\"\n", var->name, var->string);
    }
}

// Adds marks and never takes one away: a flag missing from the argument leaves its field as it
// was.
void Cvar_SetFlags(cvar_t *var, int flags) {
    if (flags & CVAR_SERVER) var->server = 1;
    if (flags & CVAR_ARCHIVE) var->archive = 1;
    if (flags & CVAR_USER_CREATED) var->user_created = 1;
    var->link = nullptr;
}

// An existing variable keeps its value and just gains flags; `value` matters when a new one has to
// be created.
cvar_t *Cvar_Get(const char *name, const char *value, int flags) {
    cvar_t *var = Cvar_FindVar(name);
    if (var) {
        Cvar_SetFlags(var, flags & ~CVAR_USER_CREATED);
        return var;
    }
    // A null value makes this a plain lookup that creates nothing.
    if (!value) return nullptr;
    if ((flags & (CVAR_INFO | CVAR_SERVER)) && !InfoValid(value)) {
        Con_Printf("invalid info cvar value\n");
        return nullptr;
    }
    var = (cvar_t *)Z_Malloc(sizeof(cvar_t));
    // Copied so that the record does not depend on the caller's buffer, which may be reused.
    var->name = CopyString(name);
    var->string = CopyString(value);
    var->value = (float)atof(var->string);
    var->next = cvar_vars;
    cvar_vars = var;
    Cvar_SetFlags(var, flags);
    return var;
}

cvar_t *Cvar_FullSet(const char *name, const char *value, int flags) {
    cvar_t *var = Cvar_FindVar(name);
    if (!var) return Cvar_Get(name, value, flags);
    Cvar_SetFlags(var, flags);
    // Unlike Cvar_Set, this neither announces the change nor applies the coop and deathmatch rule.
    ReplaceString(var, value, true);
    return var;
}

// An existing variable is not marked as user created. A refused value leaves it unchanged, and it
// is still returned, so a non-null result does not prove that the value was taken.
cvar_t *Cvar_SetUser(const char *name, const char *value) {
    cvar_t *var = Cvar_FindVar(name);
    if (!var) return Cvar_Get(name, value, CVAR_USER_CREATED);
    if ((var->server || var->archive) && !InfoValid(value)) {
        Con_Printf("invalid info cvar value\n");
        return var;
    }
    if (strcmp(var->string, value) != 0) ReplaceString(var, value, true);
    return var;
}

// The first match in list order is the newest variable, not the first by alphabet. Empty text
// completes to nothing.
const char *Cvar_CompleteVariable(const char *partial) {
    size_t len = strlen(partial);
    if (!len) return nullptr;
    for (cvar_t *var = cvar_vars; var; var = var->next)
        if (BeginsWith(var->name, partial, len)) return var->name;
    return nullptr;
}

int Cvar_CountCompletions(const char *partial) {
    size_t len = strlen(partial);
    if (!len) return 0;
    int count = 0;
    for (cvar_t *var = cvar_vars; var; var = var->next)
        if (BeginsWith(var->name, partial, len)) count++;
    return count;
}

// Unlike the two functions above, empty text is not refused: comparing zero characters matches
// every variable.
void Cvar_ListCompletions(const char *partial) {
    size_t len = strlen(partial);
    std::vector<const char *> names;
    for (cvar_t *var = cvar_vars; var; var = var->next)
        if (BeginsWith(var->name, partial, len)) names.push_back(var->name);
    Cmd_PrintCompletionList(names.data(), (int)names.size());
}

void Cvar_CvarList_f() {
    int count = 0;
    for (cvar_t *var = cvar_vars; var; var = var->next, count++)
        Con_Printf("%s%s%s %s \"%s\"\n", var->archive ? "*" : " ", var->server ? "S" : " ",
                   var->user_created ? "U" : " ", var->name, var->string);
    Con_Printf("%i cvars\n", count);
}
