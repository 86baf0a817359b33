// Bytecode executor: runs one game-logic function to completion over the global words.
#include "server/progs.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"

namespace {

// One saved caller: the statement it was executing and its function. PR_EnterFunction fills an
// entry and PR_LeaveFunction reads it back, so entry 0 belongs to whatever was current before the
// outermost call.
struct prstack_t {
    int s;
    progs_function_t *f;
};

// One entry more than the limit: the stack trace records the current function in the entry
// above the top, also when the overflow itself is being reported.
prstack_t pr_stack[PR_MAX_STACK + 1];
// Saved global words of the active calls. A function's locals live at a fixed place in the
// globals, so a recursive call would overwrite them unless the old contents were parked here
// first.
int32_t pr_localstack[PR_LOCALSTACK_SIZE];

// Indexed by opcode, so the order must match the opcode enum. The six INDIRECT variants share one
// name in printed statements.
const char *const pr_opnames[OP_NUMOPS] = {
    "DONE",      "MUL_F",     "MUL_V",      "MUL_FV",     "MUL_VF",     "DIV",       "ADD_F",
    "ADD_V",     "SUB_F",     "SUB_V",      "EQ_F",       "EQ_V",       "EQ_S",      "EQ_E",
    "EQ_FNC",    "NE_F",      "NE_V",       "NE_S",       "NE_E",       "NE_FNC",    "LE",
    "GE",        "LT",        "GT",         "INDIRECT",   "INDIRECT",   "INDIRECT",  "INDIRECT",
    "INDIRECT",  "INDIRECT",  "ADDRESS",    "STORE_F",    "STORE_V",    "STORE_S",   "STORE_ENT",
    "STORE_FLD", "STORE_FNC", "STOREP_F",   "STOREP_V",   "STOREP_S",   "STOREP_ENT",
    "STOREP_FLD", "STOREP_FNC", "RETURN",   "NOT_F",      "NOT_V",      "NOT_S",     "NOT_ENT",
    "NOT_FNC",   "IF",        "IFNOT",      "CALL0",      "CALL1",      "CALL2",     "CALL3",
    "CALL4",     "CALL5",     "CALL6",      "CALL7",      "CALL8",      "STATE",     "GOTO",
    "AND",       "OR",        "BITAND",     "BITOR",
};

// Looked up on first use by StateDelay and then kept. It stays null, and is searched for again,
// while no such cvar is registered.
cvar_t *mod_turbo;

// Integer part of a float, defined for every input (the program may hold any bit pattern).
inline int32_t FloatToInt(float f) {
    // NaN is the one value that differs from itself. Casting it, or a value outside the int range,
    // to int is undefined in C++, hence the three guards before the cast.
    if (!(f == f)) return 0;
    // The constant rounds to 2147483648 as a float, so the largest value that gets past this test
    // is 2147483520, which fits an int.
    if (f >= 2147483647.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return (int32_t)f;
}

// Reduces strcmp to -1, 0 or 1. The C library promises only the sign, while OP_NE_S hands this
// number to the game logic.
inline int Compare(const char *a, const char *b) {
    int r = strcmp(a, b);
    return (r > 0) - (r < 0);
}

// The entity word `field` (with `words` words) of entity value `e`: a program error unless it
// lies inside the entity's variables.
int32_t *EntityWord(int32_t e, int32_t field, int words) {
    // PROG_TO_EDICT rejects a bad entity value first, so only the field index is left to check.
    // With 100 entity words, a vector may start at 97 but not at 98.
    edict_t *ed = PROG_TO_EDICT(e);
    if (field < 0 || field > progs->entityfields - words)
        PR_ProgramError("bad field offset %i", field);
    return ED_Words(ed) + field;
}

// The entity word(s) at a pointer value, checked the same way.
int32_t *PointerWords(int32_t p, int words) {
    // A pointer value is a byte offset from the first edict, as built by OP_ADDRESS. The quotient
    // by the edict size gives the entity, the remainder the place inside it.
    if (!pr_sv.edicts || p < 0 || p / pr_edict_size >= pr_sv.num_edicts)
        PR_ProgramError("bad pointer %i", p);
    // Undoes the sum made in OP_ADDRESS: field 5 gives 20 bytes past the header, which is word 5
    // again. A negative result would mean the pointer lands in the engine's own header.
    int within = p % pr_edict_size - PR_EDICT_HEADER;
    if (within < 0 || within % 4 || within / 4 + words > progs->entityfields)
        PR_ProgramError("bad pointer %i", p);
    return reinterpret_cast<int32_t *>(reinterpret_cast<unsigned char *>(pr_sv.edicts) + p);
}

// Seconds until the next think set by OP_STATE. A mod_turbo of 1 gives 0.1 - 0.05 = 0.05; from 2
// upwards the difference is no longer positive and 0.0001 is used, which keeps the think time
// after the current time.
float StateDelay() {
    if (!mod_turbo) mod_turbo = Cvar_FindVar("mod_turbo");
    if (!mod_turbo || mod_turbo->value == 0) return 0.1f;
    float d = 0.1f - mod_turbo->value / 20;
    return d > 0 ? d : 0.0001f;
}

// Starts a call: saves the caller, parks the words that the callee's locals will occupy, then
// copies the arguments in. Returns the statement index just before the first one. PR_LeaveFunction
// undoes these steps in reverse.
int PR_EnterFunction(progs_function_t *f) {
    pr_stack[pr_depth].s = pr_xstatement;
    pr_stack[pr_depth].f = pr_xfunction;
    pr_depth++;
    if (pr_depth >= PR_MAX_STACK) PR_ProgramError("stack overflow");

    int32_t *g = PR_GlobalWords();
    const int c = f->locals;
    if (pr_localstack_used + c > PR_LOCALSTACK_SIZE)
        PR_ProgramError("PR_ExecuteProgram: locals stack overflow\n");
    // Must come before the parameter copy below, which overwrites the first of these words. In a
    // recursive call they still hold the locals of the outer invocation.
    memcpy(pr_localstack + pr_localstack_used, g + f->parm_start, (size_t)c * 4);
    pr_localstack_used += c;

    int o = f->parm_start;
    // Arguments arrive in slots three words apart but are stored packed. For a float followed by a
    // vector, slot word 0 goes to local 0 and slot words 3, 4 and 5 go to locals 1, 2 and 3.
    for (int i = 0; i < f->numparms; i++)
        for (int j = 0; j < f->parm_size[i]; j++) g[o++] = g[OFS_PARM0 + i * 3 + j];

    pr_xfunction = f;
    return f->first_statement - 1;  // the loop advances before it executes
}

// Ends the current call by putting the parked words back over its locals and making the caller
// current. The returned index is that of the call statement itself, so the increment in the loop
// of PR_Execute resumes right after it.
int PR_LeaveFunction() {
    if (pr_depth <= 0) Sys_Error("prog stack underflow");
    const int c = pr_xfunction->locals;
    if (pr_localstack_used - c < 0) PR_ProgramError("PR_ExecuteProgram: locals stack underflow\n");
    pr_localstack_used -= c;
    memcpy(PR_GlobalWords() + pr_xfunction->parm_start, pr_localstack + pr_localstack_used,
           (size_t)c * 4);
    pr_depth--;
    pr_xfunction = pr_stack[pr_depth].f;
    return pr_stack[pr_depth].s;
}

void AppendText(char *line, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// Appends at the current end of the line and cuts off what does not fit. The buffer must already
// hold a terminated string, which is why PR_ShowStatement clears its first byte.
void AppendText(char *line, size_t size, const char *fmt, ...) {
    size_t l = strlen(line);
    if (l + 1 >= size) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line + l, size - l, fmt, ap);
    va_end(ap);
}

}  // namespace



int pr_argc;
// While nonzero, PR_Execute prints each statement before running it. PR_ExecuteProgram clears it
// at the start of a call.
int pr_trace;
progs_function_t *pr_xfunction;
// Updated before each statement runs, so that PR_ProgramError can show the failing one and
// PR_EnterFunction can save the place to return to. It is -1 after an unload.
int pr_xstatement;
int pr_depth;
// Words of pr_localstack in use. It rises and falls by the locals count of the function entered or
// left, so it has to change together with pr_depth.
int pr_localstack_used;
// Set just before a builtin is called, from the negated first_statement: -7 stands for builtin 7.
int pr_xbuiltin;

void PR_ShowStatement(const progs_statement_t *s) {
    char line[1024];
    line[0] = 0;
    // The loader lets unknown opcodes through, so the name table is indexed only after this test.
    // Such a statement prints its operands without a name.
    if (s->op < OP_NUMOPS) {
        AppendText(line, sizeof line, "%s ", pr_opnames[s->op]);
        // Pads names to a common width: ADD_F has 5 letters and gets 5 more blanks after the one
        // already added, 11 columns in all.
        for (size_t i = strlen(pr_opnames[s->op]); i < 10; i++) AppendText(line, sizeof line, " ");
    }
    if (s->op == OP_IF || s->op == OP_IFNOT) {
        AppendText(line, sizeof line, "%sbranch %i", ED_GlobalValueText(s->a), s->b);
    } else if (s->op == OP_GOTO) {
        // Branch operands are statement distances, not global offsets, so they are printed as
        // plain numbers.
        AppendText(line, sizeof line, "branch %i", s->a);
    } else if (s->op >= OP_STORE_F && s->op <= OP_STORE_FNC) {
        AppendText(line, sizeof line, "%s", ED_GlobalValueText(s->a));
        // The second operand of a store is its destination. Its old value says nothing about the
        // statement, so only the name is shown.
        AppendText(line, sizeof line, "%s", ED_GlobalNameText(s->b));
    } else {
        if (s->a) AppendText(line, sizeof line, "%s", ED_GlobalValueText(s->a));
        if (s->b) AppendText(line, sizeof line, "%s", ED_GlobalValueText(s->b));
        if (s->c) AppendText(line, sizeof line, "%s", ED_GlobalNameText(s->c));
    }
    Con_Printf("%s\n", line);
}

void PR_StackTrace() {
    if (pr_depth == 0) {
        Con_Printf("<NO STACK>\n");
        return;
    }
    // Saved entries name callers only, so the running function is put into the free entry on top
    // for the loop below to print first.
    pr_stack[pr_depth].f = pr_xfunction;
    for (int i = pr_depth; i >= 0; i--) {
        progs_function_t *f = pr_stack[i].f;
        if (!f)
            Con_Printf("<NO FUNCTION>\n");
        else
            Con_Printf("%12s : %s\n", PR_StringForPrint(f->s_file), PR_StringForPrint(f->s_name));
    }
}

void PR_Profile_f() {
    if (!progs) return;
    int num = 0;
    // Selection by repeated search: each pass finds the largest remaining count and zeroes it, so
    // the loop ends once no positive count is left. Running the command therefore also restarts
    // the measurement.
    for (;;) {
        int max = 0;
        progs_function_t *best = nullptr;
        for (int i = 0; i < progs->numfunctions; i++) {
            if (pr_functions[i].profile > max) {
                max = pr_functions[i].profile;
                best = &pr_functions[i];
            }
        }
        if (!best) break;
        if (num < progs->numfunctions - 1)
            Con_Printf("%7i %s\n", best->profile, PR_StringForPrint(best->s_name));
        num++;
        best->profile = 0;
    }
}

// Reports an error in the game logic and ends it through Host_Error. Callers in this module use
// the checked value right after the call, so they depend on control not coming back.
void PR_ProgramError(const char *fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // pr_xstatement is -1 when nothing has run since the last unload, and then there is no
    // statement to show.
    if (progs && pr_xstatement >= 0 && pr_xstatement < progs->numstatements)
        PR_ShowStatement(pr_statements + pr_xstatement);
    PR_StackTrace();
    Con_Printf("%s\n", text);
    // Cleared only after the trace, which walks the stack by pr_depth, and before Host_Error,
    // which leaves this function.
    pr_depth = 0;
    pr_localstack_used = 0;
    Host_Error("Program error");
}

namespace {

// Expects a function number already checked by PR_ExecuteProgram. It may be entered again from a
// builtin that calls back into the game logic; each entry has its own runaway count and exit
// depth.
void PR_Execute(func_t fnum) {
    progs_function_t *f = &pr_functions[fnum];
    if (f->first_statement < 0) {  // the engine called a builtin directly
        pr_argc = 0;
        int n = -f->first_statement;
        if (n >= pr_numbuiltins) PR_ProgramError("Bad builtin call number");
        pr_xbuiltin = n;
        pr_builtins[n]();
        return;
    }

    // The run ends when the depth falls back to this value, not to zero. A nested run begun at
    // depth 3 thus returns to its builtin at depth 3 and leaves the outer frames alone.
    const int exitdepth = pr_depth;
    int s = PR_EnterFunction(f);
    progs_function_t *xf = pr_xfunction;  // pr_xfunction, kept in a register
    int runaway = PR_RUNAWAY;
    float *const gf = pr_globals;
    int32_t *const gi = PR_GlobalWords();
    const progs_statement_t *const statements = pr_statements;

    for (;;) {
        s++;
        const progs_statement_t *st = statements + s;
        if (!--runaway) PR_ProgramError("runaway loop error");
        // Counted in unsigned arithmetic because signed overflow is undefined in C++.
        xf->profile = (int32_t)((uint32_t)xf->profile + 1);
        pr_xstatement = s;
        if (pr_trace) PR_ShowStatement(st);

        // The same global words are seen as floats and as integers; the opcode decides which view
        // applies.
        float *a = gf + st->a, *b = gf + st->b, *c = gf + st->c;
        int32_t *ia = gi + st->a, *ib = gi + st->b, *ic = gi + st->c;

        switch (st->op) {
        case OP_ADD_F: *c = *a + *b; break;
        case OP_ADD_V: {
            // All three sums are formed before the first store, because the destination may
            // overlap an operand. The other vector operations use temporaries for the same reason.
            float x = a[0] + b[0], y = a[1] + b[1], z = a[2] + b[2];
            c[0] = x; c[1] = y; c[2] = z;
            break;
        }
        case OP_SUB_F: *c = *a - *b; break;
        case OP_SUB_V: {
            float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
            c[0] = x; c[1] = y; c[2] = z;
            break;
        }
        case OP_MUL_F: *c = *a * *b; break;
        case OP_MUL_V: *c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; break;
        case OP_MUL_FV: {
            // The factor is read once up front, since it may itself be one of the words being
            // written.
            float k = *a, x = k * b[0], y = k * b[1], z = k * b[2];
            c[0] = x; c[1] = y; c[2] = z;
            break;
        }
        case OP_MUL_VF: {
            float k = *b, x = k * a[0], y = k * a[1], z = k * a[2];
            c[0] = x; c[1] = y; c[2] = z;
            break;
        }
        case OP_DIV: *c = *a / *b; break;

        // Flags are kept in floats, so both sides are cut to integers first: 6.9 and 3 give 6 & 3
        // = 2. Results beyond 24 significant bits are rounded on the way back to float.
        case OP_BITAND: *c = (float)(FloatToInt(*a) & FloatToInt(*b)); break;
        case OP_BITOR: *c = (float)(FloatToInt(*a) | FloatToInt(*b)); break;

        case OP_GE: *c = *a >= *b; break;
        case OP_LE: *c = *a <= *b; break;
        case OP_GT: *c = *a > *b; break;
        case OP_LT: *c = *a < *b; break;
        case OP_AND: *c = *a != 0 && *b != 0; break;
        case OP_OR: *c = *a != 0 || *b != 0; break;

        case OP_NOT_F: *c = *a == 0; break;
        case OP_NOT_V: *c = a[0] == 0 && a[1] == 0 && a[2] == 0; break;
        // True for handle 0 and also for any other handle whose text is empty.
        case OP_NOT_S: *c = !*ia || !*PR_GetString(*ia); break;
        case OP_NOT_FNC: *c = !*ia; break;
        case OP_NOT_ENT: *c = !*ia; break;

        case OP_EQ_F: *c = *a == *b; break;
        case OP_EQ_V: *c = a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; break;
        case OP_EQ_S: *c = Compare(PR_GetString(*ia), PR_GetString(*ib)) == 0; break;
        case OP_EQ_E: *c = *ia == *ib; break;
        case OP_EQ_FNC: *c = *ia == *ib; break;

        case OP_NE_F: *c = *a != *b; break;
        case OP_NE_V: *c = a[0] != b[0] || a[1] != b[1] || a[2] != b[2]; break;
        // Stores -1, 0 or 1 rather than a plain truth value: comparing "a" with "b" gives -1,
        // which still counts as true.
        case OP_NE_S: *c = (float)Compare(PR_GetString(*ia), PR_GetString(*ib)); break;
        case OP_NE_E: *c = *ia != *ib; break;
        case OP_NE_FNC: *c = *ia != *ib; break;

        case OP_STORE_F:
        case OP_STORE_ENT:
        case OP_STORE_FLD:
        case OP_STORE_S:
        // Copied as an integer, so the bits arrive unchanged whatever type the word holds.
        case OP_STORE_FNC: *ib = *ia; break;
        case OP_STORE_V: {
            int32_t x = ia[0], y = ia[1], z = ia[2];
            ib[0] = x; ib[1] = y; ib[2] = z;
            break;
        }

        case OP_STOREP_F:
        case OP_STOREP_ENT:
        case OP_STOREP_FLD:
        case OP_STOREP_S:
        // The second operand holds a pointer value made by OP_ADDRESS. It is checked again here,
        // because the program can put any number into that word.
        case OP_STOREP_FNC: *PointerWords(*ib, 1) = *ia; break;
        case OP_STOREP_V: {
            int32_t *p = PointerWords(*ib, 3);
            p[0] = ia[0]; p[1] = ia[1]; p[2] = ia[2];
            break;
        }

        case OP_ADDRESS: {
            edict_t *ed = PROG_TO_EDICT(*ia);
            // The first edict can be written only while pr_sv.active is clear. The refusal happens
            // when the address is taken, before any store.
            if (ed == pr_sv.edicts && pr_sv.active) PR_ProgramError("assignment to world entity");
            if (*ib < 0 || *ib >= progs->entityfields) PR_ProgramError("bad field offset %i", *ib);
            *ic = *ia + PR_EDICT_HEADER + *ib * 4;
            break;
        }

        case OP_INDIRECT_F:
        case OP_INDIRECT_ENT:
        case OP_INDIRECT_FLD:
        case OP_INDIRECT_S:
        case OP_INDIRECT_FNC: *ic = *EntityWord(*ia, *ib, 1); break;
        case OP_INDIRECT_V: {
            const int32_t *p = EntityWord(*ia, *ib, 3);
            ic[0] = p[0]; ic[1] = p[1]; ic[2] = p[2];
            break;
        }

        case OP_IFNOT:
            // Tests the raw word, so it serves numbers, strings, entities and functions alike. A
            // float -0 has a nonzero bit pattern and counts as true here, although OP_NOT_F treats
            // it as zero. The -1 offsets the increment at the top of the loop.
            if (!*ia) s += st->b - 1;
            break;
        case OP_IF:
            if (*ia) s += st->b - 1;
            break;
        case OP_GOTO: s += st->a - 1; break;

        case OP_CALL0: case OP_CALL1: case OP_CALL2: case OP_CALL3: case OP_CALL4:
        case OP_CALL5: case OP_CALL6: case OP_CALL7: case OP_CALL8: {
            // The argument count is encoded in the opcode, which requires the nine call opcodes to
            // be consecutive.
            pr_argc = st->op - OP_CALL0;
            const int32_t fn = *ia;
            if (!fn) PR_ProgramError("NULL function");
            if (fn < 0 || fn >= progs->numfunctions) PR_ProgramError("Bad function number %i", fn);
            progs_function_t *nf = &pr_functions[fn];
            if (nf->first_statement < 0) {
                const int n = -nf->first_statement;
                if (n >= pr_numbuiltins) PR_ProgramError("Bad builtin call number");
                pr_xbuiltin = n;
                pr_builtins[n]();
                // The builtin may have run other functions through a nested PR_ExecuteProgram, so
                // the cached pointer is read again.
                xf = pr_xfunction;
                break;
            }
            s = PR_EnterFunction(nf);
            xf = pr_xfunction;
            break;
        }

        case OP_DONE:
        case OP_RETURN:
            // The result is copied out before PR_LeaveFunction, because the operand may be a local
            // whose word is about to be overwritten with the caller's contents. Three words are
            // taken whether or not the result is a vector.
            gi[OFS_RETURN] = ia[0];
            gi[OFS_RETURN + 1] = ia[1];
            gi[OFS_RETURN + 2] = ia[2];
            s = PR_LeaveFunction();
            if (pr_depth == exitdepth) return;
            xf = pr_xfunction;
            break;

        // Sets up an animation step on the self entity: frame from the first operand, think
        // function from the second, and the next think time from the current time plus StateDelay.
        case OP_STATE: {
            edict_t *ed = PROG_TO_EDICT(pr_global_struct->self);
            ed->v.next_think = pr_global_struct->time + StateDelay();
            if (*a != ed->v.frame) ed->v.frame = *a;
            ed->v.think = *ib;
            break;
        }

        // CheckProgs accepts opcodes outside the known range, so this is where they are refused,
        // and only if they are reached.
        default: PR_ProgramError("Bad opcode %i", st->op);
        }
    }
}

}  // namespace

// Entry point for the engine. Function 0 is the null function and is an error here, as it is in a
// call statement.
void PR_ExecuteProgram(func_t fnum) {
    if (!progs || fnum <= 0 || fnum >= progs->numfunctions) {
        if (progs && pr_global_struct->self) {
            const int self = pr_global_struct->self;
            // The entity is checked by hand because PROG_TO_EDICT would raise an error of its own
            // and hide the one being reported. The first edict, value 0, is not printed.
            if (pr_sv.edicts && self > 0 && self % pr_edict_size == 0 &&
                self / pr_edict_size < pr_sv.num_edicts)
                ED_PrintEdict(PROG_TO_EDICT(self));
        }
        Host_Error("PR_ExecuteProgram: NULL function");
    }
    pr_trace = 0;
    try {
        PR_Execute(fnum);
    } catch (...) {
        // Whatever ends the game in the middle of a call (a host error raised by a builtin)
        // leaves no stale frames for the next call.
        pr_depth = 0;
        pr_localstack_used = 0;
        throw;
    }
}
