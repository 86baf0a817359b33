// Entity dictionary: edict allocation and release, definition lookups, value printing, the
// entity text form and the spawning of a map's entities.
#include "server/progs.h"

#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/msg.h"
#include "core/sys.h"

namespace {

// Strips the save flag before the table lookup. A type outside the table counts as one word, so
// FieldShown still tests a value of unknown type.
int TypeWords(int type) {
    type &= ~DEF_SAVEGLOBAL;
    return type >= 0 && type < ev_numtypes ? pr_type_size[type] : 1;
}

const char *DefName(const progs_def_t *d) { return pr_strings + d->s_name; }

float CvarValue(const char *name) { return Cvar_VariableValue(name); }

// The entity number of an entity value, or -1 when it names no edict.
int EntityNumber(int32_t e) {
    // An entity value is the edict number times pr_edict_size. With a size of 400, 1200 gives
    // edict 3, while 1000 leaves a remainder and gives -1. The size is tested before the modulo to
    // avoid a division by zero, and the upper bound is max_edicts, so edicts not yet in use still
    // get a number.
    if (!pr_sv.edicts || pr_edict_size <= 0 || e < 0 || e % pr_edict_size) return -1;
    return e / pr_edict_size < pr_sv.max_edicts ? e / pr_edict_size : -1;
}

// A field definition is printed and saved unless its name marks a vector component
// ("origin_x") or all its words are zero.
bool FieldShown(const progs_def_t *d, const int32_t *v) {
    const char *name = DefName(d);
    size_t l = strlen(name);
    // Just the position of the underscore is tested, whatever letter follows it. The length test
    // keeps the index from going below zero on shorter names.
    if (l >= 2 && name[l - 2] == '_') return false;
    // The words are compared as integers, not as floats, so a float holding -0 counts as set.
    for (int j = 0; j < TypeWords(d->type); j++)
        if (v[j]) return true;
    return false;
}

void StripTrailingBlanks(char *s) {
    size_t n = strlen(s);
    while (n > 0 && s[n - 1] == ' ') s[--n] = 0;
}

// Cuts src to size - 1 characters and terminates the result. The size must be at least 1, since
// size - 1 would wrap at 0, and the two buffers must not overlap.
void CopyCut(char *dst, size_t size, const char *src) {
    size_t n = strlen(src);
    if (n >= size) n = size - 1;
    memcpy(dst, src, n);
    dst[n] = 0;
}

// Stores the text form of a value into the words at base + the definition's offset.
bool ED_ParseValue(int32_t *base, const progs_def_t *key, const char *s) {
    // The offset counts 4-byte words, so the same code serves an entity's fields (base from
    // ED_Words) and the globals (base from PR_GlobalWords).
    int32_t *d = base + key->ofs;
    switch (key->type & ~DEF_SAVEGLOBAL) {
    case ev_string: *d = ED_NewString(s); break;
    case ev_float: {
        float f = (float)atof(s);
        // The word array is typed as integers, so the float's bits are copied in rather than
        // converted.
        memcpy(d, &f, 4);
        break;
    }
    case ev_vector: {
        char text[128];
        // The loop below writes terminators into the text, so it works on a copy; the caller's
        // string, often com_token, stays intact.
        CopyCut(text, sizeof text, s);
        char *v = text;
        // Each pass ends one component at a space and reads it: "10 20" gives 10, then 20, then 0
        // from the empty rest. Exactly one space separates components, so "1  2" with two spaces
        // reads as 1 0 2.
        for (int i = 0; i < 3; i++) {
            char *w = v;
            while (*v && *v != ' ') v++;
            const bool more = *v != 0;
            *v = 0;
            float f = (float)atof(w);
            memcpy(d + i, &f, 4);
            if (more) v++;  // at the end of the text the missing components read as 0
        }
        break;
    }
    case ev_entity: *d = EDICT_TO_PROG(EDICT_NUM(atoi(s))); break;
    case ev_field: {
        progs_def_t *def = ED_FindFieldDef(s);
        if (!def) {
            // Returning false is fatal for the load: both ED_ParseGlobals and ED_ParseEdict answer
            // it with Host_Error.
            Con_Printf("Can't find field %s\n", s);
            return false;
        }
        *d = def->ofs;
        break;
    }
    case ev_function: {
        // A function value is the index into pr_functions, which is why the pointer found here is
        // turned into a difference below.
        progs_function_t *func = PR_FindFunction(s);
        if (!func) {
            Con_Printf("Can't find function %s\n", s);
            return false;
        }
        *d = (int32_t)(func - pr_functions);
        break;
    }
    // Types without a text form here leave the word unchanged and still count as success.
    default: break;
    }
    return true;
}

// Last resort of ED_Alloc, called with pass 0, 1 and 2 in turn. Pass 0 takes free slots after a
// shorter wait than ED_Alloc's own; the later passes take over entities that may still be in use,
// first by an effects bit, then by move type unless effects bit 8 protects them. Returns the slot
// cleared, or null if the pass finds none.
edict_t *ReclaimPass(int pass) {
    // Edict 0 and the maxclients slots after it are not candidates: with 4 clients the scan starts
    // at edict 5.
    for (int i = pr_sv.maxclients + 1; i < pr_sv.num_edicts; i++) {
        edict_t *e = EDICT_NUM(i);
        const int effects = (int)e->v.effects;
        const int movetype = (int)e->v.move_type;
        bool take = false;
        switch (pass) {
        case 0: take = e->free && (e->freetime < 32 || pr_sv.time - e->freetime > 0.05); break;
        case 1: take = (effects & 16) != 0; break;
        default:
            take = !(effects & 8) &&
                   (movetype == 5 || movetype == 9 || movetype == 10 || movetype == 11);
            break;
        }
        if (take) {
            if (pass == 2) Con_DPrintf("Fly entity removed by engine, MAX_EDICTS error\n");
            ED_ClearFields(e);
            return e;
        }
    }
    return nullptr;
}

}  // namespace

void ED_ClearFields(edict_t *e) {
    // The fields run from the end of the header to pr_edict_size, which depends on the loaded game
    // logic, so sizeof e->v would not do. The header is left out of the memset, hence the separate
    // reset of the free flag.
    memset(&e->v, 0, (size_t)(pr_edict_size - PR_EDICT_HEADER));
    e->free = 0;
}

// Reuses a released slot if possible, otherwise extends the used range, otherwise falls back to
// ReclaimPass. The edict comes back with its fields zeroed; failure ends in Sys_Error, so callers
// need no null check.
edict_t *ED_Alloc() {
    int i;
    for (i = pr_sv.maxclients + 1; i < pr_sv.num_edicts; i++) {
        edict_t *e = EDICT_NUM(i);
        // A released slot rests for half a second: freed at 10.0, it can be reused once the time
        // passes 10.5. Slots freed before time 2 skip the wait, so entities dropped while a map
        // loads are available at once.
        if (e->free && (e->freetime < 2 || pr_sv.time - e->freetime > 0.5)) {
            ED_ClearFields(e);
            return e;
        }
    }
    const int limit = pr_sv.max_edicts < MAX_EDICTS ? pr_sv.max_edicts : MAX_EDICTS;
    // After a full scan i is the first slot past the used range, provided num_edicts already
    // covers the world and client slots.
    if (i < limit) {
        pr_sv.num_edicts++;
        edict_t *e = EDICT_NUM(i);
        ED_ClearFields(e);
        return e;
    }
    // The order matters: slots already released are tried before any entity that may still be
    // active.
    for (int pass = 0; pass < 3; pass++)
        if (edict_t *e = ReclaimPass(pass)) return e;
    Sys_Error("ED_Alloc: no free edicts");
}

// Releases the slot but keeps its memory, so pointers to it still point at an edict. Only the
// fields below are reset; the others keep their values until ED_ClearFields runs on reuse.
void ED_Free(edict_t *ed) {
    // The hook runs first, while the entity's fields still hold their values. It is optional and
    // may be null.
    if (pr_sv.unlink) pr_sv.unlink(ed);
    ed->free = 1;
    ed->v.model = 0;
    ed->v.take_damage = 0;
    ed->v.model_index = 0;
    ed->v.colormap = 0;
    ed->v.skin = 0;
    ed->v.frame = 0;
    memset(ed->v.origin, 0, sizeof ed->v.origin);
    memset(ed->v.angles, 0, sizeof ed->v.angles);
    ed->v.next_think = -1;
    ed->v.solid = 0;
    // Starts the waiting time that ED_Alloc and ReclaimPass check before they hand the slot out
    // again.
    ed->freetime = (float)pr_sv.time;
}

// Linear, case-sensitive search; the first match wins. The result points into pr_fielddefs, and
// null means no such field or no loaded program. ED_ParseEdict runs this once per key it keeps.
progs_def_t *ED_FindFieldDef(const char *name) {
    if (!progs) return nullptr;
    for (int i = 0; i < progs->numfielddefs; i++)
        if (!strcmp(DefName(&pr_fielddefs[i]), name)) return &pr_fielddefs[i];
    return nullptr;
}

progs_def_t *ED_FindGlobalDef(const char *name) {
    if (!progs) return nullptr;
    for (int i = 0; i < progs->numglobaldefs; i++)
        if (!strcmp(DefName(&pr_globaldefs[i]), name)) return &pr_globaldefs[i];
    return nullptr;
}

progs_function_t *PR_FindFunction(const char *name) {
    if (!progs) return nullptr;
    for (int i = 0; i < progs->numfunctions; i++)
        if (!strcmp(pr_strings + pr_functions[i].s_name, name)) return &pr_functions[i];
    return nullptr;
}

// Several definitions can share an offset, as a vector and its first component do. The one that
// comes first in the table supplies the name.
progs_def_t *ED_FieldDefAtOffset(int ofs) {
    if (!progs) return nullptr;
    for (int i = 0; i < progs->numfielddefs; i++)
        if (pr_fielddefs[i].ofs == ofs) return &pr_fielddefs[i];
    return nullptr;
}

progs_def_t *ED_GlobalDefAtOffset(int ofs) {
    if (!progs) return nullptr;
    for (int i = 0; i < progs->numglobaldefs; i++)
        if (pr_globaldefs[i].ofs == ofs) return &pr_globaldefs[i];
    return nullptr;
}

// Text for people to read. The result lives in a static buffer that the next call overwrites, so
// use or copy it first. val must point at 4 readable bytes, or 12 for a vector.
const char *ED_ValueText(int type, const void *val) {
    static char line[1024];
    int32_t w;
    float f[3];
    memcpy(&w, val, 4);
    type &= ~DEF_SAVEGLOBAL;
    switch (type) {
    case ev_void: snprintf(line, sizeof line, "void"); break;
    case ev_string: snprintf(line, sizeof line, "%s", PR_StringForPrint(w)); break;
    case ev_float:
        memcpy(f, val, 4);
        snprintf(line, sizeof line, "%5.1f", f[0]);
        break;
    case ev_vector:
        memcpy(f, val, 12);
        // Each number is at least five characters wide with one decimal, so 90 prints as " 90.0".
        snprintf(line, sizeof line, "'%5.1f %5.1f %5.1f'", f[0], f[1], f[2]);
        break;
    case ev_entity: snprintf(line, sizeof line, "entity %i", EntityNumber(w)); break;
    case ev_field: {
        progs_def_t *d = ED_FieldDefAtOffset(w);
        if (d)
            snprintf(line, sizeof line, ".%s", DefName(d));
        else
            snprintf(line, sizeof line, ".<bad field %i>", w);
        break;
    }
    case ev_function:
        if (progs && w >= 0 && w < progs->numfunctions)
            snprintf(line, sizeof line, "%s()", pr_strings + pr_functions[w].s_name);
        else
            snprintf(line, sizeof line, "<bad function %i>()", w);
        break;
    case ev_pointer: snprintf(line, sizeof line, "pointer"); break;
    default: snprintf(line, sizeof line, "bad type %i", type); break;
    }
    return line;
}

// The counterpart of ED_ParseValue: vectors have no quotes, entities are bare numbers and
// functions have no parentheses, so the text can be read back. It has its own static buffer,
// overwritten by each call.
const char *ED_ValueSaveText(int type, const void *val) {
    static char line[4096];
    int32_t w;
    float f[3];
    memcpy(&w, val, 4);
    type &= ~DEF_SAVEGLOBAL;
    switch (type) {
    case ev_void: snprintf(line, sizeof line, "void"); break;
    case ev_string: snprintf(line, sizeof line, "%s", PR_StringForPrint(w)); break;
    case ev_float:
        memcpy(f, val, 4);
        snprintf(line, sizeof line, "%f", f[0]);
        break;
    case ev_vector:
        memcpy(f, val, 12);
        snprintf(line, sizeof line, "%f %f %f", f[0], f[1], f[2]);
        break;
    case ev_entity: snprintf(line, sizeof line, "%i", EntityNumber(w)); break;
    case ev_field: {
        progs_def_t *d = ED_FieldDefAtOffset(w);
        const char *s = d ? DefName(d) : "";
        size_t o = 0;
        // A line break becomes two characters, so the loop stops two short of the end. With 4096
        // bytes the last pass starts at 4093; an escaped pair fills 4093 and 4094, and the
        // terminator takes 4095.
        for (; *s && o < sizeof line - 2; s++) {
            if (*s == '\n' || *s == '\r') {
                line[o++] = '\\';
                line[o++] = *s == '\n' ? 'n' : 'r';
            } else {
                line[o++] = *s;
            }
        }
        line[o] = 0;
        break;
    }
    case ev_function:
        // An index outside the function table is saved as empty text instead of reading past the
        // table.
        if (progs && w >= 0 && w < progs->numfunctions)
            snprintf(line, sizeof line, "%s", pr_strings + pr_functions[w].s_name);
        else
            line[0] = 0;
        break;
    default: snprintf(line, sizeof line, "bad type %i", type); break;
    }
    return line;
}

namespace {
// Pads to 20 characters and then adds one blank as separator: 8 characters become 21, while 25
// become 26.
void PadLine(char *line, size_t size) {
    size_t i = strlen(line);
    while (i < 20 && i + 2 < size) line[i++] = ' ';
    line[i++] = ' ';
    line[i] = 0;
}
}  // namespace

const char *ED_GlobalValueText(int ofs) {
    static char line[1200];
    progs_def_t *def = ED_GlobalDefAtOffset(ofs);
    if (!def) {
        snprintf(line, sizeof line, "%i(?]", ofs);
    } else {
        // The value text sits in ED_ValueText's own buffer, so it can be formatted into this one.
        // An entity global "self" at offset 28 could give "28(self)entity 1" before padding.
        const char *s = ED_ValueText(def->type, pr_globals + ofs);
        snprintf(line, sizeof line, "%i(%s)%s", ofs, DefName(def), s);
    }
    PadLine(line, sizeof line);
    return line;
}

const char *ED_GlobalNameText(int ofs) {
    // Separate from the buffer in ED_GlobalValueText, so a caller can hold one result of each at
    // the same time.
    static char line[1200];
    progs_def_t *def = ED_GlobalDefAtOffset(ofs);
    if (!def)
        snprintf(line, sizeof line, "%i(?]", ofs);
    else
        snprintf(line, sizeof line, "%i(%s)", ofs, DefName(def));
    PadLine(line, sizeof line);
    return line;
}

// Needs a loaded program, since progs is read without a test for any edict that is not free. The
// console commands check that before they get here.
void ED_PrintEdict(edict_t *ed) {
    if (ed->free) {
        Con_Printf("FREE\n");
        return;
    }
    Con_Printf("\nEDICT %i:\n", NUM_FOR_EDICT(ed));
    // Definition 0 is skipped, here and in ED_SaveEdict; ED_SaveGlobals starts at 0.
    for (int i = 1; i < progs->numfielddefs; i++) {
        const progs_def_t *d = &pr_fielddefs[i];
        const int32_t *v = ED_Words(ed) + d->ofs;
        if (!FieldShown(d, v)) continue;
        Con_Printf("%-15s%s\n", DefName(d), ED_ValueText(d->type, v));
    }
}

void ED_PrintEdictNum(int n) { ED_PrintEdict(EDICT_NUM(n)); }

void ED_PrintEdicts() {
    Con_Printf("%i entities\n", pr_sv.num_edicts);
    for (int i = 0; i < pr_sv.num_edicts; i++) ED_PrintEdictNum(i);
}

void ED_PrintEdicts_f() {
    if (!progs || !pr_sv.edicts) {
        Con_Printf("%i entities\n", 0);
        return;
    }
    ED_PrintEdicts();
}

void ED_PrintEdict_f() {
    // Text that is not a number, or a missing one, reads as 0 and so selects edict 0.
    int n = atoi(Cmd_Argv(1));
    // A negative number is refused like one past the end: a console typo must not end the game.
    if (!progs || !pr_sv.edicts || n < 0 || n >= pr_sv.num_edicts) {
        Con_Printf("Bad edict number\n");
        return;
    }
    ED_PrintEdictNum(n);
}

// The groups overlap: one entity with a model, a solid value and move type 4 adds to all of them.
// Free slots count in num_edicts alone, so that figure can exceed the active one.
void ED_Count_f() {
    int active = 0, models = 0, solid = 0, step = 0;
    if (progs && pr_sv.edicts) {
        for (int i = 0; i < pr_sv.num_edicts; i++) {
            edict_t *e = EDICT_NUM(i);
            if (e->free) continue;
            active++;
            if (e->v.solid) solid++;
            if (e->v.model) models++;
            if (e->v.move_type == 4) step++;
        }
    }
    Con_Printf("num_edicts:%3i\n", pr_sv.num_edicts);
    Con_Printf("active    :%3i\n", active);
    Con_Printf("view      :%3i\n", models);
    Con_Printf("touch     :%3i\n", solid);
    Con_Printf("step      :%3i\n", step);
}

void ED_SaveEdict(FILE *f, edict_t *ed) {
    fprintf(f, "{\n");
    // A free edict still writes an empty block, which keeps one block per call. ED_ParseEdict
    // marks the edict free again when it reads a block without keys.
    if (ed->free) {
        fprintf(f, "}\n");
        return;
    }
    for (int i = 1; i < progs->numfielddefs; i++) {
        const progs_def_t *d = &pr_fielddefs[i];
        const int32_t *v = ED_Words(ed) + d->ofs;
        if (!FieldShown(d, v)) continue;
        fprintf(f, "\"%s\" ", DefName(d));
        fprintf(f, "\"%s\"\n", ED_ValueSaveText(d->type, v));
    }
    fprintf(f, "}\n");
}

void ED_SaveGlobals(FILE *f) {
    fprintf(f, "{\n");
    for (int i = 0; i < progs->numglobaldefs; i++) {
        const progs_def_t *d = &pr_globaldefs[i];
        if (!(d->type & DEF_SAVEGLOBAL)) continue;
        const int type = d->type & ~DEF_SAVEGLOBAL;
        // Of the globals flagged for saving, just strings, floats and entities are written; a
        // flagged vector or function is left out.
        if (type != ev_string && type != ev_float && type != ev_entity) continue;
        fprintf(f, "\"%s\" ", DefName(d));
        fprintf(f, "\"%s\"\n", ED_ValueSaveText(type, pr_globals + d->ofs));
    }
    fprintf(f, "}\n");
}

// Expects data just past the opening brace, since the first token is taken as a name or the
// closing brace.
void ED_ParseGlobals(const char *data) {
    char keyname[64];
    for (;;) {
        data = COM_Parse(data);
        if (com_token[0] == '}') break;
        if (!data) Sys_Error("ED_ParseEntity: EOF without closing brace");
        // The name must be copied because the next COM_Parse replaces com_token with the value.
        CopyCut(keyname, sizeof keyname, com_token);
        data = COM_Parse(data);
        if (!data) Sys_Error("ED_ParseEntity: EOF without closing brace");
        if (com_token[0] == '}') Sys_Error("ED_ParseEntity: closing brace without data");
        progs_def_t *key = ED_FindGlobalDef(keyname);
        // An unknown name is reported and skipped. Its value has already been read, so the next
        // token is a name again.
        if (!key) {
            Con_Printf("'%s' is not a global\n", keyname);
            continue;
        }
        if (!ED_ParseValue(PR_GlobalWords(), key, com_token))
            Host_Error("ED_ParseGlobals: parse error");
    }
}

// Reads one block whose opening brace the caller has consumed, and returns the position after the
// closing brace so that ED_LoadFromFile can go on from there.
const char *ED_ParseEdict(const char *data, edict_t *ent) {
    bool init = false, classname_seen = false;
    char keyname[256];
    // Edict 0 keeps the fields set before parsing; any other edict starts from zero.
    if (ent != pr_sv.edicts) memset(&ent->v, 0, (size_t)(pr_edict_size - PR_EDICT_HEADER));

    for (;;) {
        data = COM_Parse(data);
        if (com_token[0] == '}') break;
        if (!data) Sys_Error("ED_ParseEntity: EOF without closing brace");

        bool anglehack = false;
        // Two keys are renamed to the fields that take them: "angle", a single number, goes to the
        // vector "angles", and "light" goes to "light_lev".
        if (!strcmp(com_token, "angle")) {
            CopyCut(keyname, sizeof keyname, "angles");
            anglehack = true;
        } else if (!strcmp(com_token, "light")) {
            CopyCut(keyname, sizeof keyname, "light_lev");
        } else {
            CopyCut(keyname, sizeof keyname, com_token);
        }
        // The field lookup needs an exact match, so "origin " with a blank at the end would not be
        // found.
        StripTrailingBlanks(keyname);

        data = COM_Parse(data);
        if (!data) Sys_Error("ED_ParseEntity: EOF without closing brace");
        if (com_token[0] == '}') Sys_Error("ED_ParseEntity: closing brace without data");
        // Set before the checks below, so a block that holds nothing but skipped keys is not
        // marked free as an empty one is.
        init = true;

        // Keys with a leading underscore are dropped silently, after their value has been
        // consumed.
        if (keyname[0] == '_') continue;
        if (!strcmp(keyname, "classname")) {
            // The first classname stays; later ones are ignored.
            if (classname_seen) {
                Con_Printf("Double classname!\n");
                continue;
            }
            classname_seen = true;
        }
        progs_def_t *key = ED_FindFieldDef(keyname);
        if (!key) {
            Con_DPrintf("'%s' is not a field\n", keyname);
            continue;
        }
        const char *value = com_token;
        // The 4 is for the "0 " before and the " 0" after: 27 characters of angle plus those 4 and
        // the terminator fill the 32 bytes.
        char widened[32], angle[sizeof widened - 4];
        if (anglehack) {  // "90" becomes "0 90 0"; a longer value is cut to fit
            CopyCut(angle, sizeof angle, com_token);
            snprintf(widened, sizeof widened, "0 %s 0", angle);
            value = widened;
        }
        if (!ED_ParseValue(ED_Words(ent), key, value)) Host_Error("ED_ParseEdict: parse error");
    }
    if (!init) ent->free = 1;
    return data;
}


namespace {
void WriteStatic(edict_t *ent, const char *model, bool with_alpha, float default_alpha) {
    // Precache through the game logic's precache builtin, with the name as its parameter.
    PR_GlobalWords()[OFS_PARM0] = PR_SetEngineString(model);
    // The builtin is called by hand, so the argument count and the parameter slot must be set up
    // here first.
    pr_argc = 1;
    pr_builtins[20]();
    // Without a signon buffer or an index lookup the model is precached but no message is written.
    if (!pr_sv.signon || !pr_sv.model_index) return;
    sizebuf_t *sb = pr_sv.signon;
    // The reader has to take the fields in exactly this order, with origin and angle alternating
    // per axis. The alpha byte comes last and belongs to type 45 alone.
    MSG_WriteByte(sb, with_alpha ? 45 : 20);
    MSG_WriteByte(sb, pr_sv.model_index(model));
    MSG_WriteByte(sb, (int)ent->v.frame);
    MSG_WriteByte(sb, (int)ent->v.colormap);
    MSG_WriteByte(sb, (int)ent->v.skin);
    for (int i = 0; i < 3; i++) {
        MSG_WriteCoord(sb, ent->v.origin[i]);
        MSG_WriteAngle(sb, ent->v.angles[i]);
    }
    if (with_alpha) {
        float alpha = default_alpha;
        // pr_fields.alpha is a byte offset and ED_Words counts words, hence the division by 4. An
        // offset of 0 means there is no such field, and default_alpha is sent; 0.5 goes out as
        // 127.
        if (pr_fields.alpha) memcpy(&alpha, ED_Words(ent) + pr_fields.alpha / 4, 4);
        MSG_WriteByte(sb, (int)(alpha * 255));
    }
}
}  // namespace

void ED_WriteStaticModel(edict_t *ent, const char *model) { WriteStatic(ent, model, false, 1); }

void ED_WriteStaticModelAlpha(edict_t *ent, const char *model, float default_alpha) {
    WriteStatic(ent, model, true, default_alpha);
}

namespace {

const char *NightCityMonster() {
    int n = (int)CvarValue("mod_nightcity");
    // 666 draws a new number for each light. The result runs from 1 to 8: a draw of 16384 gives 1
    // + 3 = 4, and 8 comes up just for the highest draw, 32767.
    if (n == 666) n = 1 + (rand() & 32767) * 7 / 32767;
    switch (n) {
    case 2: return "monster_stalker1";
    case 3: return "monster_trooper";
    case 4: return "monster_dreadsquire";
    case 5: return "monster_warden";
    case 6: return "monster_colossus";
    case 7: return "monster_hound";
    case 8: return Cvar_VariableString("temp1");
    default: return "monster_wisp";
    }
}

void RunSpawnFunction(edict_t *ent, progs_function_t *func) {
    // The spawn function finds its entity through self, so this must be set before the program
    // runs.
    pr_global_struct->self = EDICT_TO_PROG(ent);
    PR_ExecuteProgram((func_t)(func - pr_functions));
    // Applied after the spawn function so that it scales the health set there: 100 with a handicap
    // of 0.5 becomes 50. Zero means no scaling.
    const float handicap = CvarValue("mod_handicap");
    if (handicap != 0) ent->v.health *= handicap;
}

void NoSpawnFunction(edict_t *ent) {
    if (CvarValue("developer") != 0) {
        Con_Printf("No spawn function for:\n");
        // Has to come before ED_Free, as a free edict prints nothing but FREE.
        ED_PrintEdict(ent);
    }
    ED_Free(ent);
}

}  // namespace

// Spawns a map's entities block by block: parse the fields, drop what the game mode excludes, then
// run the game logic function named like the classname. Classes without one get a fallback below.
// Needs a loaded program and allocated edicts.
void ED_LoadFromFile(const char *data) {
    edict_t *ent = nullptr;
    int inhibit = 0;
    pr_global_struct->time = (float)pr_sv.time;

    for (;;) {
        data = COM_Parse(data);
        // The end of the text between blocks is the normal way out; inside a block ED_ParseEdict
        // treats it as fatal.
        if (!data) break;
        if (com_token[0] != '{') Sys_Error("ED_LoadFromFile: found %s when expecting {", com_token);
        // The first block fills edict 0, and each later one gets a slot from ED_Alloc.
        ent = ent ? ED_Alloc() : EDICT_NUM(0);
        data = ED_ParseEdict(data, ent);

        // In deathmatch only bit 2048 excludes an entity; otherwise the bit for the current skill
        // does. Flags of 768 (256 + 512) drop it at skills 0 and 1 and keep it at 2 and above.
        const int spawnflags = (int)ent->v.spawn_flags;
        if (CvarValue("deathmatch") != 0) {
            if (spawnflags & 2048) {
                ED_Free(ent);
                inhibit++;
                continue;
            }
        } else {
            const int skill = (int)CvarValue("skill");
            if ((skill == 0 && (spawnflags & 256)) || (skill == 1 && (spawnflags & 512)) ||
                (skill >= 2 && (spawnflags & 1024))) {
                ED_Free(ent);
                inhibit++;
                continue;
            }
        }

        if (!ent->v.classname) {
            Con_DPrintf("No classname for:\n");
            if (CvarValue("developer") != 0) ED_PrintEdict(ent);
            ED_Free(ent);
            continue;
        }
        const char *classname = PR_GetString(ent->v.classname);
        progs_function_t *func = PR_FindFunction(classname);
        const bool light = !strcmp(classname, "light");

        if (light && CvarValue("mod_showlight") != 0) ED_WriteStaticModel(ent, "progs/fx_lux.mdl");
        // Replaces the light's own function. If the chosen monster has none, func is null and the
        // light ends in NoSpawnFunction.
        if (light && CvarValue("mod_nightcity") != 0) func = PR_FindFunction(NightCityMonster());
        if (!strcmp(classname, "light_fluoro")) ED_WriteStaticModel(ent, "progs/fx_lux.mdl");

        // A function in the game logic takes precedence; the classes below are handled here just
        // when it has none.
        if (func) {
            RunSpawnFunction(ent, func);
            continue;
        }

        // These classes turn into a static model message. It carries what is needed to show them,
        // so the edict is released at once.
        if (!strcmp(classname, "misc_model")) {
            ED_WriteStaticModel(ent, PR_GetString(ent->v.model));
            ED_Free(ent);
        } else if (!strcmp(classname, "item_mdl")) {
            // This class keeps its model name in the message field, not in model.
            ED_WriteStaticModel(ent, PR_GetString(ent->v.message));
            ED_Free(ent);
        } else if (!strcmp(classname, "light_environment")) {
            ED_WriteStaticModel(ent, "progs/fx_lux.mdl");
            ED_Free(ent);
        } else if (!strcmp(classname, "env_glow")) {
            ED_WriteStaticModel(ent, "progs/fx_glow.mdl");
            ED_Free(ent);
        } else if (!strcmp(classname, "func_illusionary") || !strcmp(classname, "func_wall")) {
            ED_WriteStaticModelAlpha(ent, PR_GetString(ent->v.model), 1);
            ED_Free(ent);
        } else if (!strcmp(classname, "func_water")) {
            ED_WriteStaticModel(ent, PR_GetString(ent->v.model));
            ED_Free(ent);
        } else if (!strcmp(classname, "captive_entity")) {
            ent->v.skin = 0;
            progs_function_t *monster =
                PR_FindFunction(rand() % 2 == 0 ? "monster_warden" : "monster_trooper");
            if (monster)
                RunSpawnFunction(ent, monster);
            else
                NoSpawnFunction(ent);
        } else if (!strcmp(classname, "env_sound")) {
            // kept as parsed
        } else {
            NoSpawnFunction(ent);
        }
    }
    // Counts entities dropped by spawn flags, not those without a classname or spawn function.
    Con_DPrintf("%i entities inhibited\n", inhibit);
}
