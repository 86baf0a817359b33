// Console variables: named settings with a text value and the same value as a float.
#pragma once
#include <cstdio>

struct cvar_t {
    const char *name;
    char *string;      // current text (zone copy after registration)
    int archive;       // written to config.cfg
    int server;        // changes are announced to the players
    int user_created;  // made at run time; written to config.cfg as a "set" line
    cvar_t *link;
    float value;
    cvar_t *next;
};

// Flag bits of Cvar_Get, Cvar_FullSet and Cvar_SetFlags.
#define CVAR_ARCHIVE 1
#define CVAR_INFO 2  // only subjects the value to the info check
#define CVAR_SERVER 4
#define CVAR_USER_CREATED 16

void Cvar_RegisterVariable(cvar_t *variable);
cvar_t *Cvar_FindVar(const char *name);
cvar_t *Cvar_Vars();  // head of the list, most recently registered first
float Cvar_VariableValue(const char *name);
const char *Cvar_VariableString(const char *name);
void Cvar_Set(const char *name, const char *value);
void Cvar_SetValue(const char *name, float value);
int Cvar_Command();
void Cvar_WriteVariables(FILE *f);

void Cvar_SetFlags(cvar_t *var, int flags);
cvar_t *Cvar_Get(const char *name, const char *value, int flags);
cvar_t *Cvar_FullSet(const char *name, const char *value, int flags);
cvar_t *Cvar_SetUser(const char *name, const char *value);

// Completion for the console line editor.
const char *Cvar_CompleteVariable(const char *partial);
int Cvar_CountCompletions(const char *partial);
void Cvar_ListCompletions(const char *partial);

void Cvar_CvarList_f();  // the cvarlist command
