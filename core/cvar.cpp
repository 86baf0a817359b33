// Placeholder console variables; the cvar module's own issue replaces this file whole.
#include "core/cvar.h"
#include "core/cmd.h"
#include <cstdlib>
#include <cstring>

namespace { cvar_t *cvar_vars = nullptr; }

void Cvar_RegisterVariable(cvar_t *v) {
    if (Cvar_FindVar(v->name)) return;
    v->string = strdup(v->string ? v->string : "");
    v->value = (float)atof(v->string);
    v->next = cvar_vars;
    cvar_vars = v;
}
cvar_t *Cvar_FindVar(const char *name) {
    for (cvar_t *v = cvar_vars; v; v = v->next) if (!strcmp(v->name, name)) return v;
    return nullptr;
}
float Cvar_VariableValue(const char *name) { cvar_t *v = Cvar_FindVar(name); return v ? v->value : 0; }
const char *Cvar_VariableString(const char *name) { cvar_t *v = Cvar_FindVar(name); return v ? v->string : ""; }
void Cvar_Set(const char *name, const char *value) {
    cvar_t *v = Cvar_FindVar(name);
    if (!v) return;
    free(v->string);
    v->string = strdup(value);
    v->value = (float)atof(v->string);
}
void Cvar_SetValue(const char *name, float value) {
    char text[64];
    snprintf(text, sizeof text, "%f", value);
    Cvar_Set(name, text);
}
int Cvar_Command() {
    cvar_t *v = Cvar_FindVar(Cmd_Argv(0));
    if (!v) return 0;
    if (Cmd_Argc() > 1) Cvar_Set(v->name, Cmd_Argv(1));
    return 1;
}
void Cvar_WriteVariables(FILE *) {}
