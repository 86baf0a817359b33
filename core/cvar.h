// Console variables.
#pragma once
#include <cstdio>

struct cvar_t {
    const char *name;
    char *string;      // current text (zone copy after registration)
    int archive;       // written to config.cfg
    int server;        // changes are announced to the players
    int user_created;  // made with "set"
    cvar_t *link;
    float value;
    cvar_t *next;
};

void Cvar_RegisterVariable(cvar_t *variable);
cvar_t *Cvar_FindVar(const char *name);
float Cvar_VariableValue(const char *name);
const char *Cvar_VariableString(const char *name);
void Cvar_Set(const char *name, const char *value);
void Cvar_SetValue(const char *name, float value);
int Cvar_Command();
void Cvar_WriteVariables(FILE *f);
