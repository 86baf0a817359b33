// The builtin table. The engine services behind most slots come with the server; until they
// do, those slots hold a placeholder that stops the game logic with a clear program error.
#include "server/progs.h"

#include "core/console.h"

namespace {

// Fills slots 0, 5, 33, 39, 42, 50, 60 to 66, 71 and 119. Unlike PF_later, its message gives no
// builtin number.
void PF_unimplemented() { PR_ProgramError("unimplemented builtin"); }

// Placeholder for the slots whose builtins arrive with the server.
void PF_later() { PR_ProgramError("builtin %i is not available in this build", pr_xbuiltin); }

void PF_break_statement() {
    // The console line comes first because the program error on the next line stops the game
    // logic.
    Con_Printf("break statement\n");
    PR_ProgramError("break statement");
}

void PF_print_all_edicts() { ED_PrintEdicts(); }
void PF_trace_on() { pr_trace = 1; }
void PF_trace_off() { pr_trace = 0; }
// The argument arrives as an entity value in the first parameter slot and must become an edict
// pointer before ED_PrintEdict can read its header and fields.
void PF_print_edict() { ED_PrintEdict(PROG_TO_EDICT(PR_GlobalWords()[OFS_PARM0])); }

}  // namespace

// The position in the table is the builtin number, and each row's comment gives the number of its
// first entry, so in row 28 PF_trace_off is builtin 30. Inserting or removing an entry shifts
// every later builtin. WriteStatic in server/pr_edict.cpp also relies on this order, as it calls
// slot 20 directly.
builtin_t pr_builtins[PR_NUMBUILTINS] = {
    /*   0 */ PF_unimplemented, PF_later, PF_later, PF_later,
    /*   4 */ PF_later, PF_unimplemented, PF_break_statement, PF_later,
    /*   8 */ PF_later, PF_later, PF_later, PF_later,
    /*  12 */ PF_later, PF_later, PF_later, PF_later,
    /*  16 */ PF_later, PF_later, PF_later, PF_later,
    /*  20 */ PF_later, PF_later, PF_later, PF_later,
    /*  24 */ PF_later, PF_later, PF_later, PF_later,
    /*  28 */ PF_print_all_edicts, PF_trace_on, PF_trace_off, PF_print_edict,
    /*  32 */ PF_later, PF_unimplemented, PF_later, PF_later,
    /*  36 */ PF_later, PF_later, PF_later, PF_unimplemented,
    /*  40 */ PF_later, PF_later, PF_unimplemented, PF_later,
    /*  44 */ PF_later, PF_later, PF_later, PF_later,
    /*  48 */ PF_later, PF_later, PF_unimplemented, PF_later,
    /*  52 */ PF_later, PF_later, PF_later, PF_later,
    /*  56 */ PF_later, PF_later, PF_later, PF_later,
    /*  60 */ PF_unimplemented, PF_unimplemented, PF_unimplemented, PF_unimplemented,
    /*  64 */ PF_unimplemented, PF_unimplemented, PF_unimplemented, PF_later,
    /*  68 */ PF_later, PF_later, PF_later, PF_unimplemented,
    /*  72 */ PF_later, PF_later, PF_later, PF_later,
    /*  76 */ PF_later, PF_later, PF_later, PF_later,
    /*  80 */ PF_later, PF_later, PF_later, PF_later,
    /*  84 */ PF_later, PF_later, PF_later, PF_later,
    /*  88 */ PF_later, PF_later, PF_later, PF_later,
    /*  92 */ PF_later, PF_later, PF_later, PF_later,
    /*  96 */ PF_later, PF_later, PF_later, PF_later,
    /* 100 */ PF_later, PF_later, PF_later, PF_later,
    /* 104 */ PF_later, PF_later, PF_later, PF_later,
    /* 108 */ PF_later, PF_later, PF_later, PF_later,
    /* 112 */ PF_later, PF_later, PF_later, PF_later,
    /* 116 */ PF_later, PF_later, PF_later, PF_unimplemented,
};
// Follows the array size, but entries missing from the list above would be null pointers.
const int pr_numbuiltins = PR_NUMBUILTINS;
