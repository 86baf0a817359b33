// Game-logic program loader: the file's checks and gate, the loaded tables, engine strings,
// optional fields, edict addressing, and the module's commands and cvars.
#include "server/progs.h"

#include <cstdarg>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"

// Size in words by type number; only the fourth type, the vector, takes three.
const int pr_type_size[ev_numtypes] = {1, 1, 1, 3, 1, 1, 1, 1};

// This pointer and the tables below point straight into the loaded image, so the image must stay
// in memory until the next load. A null progs means that no program is loaded.
progs_header_t *progs;
progs_function_t *pr_functions;
progs_statement_t *pr_statements;
progs_def_t *pr_globaldefs;
progs_def_t *pr_fielddefs;
const char *pr_strings;
// Two views of the same storage, global_words: pr_globals by word index, pr_global_struct by the
// engine's field names. Unlike the tables above, the words are a copy, so running the program does
// not alter the image.
float *pr_globals;
progs_globals_t *pr_global_struct;
// Distance in bytes from one edict to the next. Entity values in the program are multiples of it,
// which is how a bad reference is recognised.
int pr_edict_size;
// Checksum over the entire file, not to be confused with the crc field in the header that selects
// the supported program interface.
unsigned short pr_crc;
float pr_standardprogs;
// Byte offsets from ED_FieldOffset, looked up once per load; 0 means the program does not define
// the field.
pr_optional_fields_t pr_fields;
// The edict array and its limits, which the addressing functions below check against. While edicts
// is null they all raise an error.
pr_server_t pr_sv;

namespace {

// The global words, padded to at least the engine's fixed globals.
std::vector<int32_t> global_words;
// Engine strings seen by the program: handle -1 - i names engine_strings[i].
std::vector<const char *> engine_strings;
// Keyed by address, not by text: equal strings at two addresses get two handles. OP_EQ_S is
// unaffected because it compares the characters.
std::unordered_map<const char *, int> engine_string_handles;

// These objects need static storage, since PR_Init registers them by address.
cvar_t nomonsters = {"nomonsters", (char *)"0", 0, 0, 0, nullptr, 0, nullptr};
cvar_t gamecfg = {"gamecfg", (char *)"0", 0, 0, 0, nullptr, 0, nullptr};
cvar_t scratch1 = {"scratch1", (char *)"0", 0, 0, 0, nullptr, 0, nullptr};
cvar_t scratch2 = {"scratch2", (char *)"0", 0, 0, 0, nullptr, 0, nullptr};
cvar_t scratch3 = {"scratch3", (char *)"0", 0, 0, 0, nullptr, 0, nullptr};
cvar_t scratch4 = {"scratch4", (char *)"0", 0, 0, 0, nullptr, 0, nullptr};
cvar_t savedgamecfg = {"savedgamecfg", (char *)"0", 1, 0, 0, nullptr, 0, nullptr};
cvar_t saved1 = {"saved1", (char *)"0", 1, 0, 0, nullptr, 0, nullptr};
cvar_t saved2 = {"saved2", (char *)"0", 1, 0, 0, nullptr, 0, nullptr};
cvar_t saved3 = {"saved3", (char *)"0", 1, 0, 0, nullptr, 0, nullptr};
cvar_t saved4 = {"saved4", (char *)"0", 1, 0, 0, nullptr, 0, nullptr};

// Drops everything derived from the previous image. Handles of engine strings given out earlier
// become invalid, because numbering starts again from -1.
void PR_Unload() {
    progs = nullptr;
    pr_functions = nullptr;
    pr_statements = nullptr;
    pr_globaldefs = nullptr;
    pr_fielddefs = nullptr;
    pr_strings = nullptr;
    pr_globals = nullptr;
    pr_global_struct = nullptr;
    pr_edict_size = 0;
    global_words.clear();
    engine_strings.clear();
    engine_string_handles.clear();
    memset(&pr_fields, 0, sizeof pr_fields);
    // Nothing of the executor may point into the old image.
    pr_xfunction = nullptr;
    // Outside the valid range on purpose, so that PR_ProgramError does not try to print a
    // statement.
    pr_xstatement = -1;
    pr_depth = 0;
    pr_localstack_used = 0;
}

// Operand use per opcode: unused, one global word, three global words (a vector), a branch.
enum { U, G, V, B };
// How one opcode uses its three operands; CheckProgs applies it to each statement, so that the
// executor can index the globals without tests of its own.
struct operand_use_t { unsigned char a, b, c; };
// Rows follow the opcode enum, and a new opcode needs its row at the same position. A row that
// claims less than the executor touches would let a bad file reach memory beyond the globals.
const operand_use_t operand_use[OP_NUMOPS] = {
    {G, U, U},  // DONE (copies three words; the globals carry two spare words behind them)
    {G, G, G}, {V, V, G}, {G, V, V}, {V, G, V}, {G, G, G},  // MUL_F MUL_V MUL_FV MUL_VF DIV
    {G, G, G}, {V, V, V}, {G, G, G}, {V, V, V},             // ADD_F ADD_V SUB_F SUB_V
    {G, G, G}, {V, V, G}, {G, G, G}, {G, G, G}, {G, G, G},  // EQ_F EQ_V EQ_S EQ_E EQ_FNC
    {G, G, G}, {V, V, G}, {G, G, G}, {G, G, G}, {G, G, G},  // NE_F NE_V NE_S NE_E NE_FNC
    {G, G, G}, {G, G, G}, {G, G, G}, {G, G, G},             // LE GE LT GT
    {G, G, G}, {G, G, V}, {G, G, G}, {G, G, G}, {G, G, G}, {G, G, G},  // INDIRECT
    {G, G, G},                                                          // ADDRESS
    {G, G, U}, {V, V, U}, {G, G, U}, {G, G, U}, {G, G, U}, {G, G, U},  // STORE
    {G, G, U}, {V, G, U}, {G, G, U}, {G, G, U}, {G, G, U}, {G, G, U},  // STOREP
    {G, U, U},                                                          // RETURN
    {G, U, G}, {V, U, G}, {G, U, G}, {G, U, G}, {G, U, G},              // NOT
    {G, B, U}, {G, B, U},                                               // IF IFNOT
    {G, U, U}, {G, U, U}, {G, U, U}, {G, U, U}, {G, U, U},              // CALL0-4
    {G, U, U}, {G, U, U}, {G, U, U}, {G, U, U},                         // CALL5-8
    {G, G, U},                                                          // STATE
    {B, U, U},                                                          // GOTO
    {G, G, G}, {G, G, G}, {G, G, G}, {G, G, G},                         // AND OR BITAND BITOR
};

// Where the reason for rejecting a file goes. The text buffer belongs to the caller and may be
// null, in which case only the result tells of the refusal.
struct refusal_t {
    char *text;
    int size;
    bool failed;
};

// Records the first reason and ignores later ones. It returns false so that a check can refuse and
// return in one statement; in PR_LoadProgsFromMemory the same value becomes 0.
__attribute__((format(printf, 2, 3))) bool Refuse(refusal_t &r, const char *fmt, ...) {
    if (!r.failed) {
        va_list ap;
        va_start(ap, fmt);
        if (r.text && r.size > 0) vsnprintf(r.text, r.size, fmt, ap);
        va_end(ap);
        r.failed = true;
    }
    return false;
}

bool SectionInFile(refusal_t &r, const char *what, int32_t ofs, int32_t count, int recsize,
                   int align, int filesize) {
    if (count < 0) return Refuse(r, "PR_LoadProgs: negative %s count %i", what, count);
    // Computed in 64 bits because the counts come from the file: 1073741824 records of 4 bytes
    // make 4294967296, which would wrap to 0 in 32 bits and pass.
    if (ofs < 0 || (int64_t)ofs + (int64_t)count * recsize > filesize)
        return Refuse(r, "PR_LoadProgs: %s section (offset %i, %i records) outside the file", what,
                      ofs, count);
    // Offsets are relative to the image, whose own address is checked for 4-byte alignment by the
    // caller. Together the two tests make the records readable in place.
    if (ofs % align) return Refuse(r, "PR_LoadProgs: %s section at %i not aligned", what, ofs);
    return true;
}

// Checks only where a string starts. That it also ends inside the block follows from the
// terminator test in CheckProgs.
bool StringInBlock(refusal_t &r, const char *what, int index, int32_t s, int32_t numstrings) {
    if (s < 0 || s >= numstrings)
        return Refuse(r, "PR_LoadProgs: %s %i names string %i outside the string block", what,
                      index, s);
    return true;
}

bool OperandOk(refusal_t &r, int statement, int use, int value, int numglobals,
               int numstatements) {
    switch (use) {
    case G:
    case V:
        // A vector needs its last word inside as well: with 100 globals it may start at 97, while
        // a single word may sit at 99.
        if (value < 0 || value + (use == V ? 3 : 1) > numglobals)
            return Refuse(r, "PR_LoadProgs: statement %i uses global %i beyond %i globals",
                          statement, value, numglobals);
        return true;
    case B:
        // Branches are relative to their own statement: a distance of -3 at statement 10 leads to
        // 7. A distance of 0 is accepted and loops until the runaway counter stops it.
        if (statement + value < 0 || statement + value >= numstatements)
            return Refuse(r, "PR_LoadProgs: statement %i branches to %i outside the statements",
                          statement, statement + value);
        return true;
    default:
        return true;
    }
}

// Everything the executor and the entity dictionary rely on without checking again.
bool CheckProgs(refusal_t &r, const unsigned char *data, int size) {
    // The header is read without a size test here, so the caller must already have made sure that
    // the file is long enough for one.
    const progs_header_t *h = reinterpret_cast<const progs_header_t *>(data);
    if (!SectionInFile(r, "statement", h->ofs_statements, h->numstatements,
                       sizeof(progs_statement_t), 4, size) ||
        !SectionInFile(r, "global definition", h->ofs_globaldefs, h->numglobaldefs,
                       sizeof(progs_def_t), 4, size) ||
        !SectionInFile(r, "field definition", h->ofs_fielddefs, h->numfielddefs,
                       sizeof(progs_def_t), 4, size) ||
        !SectionInFile(r, "function", h->ofs_functions, h->numfunctions,
                       sizeof(progs_function_t), 4, size) ||
        !SectionInFile(r, "string", h->ofs_strings, h->numstrings, 1, 1, size) ||
        !SectionInFile(r, "global", h->ofs_globals, h->numglobals, 4, 4, size))
        return false;
    // With a zero in the last byte, any string that starts inside the block also ends inside it,
    // so strlen and strcmp cannot run past it.
    if (h->numstrings < 1 || data[h->ofs_strings + h->numstrings - 1] != 0)
        return Refuse(r, "PR_LoadProgs: string block does not end with a terminator");
    // The limit bounds the size of an edict: 65536 fields of 4 bytes are 262144 bytes, far from
    // overflowing the int arithmetic on sizes.
    if (h->entityfields < 0 || h->entityfields > 65536)
        return Refuse(r, "PR_LoadProgs: bad entity field count %i", h->entityfields);
    if (h->numfunctions < 1) return Refuse(r, "PR_LoadProgs: no functions");

    const int numglobals = h->numglobals, numstatements = h->numstatements;
    const int32_t numstrings = h->numstrings;
    const progs_statement_t *st =
        reinterpret_cast<const progs_statement_t *>(data + h->ofs_statements);
    for (int i = 0; i < numstatements; i++) {
        if (st[i].op >= OP_NUMOPS) continue;  // refused when it runs ("Bad opcode")
        const operand_use_t &u = operand_use[st[i].op];
        if (!OperandOk(r, i, u.a, st[i].a, numglobals, numstatements) ||
            !OperandOk(r, i, u.b, st[i].b, numglobals, numstatements) ||
            !OperandOk(r, i, u.c, st[i].c, numglobals, numstatements))
            return false;
    }
    if (numstatements > 0) {
        // Execution must not continue behind the table. Conditional branches and calls are refused
        // as the last statement because both can go on to the next one; an unknown opcode is
        // allowed, since running it raises an error.
        int last = st[numstatements - 1].op;
        if (last != OP_DONE && last != OP_RETURN && last != OP_GOTO && last < OP_NUMOPS)
            return Refuse(r, "PR_LoadProgs: the last statement runs off the end");
    }

    const progs_function_t *f = reinterpret_cast<const progs_function_t *>(data + h->ofs_functions);
    for (int i = 0; i < h->numfunctions; i++) {
        if (!StringInBlock(r, "function", i, f[i].s_name, numstrings) ||
            !StringInBlock(r, "function", i, f[i].s_file, numstrings))
            return false;
        if (i == 0) continue;  // the null function is never entered
        if (f[i].first_statement < 0) {
            // Widened before the sign change, as the negative of the smallest 32-bit integer does
            // not fit in 32 bits.
            if ((int64_t)-(int64_t)f[i].first_statement >= PR_NUMBUILTINS)
                return Refuse(r, "PR_LoadProgs: function %i calls builtin %lli beyond %i", i,
                              -(long long)f[i].first_statement, PR_NUMBUILTINS);
            continue;
        }
        // This also refuses a function with code when the file has no statements at all.
        if (f[i].first_statement >= numstatements)
            return Refuse(r, "PR_LoadProgs: function %i starts at statement %i beyond %i", i,
                          f[i].first_statement, numstatements);
        // PR_EnterFunction and PR_LeaveFunction copy this range of globals in one block and rely
        // on it lying inside.
        if (f[i].parm_start < 0 || f[i].locals < 0 ||
            (int64_t)f[i].parm_start + f[i].locals > numglobals)
            return Refuse(r, "PR_LoadProgs: function %i locals (%i from %i) beyond %i globals", i,
                          f[i].locals, f[i].parm_start, numglobals);
        // Bounds the index into parm_size, both in the loop below and in PR_EnterFunction.
        if (f[i].numparms < 0 || f[i].numparms > PR_MAX_PARMS)
            return Refuse(r, "PR_LoadProgs: function %i has %i parameters", i, f[i].numparms);
        int words = 0;
        for (int p = 0; p < f[i].numparms; p++) {
            // An argument slot is three words wide, so a larger size would read into the next
            // argument.
            if (f[i].parm_size[p] != 1 && f[i].parm_size[p] != 3)
                return Refuse(r, "PR_LoadProgs: function %i parameter %i has size %i", i, p,
                              f[i].parm_size[p]);
            words += f[i].parm_size[p];
        }
        // Only the words counted as locals are saved and restored around a call. Parameters
        // reaching beyond them would overwrite other globals for good.
        if (words > f[i].locals)
            return Refuse(r, "PR_LoadProgs: function %i parameters (%i words) exceed its locals",
                          i, words);
    }

    const int32_t *globals = reinterpret_cast<const int32_t *>(data + h->ofs_globals);
    const progs_def_t *gd = reinterpret_cast<const progs_def_t *>(data + h->ofs_globaldefs);
    for (int i = 0; i < h->numglobaldefs; i++) {
        // The flag shares the word with the type and has to be removed before the type can index
        // the size table.
        int type = gd[i].type & ~DEF_SAVEGLOBAL;
        // Types outside the table are not refused; they count as one word.
        int words = type < ev_numtypes ? pr_type_size[type] : 1;
        if (!StringInBlock(r, "global definition", i, gd[i].s_name, numstrings)) return false;
        if (gd[i].ofs + words > numglobals)
            return Refuse(r, "PR_LoadProgs: global definition %i at %i beyond %i globals", i,
                          gd[i].ofs, numglobals);
        // The initial value of a string global must be a valid string offset too, not only the
        // name of the definition.
        if (type == ev_string &&
            !StringInBlock(r, "string global", gd[i].ofs, globals[gd[i].ofs], numstrings))
            return false;
    }
    const progs_def_t *fd = reinterpret_cast<const progs_def_t *>(data + h->ofs_fielddefs);
    for (int i = 0; i < h->numfielddefs; i++) {
        if (fd[i].type & DEF_SAVEGLOBAL)
            return Refuse(r, "PR_LoadProgs: pr_fielddefs[i].type & DEF_SAVEGLOBAL");
        int type = fd[i].type;
        int words = type < ev_numtypes ? pr_type_size[type] : 1;
        if (!StringInBlock(r, "field definition", i, fd[i].s_name, numstrings)) return false;
        // Measured against the program's own field count, the same limit that EntityWord and
        // PointerWords enforce at run time.
        if (fd[i].ofs + words > h->entityfields)
            return Refuse(r, "PR_LoadProgs: field definition %i at %i beyond %i entity words", i,
                          fd[i].ofs, h->entityfields);
    }
    return true;
}

// Needs the definition tables of the new program, so it runs at the end of a load. Each entry is
// overwritten, with 0 where the program lacks the field.
void FindOptionalFields() {
    pr_fields.ammo_slugs1 = ED_FieldOffset("ammo_slugs1");
    pr_fields.ammo_darts1 = ED_FieldOffset("ammo_darts1");
    pr_fields.ammo_magma_darts = ED_FieldOffset("ammo_magma_darts");
    pr_fields.ammo_missiles1 = ED_FieldOffset("ammo_missiles1");
    pr_fields.ammo_cluster_missiles = ED_FieldOffset("ammo_cluster_missiles");
    pr_fields.ammo_charges1 = ED_FieldOffset("ammo_charges1");
    pr_fields.ammo_pulse = ED_FieldOffset("ammo_pulse");
    pr_fields.nodrawtoclient = ED_FieldOffset("nodrawtoclient");
    pr_fields.drawonlytoclient = ED_FieldOffset("drawonlytoclient");
    pr_fields.alpha = ED_FieldOffset("alpha");
    pr_fields.renderamt = ED_FieldOffset("renderamt");
    pr_fields.scale = ED_FieldOffset("scale");
    pr_fields.glow_size = ED_FieldOffset("glow_size");
    pr_fields.glow_red = ED_FieldOffset("glow_red");
    pr_fields.glow_green = ED_FieldOffset("glow_green");
    pr_fields.glow_blue = ED_FieldOffset("glow_blue");
    pr_fields.items2 = ED_FieldOffset("items2");
    pr_fields.gravity = ED_FieldOffset("gravity");
    pr_fields.gravityorg = ED_FieldOffset("gravityorg");
    pr_fields.autoanimagic = ED_FieldOffset("autoanimagic");
    pr_fields.autoanimagic_lowframe = ED_FieldOffset("autoanimagic_lowframe");
    pr_fields.targetname = ED_FieldOffset("targetname");
}

void PrintBar(const char *before, const char *after) {
    // One byte for the left end, 25 for the middle, one for the right end and one for the
    // terminator: 28 in all.
    char bar[28];
    bar[0] = 0x1d;
    memset(bar + 1, 0x1e, 25);
    bar[26] = 0x1f;
    bar[27] = 0;
    Con_Printf("%s%s%s", before, bar, after);
}

}  // namespace

// Checks a program image and makes it current, returning 1, or 0 with a reason in error. The image
// is not copied apart from its globals, so the caller must keep it alive. The previous program is
// dropped first; after a refusal none is loaded.
int PR_LoadProgsFromMemory(unsigned char *data, int size, char *error, int errorsize) {
    refusal_t r = {error, errorsize, false};
    if (error && errorsize > 0) error[0] = 0;
    PR_Unload();
    pr_crc = CRC_Block(data, size);

    // The cast keeps the comparison signed; otherwise a negative size would turn into a huge
    // unsigned number and pass.
    if (size < (int)sizeof(progs_header_t))
        return Refuse(r, "PR_LoadProgs: file too short (%i bytes)", size);
    if (reinterpret_cast<uintptr_t>(data) % 4) return Refuse(r, "PR_LoadProgs: misaligned image");
    // The image is used in place: this engine only runs on little-endian machines, so the
    // file's words are already in host order.
    const progs_header_t *h = reinterpret_cast<const progs_header_t *>(data);

    PrintBar("\n\nprogs.dat ", "\n");
    // Only two program interfaces are accepted. The engine lays its own structures over the
    // program's globals and entity fields, so a different layout would be misread without any
    // error.
    if (h->crc == PROGHEADER_CRC_STANDARD) {
        Con_Printf("DelmoKorvo or Standard Korvo Compatible Mod. CRC is %i\n", h->crc);
        pr_standardprogs = 1;
    } else if (h->crc == PROGHEADER_CRC_ENHANCED) {
        Con_Printf("Enhanced Miradore Mod found. CRC is %i.\n", h->crc);
        pr_standardprogs = 0;
    } else {
        return Refuse(r, "progs.dat system vars not supported by engine.");
    }
    PrintBar("\n", "\n\n");

    // All checks come before the first table pointer is set, so a refused file does not leave the
    // module half loaded.
    if (!CheckProgs(r, data, size)) return 0;

    progs = reinterpret_cast<progs_header_t *>(data);
    pr_functions = reinterpret_cast<progs_function_t *>(data + progs->ofs_functions);
    pr_strings = reinterpret_cast<const char *>(data + progs->ofs_strings);
    pr_globaldefs = reinterpret_cast<progs_def_t *>(data + progs->ofs_globaldefs);
    pr_fielddefs = reinterpret_cast<progs_def_t *>(data + progs->ofs_fielddefs);
    pr_statements = reinterpret_cast<progs_statement_t *>(data + progs->ofs_statements);

    // RETURN copies three words from any global: two spare zero words follow the last one.
    int words = progs->numglobals > PR_ENGINE_GLOBALS ? progs->numglobals : PR_ENGINE_GLOBALS;
    // A program with fewer globals than the engine's structure is padded with zeros, so that
    // pr_global_struct stays inside the storage. The vector is not resized again until the next
    // load, which keeps the pointers below valid.
    global_words.assign((size_t)words + 2, 0);
    memcpy(global_words.data(), data + progs->ofs_globals, (size_t)progs->numglobals * 4);
    pr_globals = reinterpret_cast<float *>(global_words.data());
    pr_global_struct = reinterpret_cast<progs_globals_t *>(global_words.data());

    // Room for whichever is larger, the program's fields or the engine's, because the engine
    // reaches its own fields through edict_t even if the program declares fewer.
    int fields = progs->entityfields > PR_ENGINE_FIELDS ? progs->entityfields : PR_ENGINE_FIELDS;
    const int align = (int)alignof(edict_t);
    // Rounded up so that every edict in the array is aligned: with an alignment of 8, a sum of 101
    // becomes 108 / 8 * 8 = 104.
    pr_edict_size = (PR_EDICT_HEADER + fields * 4 + align - 1) / align * align;

    FindOptionalFields();
    return 1;
}

// Loads the file named by mod_progs, or game.dat without that cvar, and falls back to progs.dat if
// it is not found. Having no usable program is fatal, unlike in PR_LoadProgsFromMemory, which
// reports it to the caller.
void PR_LoadProgs() {
    cvar_t *mod_progs = Cvar_FindVar("mod_progs");
    const char *name = mod_progs && mod_progs->string ? mod_progs->string : "game.dat";
    unsigned char *data = COM_LoadHunkFile(name);
    if (!data) {
        Con_Printf("%s not found, searching progs.dat\n", name);
        data = COM_LoadHunkFile("progs.dat");
    }
    if (!data) Sys_Error("PR_LoadProgs: couldn't load progs.dat");
    // Taken right after the load, because com_filesize is a shared variable that describes the
    // file loaded last.
    int size = com_filesize;
    Con_DPrintf("Programs occupy %iK.\n", size / 1024);
    char error[256];
    if (!PR_LoadProgsFromMemory(data, size, error, sizeof error)) Sys_Error("%s", error);
}

// Converts the word offset of a field to bytes: word 5 gives 20. A missing field gives 0, and so
// would a field at word 0, so the two cannot be told apart.
int ED_FieldOffset(const char *name) {
    progs_def_t *d = ED_FindFieldDef(name);
    return d ? d->ofs * 4 : 0;
}

// ---------------------------------------------------------------------------------------------
// Strings

namespace {
// Resolves both kinds of string value, or returns null. Values from 0 up are offsets into the
// program's string block; negative ones are engine strings, where -1 is entry 0 and -3 is entry 2.
const char *StringIfValid(string_t s) {
    if (!progs) return nullptr;
    if (s >= 0) return s < progs->numstrings ? pr_strings + s : nullptr;
    // Widened first, so that the smallest 32-bit value also gives a proper index to compare.
    int64_t i = -1 - (int64_t)s;
    return i < (int64_t)engine_strings.size() ? engine_strings[i] : nullptr;
}
}  // namespace

// For values coming from the game logic: a bad one is a program error, so callers can use the
// result without a null test.
const char *PR_GetString(string_t s) {
    const char *text = StringIfValid(s);
    if (!text) PR_ProgramError("bad string %i", s);
    return text;
}

// For printers that must not raise errors of their own.
const char *PR_StringForPrint(string_t s) {
    const char *text = StringIfValid(s);
    return text ? text : "<bad string>";
}

// Gives an engine string a value that the program can hold. Only the pointer is kept, so the text
// must stay in place as long as the program may use the handle. Null, or no program loaded, gives
// 0.
string_t PR_SetEngineString(const char *s) {
    if (!progs || !s) return 0;
    // Text that already lies in the program's string block is named by its offset and needs no
    // handle.
    if (s >= pr_strings && s < pr_strings + progs->numstrings) return (string_t)(s - pr_strings);
    // Passing the same address again returns the earlier handle, so repeated calls do not make the
    // table grow.
    auto it = engine_string_handles.find(s);
    if (it != engine_string_handles.end()) return it->second;
    int handle = -1 - (int)engine_strings.size();
    engine_strings.push_back(s);
    engine_string_handles.emplace(s, handle);
    return handle;
}

// Copies text to the hunk while resolving backslash pairs. The output is at most as long as the
// input, so the space for the unconverted text is enough.
string_t ED_NewString(const char *text) {
    int l = (int)strlen(text) + 1;
    char *out = static_cast<char *>(Hunk_AllocName(l, "string"));
    char *p = out;
    for (int i = 0; i < l - 1; i++) {
        // A backslash followed by n becomes a newline; followed by any other character, the pair
        // becomes one backslash and that character is dropped. A backslash at the very end has no
        // partner and is copied as it is.
        if (text[i] == '\\' && i < l - 2) {
            i++;
            *p++ = text[i] == 'n' ? '\n' : '\\';
        } else {
            *p++ = text[i];
        }
    }
    *p = 0;
    return PR_SetEngineString(out);
}

// ---------------------------------------------------------------------------------------------
// Edict addressing

edict_t *EDICT_NUM(int n) {
    // The bound is max_edicts, not num_edicts as in the two functions below, so slots that are
    // allocated but not yet counted can be addressed as well.
    if (n < 0 || n >= pr_sv.max_edicts || !pr_sv.edicts) Host_Error("EDICT_NUM: bad number %i", n);
    return reinterpret_cast<edict_t *>(reinterpret_cast<unsigned char *>(pr_sv.edicts) +
                                       (ptrdiff_t)n * pr_edict_size);
}

// Inverse of EDICT_NUM for edicts below num_edicts. A pointer into the middle of an edict is
// refused through the remainder test.
int NUM_FOR_EDICT(const edict_t *e) {
    ptrdiff_t b = reinterpret_cast<const unsigned char *>(e) -
                  reinterpret_cast<const unsigned char *>(pr_sv.edicts);
    if (!pr_sv.edicts || pr_edict_size <= 0 || b < 0 || b % pr_edict_size ||
        b / pr_edict_size >= pr_sv.num_edicts)
        Sys_Error("NUM_FOR_EDICT: bad pointer");
    return (int)(b / pr_edict_size);
}

// Turns an entity value of the program, a byte offset, into a pointer. As the value comes from the
// game logic, a bad one raises a program error with a stack trace, where NUM_FOR_EDICT treats a
// bad engine pointer as fatal.
edict_t *PROG_TO_EDICT(int e) {
    if (!pr_sv.edicts || e < 0 || e % pr_edict_size || e / pr_edict_size >= pr_sv.num_edicts)
        PR_ProgramError("bad entity reference %i", e);
    return reinterpret_cast<edict_t *>(reinterpret_cast<unsigned char *>(pr_sv.edicts) + e);
}

// ---------------------------------------------------------------------------------------------

void ED_PrintEdict_f();
void ED_PrintEdicts_f();
void ED_Count_f();

// Registers the console commands and cvars of the module. It does not depend on a loaded program:
// PR_Profile_f, for one, returns at once when there is none.
void PR_Init() {
    Cmd_AddCommand("edict", ED_PrintEdict_f);
    Cmd_AddCommand("edicts", ED_PrintEdicts_f);
    Cmd_AddCommand("edictcount", ED_Count_f);
    Cmd_AddCommand("profile", PR_Profile_f);
    Cvar_RegisterVariable(&nomonsters);
    Cvar_RegisterVariable(&gamecfg);
    Cvar_RegisterVariable(&scratch1);
    Cvar_RegisterVariable(&scratch2);
    Cvar_RegisterVariable(&scratch3);
    Cvar_RegisterVariable(&scratch4);
    Cvar_RegisterVariable(&savedgamecfg);
    Cvar_RegisterVariable(&saved1);
    Cvar_RegisterVariable(&saved2);
    Cvar_RegisterVariable(&saved3);
    Cvar_RegisterVariable(&saved4);
}
