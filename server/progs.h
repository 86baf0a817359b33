// Game-logic virtual machine: program loader, entity dictionary, executor.
//
// Every global and entity variable is a 4-byte word. Values that refer to engine objects are
// 32-bit numbers, never pointers: a string is an offset into the program's string block, or a
// negative handle of an engine string (PR_GetString is the one way to read either); an entity
// is the byte offset of its edict from edict 0; a field is a word offset into the entity
// variables; a function is an index into the function table; a pointer is the byte position of
// an entity word counted from the start of edict 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/common.h"

struct sizebuf_t;

typedef int32_t string_t;
typedef int32_t func_t;

// ---------------------------------------------------------------------------------------------
// The program file

enum etype_t {
    ev_void = 0,
    ev_string = 1,
    ev_float = 2,
    ev_vector = 3,
    ev_entity = 4,
    ev_field = 5,
    ev_function = 6,
    ev_pointer = 7,
    ev_numtypes
};
#define DEF_SAVEGLOBAL (1 << 15)

// Words of a value of each type.
extern const int pr_type_size[ev_numtypes];

struct progs_header_t {
    int32_t version;
    int32_t crc;  // the header CRC that gates the file
    int32_t ofs_statements, numstatements;
    int32_t ofs_globaldefs, numglobaldefs;
    int32_t ofs_fielddefs, numfielddefs;
    int32_t ofs_functions, numfunctions;
    int32_t ofs_strings, numstrings;
    int32_t ofs_globals, numglobals;
    int32_t entityfields;
};
static_assert(sizeof(progs_header_t) == 60, "program header is 15 words");

struct progs_statement_t {
    uint16_t op;
    int16_t a, b, c;
};
static_assert(sizeof(progs_statement_t) == 8, "statement record");

struct progs_def_t {
    uint16_t type;  // bits 0-14 the type, bit 15 DEF_SAVEGLOBAL
    uint16_t ofs;   // global word, or entity word of a field
    int32_t s_name;
};
static_assert(sizeof(progs_def_t) == 8, "definition record");

#define PR_MAX_PARMS 8
struct progs_function_t {
    int32_t first_statement;  // negative: builtin number
    int32_t parm_start;
    int32_t locals;   // words of parameters and locals
    int32_t profile;  // statements executed
    int32_t s_name;
    int32_t s_file;
    int32_t numparms;
    uint8_t parm_size[PR_MAX_PARMS];
};
static_assert(sizeof(progs_function_t) == 36, "function record");

// Header CRC values the engine accepts.
#define PROGHEADER_CRC_STANDARD 5927
#define PROGHEADER_CRC_ENHANCED 65093

enum {
    OP_DONE, OP_MUL_F, OP_MUL_V, OP_MUL_FV, OP_MUL_VF, OP_DIV, OP_ADD_F, OP_ADD_V, OP_SUB_F,
    OP_SUB_V, OP_EQ_F, OP_EQ_V, OP_EQ_S, OP_EQ_E, OP_EQ_FNC, OP_NE_F, OP_NE_V, OP_NE_S, OP_NE_E,
    OP_NE_FNC, OP_LE, OP_GE, OP_LT, OP_GT, OP_INDIRECT_F, OP_INDIRECT_V, OP_INDIRECT_S,
    OP_INDIRECT_ENT, OP_INDIRECT_FLD, OP_INDIRECT_FNC, OP_ADDRESS, OP_STORE_F, OP_STORE_V,
    OP_STORE_S, OP_STORE_ENT, OP_STORE_FLD, OP_STORE_FNC, OP_STOREP_F, OP_STOREP_V, OP_STOREP_S,
    OP_STOREP_ENT, OP_STOREP_FLD, OP_STOREP_FNC, OP_RETURN, OP_NOT_F, OP_NOT_V, OP_NOT_S,
    OP_NOT_ENT, OP_NOT_FNC, OP_IF, OP_IFNOT, OP_CALL0, OP_CALL1, OP_CALL2, OP_CALL3, OP_CALL4,
    OP_CALL5, OP_CALL6, OP_CALL7, OP_CALL8, OP_STATE, OP_GOTO, OP_AND, OP_OR, OP_BITAND,
    OP_BITOR,
    OP_NUMOPS
};
static_assert(OP_BITOR == 65, "opcode numbering");

// ---------------------------------------------------------------------------------------------
// Fixed global words

// Calling convention: return value in words 1-3, argument n in words 4 + 3n.
#define OFS_NULL 0
#define OFS_RETURN 1
#define OFS_PARM0 4
#define OFS_PARM(n) (OFS_PARM0 + 3 * (n))
#define RESERVED_OFS 28

struct progs_globals_t {
    int32_t calling_convention[RESERVED_OFS];
    int32_t self;
    int32_t other;
    int32_t world;
    float time;
    float frametime;
    float retouch_all;
    string_t map_name;
    float deathmatch;
    float coop;
    int32_t word37;
    float server_flags;
    float secrets_total;
    float monsters_total;
    float secrets_found;
    float monsters_killed;
    float spawn_parm1, spawn_parm2, spawn_parm3, spawn_parm4, spawn_parm5, spawn_parm6,
        spawn_parm7, spawn_parm8, spawn_parm9, spawn_parm10, spawn_parm11, spawn_parm12,
        spawn_parm13, spawn_parm14, spawn_parm15, spawn_parm16;
    float dir_forward[3];
    float dir_up[3];
    float dir_right[3];
    float trace_all_solid;
    float trace_start_solid;
    float trace_fraction;
    float trace_end[3];
    float trace_normal[3];
    float trace_dist;
    int32_t trace_entity;
    float trace_in_open;
    float trace_in_water;
    int32_t msg_target;
    int32_t word82;
    func_t entry_start_frame;
    func_t entry_pre_think;
    func_t entry_post_think;
    func_t entry_client_kill;
    func_t entry_client_connect;
    func_t entry_put_in_server;
    func_t entry_client_disconnect;
    func_t entry_new_parms;
    func_t entry_change_parms;
};
#define PR_GLOBAL_WORD(name) (int)(offsetof(progs_globals_t, name) / 4)
static_assert(PR_GLOBAL_WORD(self) == 28, "self");
static_assert(PR_GLOBAL_WORD(other) == 29, "other");
static_assert(PR_GLOBAL_WORD(world) == 30, "world");
static_assert(PR_GLOBAL_WORD(time) == 31, "time");
static_assert(PR_GLOBAL_WORD(map_name) == 34, "map_name");
static_assert(PR_GLOBAL_WORD(coop) == 36, "coop");
static_assert(PR_GLOBAL_WORD(server_flags) == 38, "server_flags");
static_assert(PR_GLOBAL_WORD(monsters_killed) == 42, "monsters_killed");
static_assert(PR_GLOBAL_WORD(spawn_parm1) == 43, "spawn_parm1");
static_assert(PR_GLOBAL_WORD(spawn_parm16) == 58, "spawn_parm16");
static_assert(PR_GLOBAL_WORD(dir_forward) == 59, "dir_forward");
static_assert(PR_GLOBAL_WORD(dir_up) == 62, "dir_up");
static_assert(PR_GLOBAL_WORD(dir_right) == 65, "dir_right");
static_assert(PR_GLOBAL_WORD(trace_all_solid) == 68, "trace_all_solid");
static_assert(PR_GLOBAL_WORD(trace_end) == 71, "trace_end");
static_assert(PR_GLOBAL_WORD(trace_normal) == 74, "trace_normal");
static_assert(PR_GLOBAL_WORD(trace_dist) == 77, "trace_dist");
static_assert(PR_GLOBAL_WORD(trace_entity) == 78, "trace_entity");
static_assert(PR_GLOBAL_WORD(trace_in_water) == 80, "trace_in_water");
static_assert(PR_GLOBAL_WORD(msg_target) == 81, "msg_target");
static_assert(PR_GLOBAL_WORD(entry_start_frame) == 83, "entry_start_frame");
static_assert(PR_GLOBAL_WORD(entry_put_in_server) == 88, "entry_put_in_server");
static_assert(PR_GLOBAL_WORD(entry_change_parms) == 91, "entry_change_parms");
// The engine's globals end here; a program with fewer global words is padded with zeroed words.
#define PR_ENGINE_GLOBALS ((int)(sizeof(progs_globals_t) / 4))
static_assert(PR_ENGINE_GLOBALS == 92, "fixed global words");

// ---------------------------------------------------------------------------------------------
// Fixed entity words

struct entity_vars_t {
    float model_index;
    float abs_min[3];
    float abs_max[3];
    float local_time;
    float move_type;
    float solid;
    float origin[3];
    float last_good_origin[3];
    float velocity[3];
    float angles[3];
    float angular_velocity[3];
    float punch_angle[3];
    string_t classname;
    string_t model;
    float frame;
    float skin;
    float effects;
    float mins[3];
    float maxs[3];
    float size[3];
    func_t touch;
    int32_t word43;
    func_t think;
    func_t blocked;
    float next_think;
    int32_t ground_entity;
    float health;
    float frags;
    float weapon;
    string_t weapon_model;
    float weapon_frame;
    float current_ammo;
    float ammo_1, ammo_2, ammo_3, ammo_4;
    float items;
    float take_damage;
    int32_t chain;
    int32_t word61;
    float view_offset[3];
    float button_attack;
    int32_t word66;
    float button_jump;
    float impulse;
    float fix_angle;
    float view_angle[3];
    float ideal_pitch;
    string_t net_name;
    int32_t enemy;
    float flags;
    float colormap;
    float team;
    int32_t word79;
    float teleport_time;
    int32_t word81;
    float armor_value;
    float water_level;
    float water_type;
    float ideal_yaw;
    float yaw_speed;
    int32_t aim_entity;
    int32_t goal_entity;
    float spawn_flags;
    int32_t word90, word91;
    float damage_taken;
    float damage_saved;
    int32_t damage_inflictor;
    int32_t owner;
    float move_dir[3];
    string_t message;
    int32_t word100_109[10];
    float vanish;
    float pull_strength;
};
#define PR_FIELD_WORD(name) (int)(offsetof(entity_vars_t, name) / 4)
static_assert(PR_FIELD_WORD(abs_min) == 1, "abs_min");
static_assert(PR_FIELD_WORD(local_time) == 7, "local_time");
static_assert(PR_FIELD_WORD(solid) == 9, "solid");
static_assert(PR_FIELD_WORD(origin) == 10, "origin");
static_assert(PR_FIELD_WORD(velocity) == 16, "velocity");
static_assert(PR_FIELD_WORD(angles) == 19, "angles");
static_assert(PR_FIELD_WORD(punch_angle) == 25, "punch_angle");
static_assert(PR_FIELD_WORD(classname) == 28, "classname");
static_assert(PR_FIELD_WORD(effects) == 32, "effects");
static_assert(PR_FIELD_WORD(mins) == 33, "mins");
static_assert(PR_FIELD_WORD(size) == 39, "size");
static_assert(PR_FIELD_WORD(touch) == 42, "touch");
static_assert(PR_FIELD_WORD(think) == 44, "think");
static_assert(PR_FIELD_WORD(next_think) == 46, "next_think");
static_assert(PR_FIELD_WORD(health) == 48, "health");
static_assert(PR_FIELD_WORD(ammo_4) == 57, "ammo_4");
static_assert(PR_FIELD_WORD(chain) == 60, "chain");
static_assert(PR_FIELD_WORD(view_offset) == 62, "view_offset");
static_assert(PR_FIELD_WORD(button_jump) == 67, "button_jump");
static_assert(PR_FIELD_WORD(view_angle) == 70, "view_angle");
static_assert(PR_FIELD_WORD(net_name) == 74, "net_name");
static_assert(PR_FIELD_WORD(flags) == 76, "flags");
static_assert(PR_FIELD_WORD(team) == 78, "team");
static_assert(PR_FIELD_WORD(teleport_time) == 80, "teleport_time");
static_assert(PR_FIELD_WORD(armor_value) == 82, "armor_value");
static_assert(PR_FIELD_WORD(yaw_speed) == 86, "yaw_speed");
static_assert(PR_FIELD_WORD(spawn_flags) == 89, "spawn_flags");
static_assert(PR_FIELD_WORD(damage_taken) == 92, "damage_taken");
static_assert(PR_FIELD_WORD(owner) == 95, "owner");
static_assert(PR_FIELD_WORD(move_dir) == 96, "move_dir");
static_assert(PR_FIELD_WORD(message) == 99, "message");
static_assert(PR_FIELD_WORD(vanish) == 110, "vanish");
static_assert(PR_FIELD_WORD(pull_strength) == 111, "pull_strength");
// The highest entity word the engine touches is 111: every edict carries at least this many
// words, zeroed, whatever the program declares.
#define PR_ENGINE_FIELDS ((int)(sizeof(entity_vars_t) / 4))
static_assert(PR_ENGINE_FIELDS == 112, "fixed entity words");

// Flag bits of `flags`.
#define FL_FLY 1
#define FL_SWIM 2
#define FL_MONSTER 32
#define FL_NOTARGET 128
#define FL_ITEM 256
#define FL_ONGROUND 512
#define FL_PARTIALGROUND 1024
#define FL_WATERJUMP 2048

// Optional entity fields found by name after each load: byte offsets into the entity
// variables, 0 when the program does not declare them.
struct pr_optional_fields_t {
    int ammo_slugs1, ammo_darts1, ammo_magma_darts, ammo_missiles1, ammo_cluster_missiles,
        ammo_charges1, ammo_pulse;
    int nodrawtoclient, drawonlytoclient;
    int alpha, renderamt, scale;
    int glow_size, glow_red, glow_green, glow_blue;
    int items2;
    int gravity, gravityorg;
    int autoanimagic, autoanimagic_lowframe;
    int targetname;
};
extern pr_optional_fields_t pr_fields;

// ---------------------------------------------------------------------------------------------
// Edicts

struct entity_baseline_t {
    float origin[3];
    float angles[3];
    int32_t modelindex, frame, colormap, skin, effects;
};

struct edict_t {
    int32_t free;
    link_t area;
    int32_t num_leafs;
    int16_t leafnums[64];
    entity_baseline_t baseline;
    float freetime;
    entity_vars_t v;  // the program's words follow; the record is pr_edict_size bytes long
};
#define PR_EDICT_HEADER ((int)offsetof(edict_t, v))

#define MAX_EDICTS 2048

// The server's edict table and clock as the virtual machine sees them. The map spawn fills it
// (the edict block on the hunk, num_edicts = maxclients + 1); ED_Alloc grows num_edicts.
struct pr_server_t {
    edict_t *edicts;
    int num_edicts;
    int max_edicts;
    int maxclients;
    double time;
    int active;                          // the map is running (world writes are refused)
    sizebuf_t *signon;                   // where static entities are written
    void (*unlink)(edict_t *ent);        // takes an edict out of the area tree
    int (*model_index)(const char *name);  // precache index of a model
};
extern pr_server_t pr_sv;

// ---------------------------------------------------------------------------------------------
// Loaded program

extern progs_header_t *progs;
extern progs_function_t *pr_functions;
extern progs_statement_t *pr_statements;
extern progs_def_t *pr_globaldefs;
extern progs_def_t *pr_fielddefs;
extern const char *pr_strings;
extern float *pr_globals;                 // the global words
extern progs_globals_t *pr_global_struct; // the same words seen by their fixed positions
extern int pr_edict_size;                 // bytes of one edict, a multiple of its alignment
extern unsigned short pr_crc;             // CRC-16 of the whole file
extern float pr_standardprogs;            // 1 standard game logic, 0 enhanced

inline int32_t *PR_GlobalWords() { return reinterpret_cast<int32_t *>(pr_globals); }
// Spawn parameter i (0-15).
inline float *PR_SpawnParm(int i) { return pr_globals + PR_GLOBAL_WORD(spawn_parm1) + i; }

void PR_Init();
void PR_LoadProgs();
// Checks a program image and makes it the loaded program; data must stay valid and 4-byte
// aligned while it is loaded. Returns 0 and a message on refusal, leaving nothing loaded.
int PR_LoadProgsFromMemory(unsigned char *data, int size, char *error, int errorsize);
int ED_FieldOffset(const char *name);

// Strings: the one checked accessor, and handles for engine strings the program must see.
const char *PR_GetString(string_t s);
const char *PR_StringForPrint(string_t s);  // never raises: "<bad string>" for a bad value
string_t PR_SetEngineString(const char *s);
string_t ED_NewString(const char *text);  // a hunk copy with \n escapes turned into newlines

// Edict addressing.
edict_t *EDICT_NUM(int n);
int NUM_FOR_EDICT(const edict_t *e);
inline edict_t *NEXT_EDICT(edict_t *e) {
    return reinterpret_cast<edict_t *>(reinterpret_cast<unsigned char *>(e) + pr_edict_size);
}
inline int EDICT_TO_PROG(const edict_t *e) {
    return (int)(reinterpret_cast<const unsigned char *>(e) -
                 reinterpret_cast<const unsigned char *>(pr_sv.edicts));
}
edict_t *PROG_TO_EDICT(int e);  // checked: a program error for a value that is no edict
inline int32_t *ED_Words(edict_t *e) { return reinterpret_cast<int32_t *>(&e->v); }
inline float *ED_FloatWords(edict_t *e) { return reinterpret_cast<float *>(&e->v); }

// ---------------------------------------------------------------------------------------------
// Entity dictionary and entity text

void ED_ClearFields(edict_t *e);
edict_t *ED_Alloc();
void ED_Free(edict_t *ed);
progs_def_t *ED_FindFieldDef(const char *name);
progs_def_t *ED_FindGlobalDef(const char *name);
progs_function_t *PR_FindFunction(const char *name);
progs_def_t *ED_FieldDefAtOffset(int ofs);
progs_def_t *ED_GlobalDefAtOffset(int ofs);
const char *ED_ValueText(int type, const void *val);
const char *ED_ValueSaveText(int type, const void *val);
const char *ED_GlobalValueText(int ofs);
const char *ED_GlobalNameText(int ofs);
void ED_PrintEdict(edict_t *ed);
void ED_PrintEdictNum(int n);
void ED_PrintEdicts();
void ED_SaveEdict(FILE *f, edict_t *ed);
void ED_SaveGlobals(FILE *f);
void ED_ParseGlobals(const char *data);
const char *ED_ParseEdict(const char *data, edict_t *ent);
void ED_LoadFromFile(const char *data);
void ED_WriteStaticModel(edict_t *ent, const char *model);
void ED_WriteStaticModelAlpha(edict_t *ent, const char *model, float default_alpha);

// ---------------------------------------------------------------------------------------------
// Executor

#define PR_MAX_STACK 32
#define PR_LOCALSTACK_SIZE 2048
#define PR_RUNAWAY 100000

typedef void (*builtin_t)();
#define PR_NUMBUILTINS 120
extern builtin_t pr_builtins[PR_NUMBUILTINS];
extern const int pr_numbuiltins;

extern int pr_argc;
extern int pr_trace;
extern progs_function_t *pr_xfunction;
extern int pr_xstatement;
extern int pr_depth;
extern int pr_localstack_used;
extern int pr_xbuiltin;  // number of the builtin being called

void PR_ExecuteProgram(func_t fnum);
[[noreturn]] void PR_ProgramError(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void PR_ShowStatement(const progs_statement_t *s);
void PR_StackTrace();
void PR_Profile_f();
