/*
 * Assembles a bytecode program for the game's virtual machine in memory and serialises it to one
 * binary image. Names, constants, functions and code go into growing tables that refer to each
 * other by index or byte offset, so an entry keeps its position once it is added. Globals,
 * parameters, locals and constants share a single word array, and instruction operands are word
 * numbers in it. The expected order is DeclareSystemDefs on a fresh Builder, then Begin, emitting
 * and End for each function, and finally Build, which only reads the tables.
 */
#include "mkprogs/progs_builder.h"

#include <cstring>
#include <stdexcept>

#include "lib/bytes.h"

namespace progsbuild {

// A word is one 32-bit slot, and a vector takes three in a row. Global, Field and Local all size
// their storage through this.
int Words(Type t) { return t == T_VECTOR ? 3 : 1; }

// Fills entry 0 of every table, so real strings, statements, functions and defs start at 1. The
// first kReservedGlobals words are set aside before anything can be allocated; Call passes
// arguments and results through fixed words such as kReturn.
Builder::Builder() {
    strings.push_back('\0');
    interned_[""] = 0;
    globals.assign(kReservedGlobals, 0);
    statements.push_back({DONE, 0, 0, 0});  // statement 0 is never run
    functions.push_back(Function());          // function 0 is the null function
    globaldefs.push_back({T_VOID, 0, 0});
    fielddefs.push_back({T_VOID, 0, 0});
}

// Returns the byte offset of the text in the string block, adding it once and sharing it
// afterwards. The offset is the block's size before the append: on a fresh builder "self" gets 1,
// and "other" then gets 6, after four letters and a terminator.
int32_t Builder::Str(const std::string &text) {
    auto it = interned_.find(text);
    if (it != interned_.end()) return it->second;
    int32_t ofs = (int32_t)strings.size();
    strings += text;
    strings.push_back('\0');
    interned_[text] = ofs;
    return ofs;
}

// Hands out zeroed words at the end of the array and returns the first one's index. Growth can
// move the array, so keep word numbers across calls, not pointers or references into globals.
int Builder::Allocate(int words) {
    int w = (int)globals.size();
    globals.resize(globals.size() + words, 0);
    return w;
}

// A vector gets one def for the whole and three float defs that alias its words, so a vector "v"
// at word 40 also yields v_x at 40, v_y at 41 and v_z at 42. Only the whole carries the save flag,
// and only the base name can be found through GlobalWord.
int Builder::Global(const std::string &name, Type type, bool save) {
    int w = Allocate(Words(type));
    uint16_t flags = save ? kSaveGlobal : 0;
    globaldefs.push_back({(uint16_t)(type | flags), (uint16_t)w, Str(name)});
    if (type == T_VECTOR) {
        const char *axes[3] = {"_x", "_y", "_z"};
        for (int i = 0; i < 3; i++)
            globaldefs.push_back({T_FLOAT, (uint16_t)(w + i), Str(name + axes[i])});
    }
    global_names_[name] = w;
    return w;
}

int Builder::Reserve(int words) { return Allocate(words); }

// Reserves room in each entity and also one global word that holds the field's offset.
// Instructions can only name global words, so Get and Set pass that word instead of the offset. A
// vector advances entityfields by 3 but still needs a single offset word; its _x, _y and _z parts
// get field defs only, so FieldGlobal throws for them.
int Builder::Field(const std::string &name, Type type) {
    int ofs = entityfields;
    entityfields += Words(type);
    fielddefs.push_back({type, (uint16_t)ofs, Str(name)});
    if (type == T_VECTOR) {
        const char *axes[3] = {"_x", "_y", "_z"};
        for (int i = 0; i < 3; i++)
            fielddefs.push_back({T_FLOAT, (uint16_t)(ofs + i), Str(name + axes[i])});
    }
    int g = Allocate(1);
    globals[g] = ofs;
    globaldefs.push_back({T_FIELD, (uint16_t)g, Str(name)});
    field_words_[name] = ofs;
    field_globals_[name] = g;
    return ofs;
}

// Throws on an unknown name, so a misspelling stops the build instead of turning into word 0.
static int Lookup(const std::map<std::string, int> &m, const std::string &name, const char *what) {
    auto it = m.find(name);
    if (it == m.end()) throw std::runtime_error(std::string("no ") + what + " named " + name);
    return it->second;
}

int Builder::FieldWord(const std::string &name) const { return Lookup(field_words_, name, "field"); }
int Builder::FieldGlobal(const std::string &name) const {
    return Lookup(field_globals_, name, "field");
}
int Builder::GlobalWord(const std::string &name) const {
    return Lookup(global_names_, name, "global");
}
int Builder::FunctionIndex(const std::string &name) const {
    return Lookup(function_names_, name, "function");
}

// Constants are matched by bit pattern, not by value: 0.0 and -0.0 get separate words, and a NaN
// finds itself again.
int Builder::Float(float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    auto it = float_consts_.find(bits);
    if (it != float_consts_.end()) return it->second;
    int w = Allocate(1);
    globals[w] = (int32_t)bits;
    globaldefs.push_back({T_FLOAT, (uint16_t)w, Str("const")});
    float_consts_[bits] = w;
    return w;
}

// The type is part of the key, so function 5 and entity 5 never share a word although their bits
// are equal.
int Builder::Int(int32_t v, Type type) {
    std::string key = std::to_string(type) + ":" + std::to_string(v);
    auto it = other_consts_.find(key);
    if (it != other_consts_.end()) return it->second;
    int w = Allocate(1);
    globals[w] = v;
    globaldefs.push_back({type, (uint16_t)w, Str("const")});
    other_consts_[key] = w;
    return w;
}

// Two levels of sharing: Str shares the bytes, string_consts_ shares the global word that holds
// their offset. A text already stored as a name still needs a word of its own here before an
// instruction can use it.
int Builder::String(const std::string &text) {
    auto it = string_consts_.find(text);
    if (it != string_consts_.end()) return it->second;
    int w = Allocate(1);
    globals[w] = Str(text);
    globaldefs.push_back({T_STRING, (uint16_t)w, Str("const")});
    string_consts_[text] = w;
    return w;
}

int Builder::Vector(float x, float y, float z) {
    // Shares the map with Int, whose keys start with the type's number; the "v:" prefix keeps the
    // two apart.
    std::string key = "v:" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z);
    auto it = other_consts_.find(key);
    if (it != other_consts_.end()) return it->second;
    int w = Allocate(3);
    float v[3] = {x, y, z};
    memcpy(&globals[w], v, 12);
    globaldefs.push_back({T_VECTOR, (uint16_t)w, Str("const")});
    other_consts_[key] = w;
    return w;
}

int Builder::FunctionConst(int function) { return Int(function, T_FUNCTION); }

// Copies the raw bits, since globals are stored as integers. Both setters throw if the word was
// never allocated.
void Builder::SetFloat(int word, float v) { memcpy(&globals.at(word), &v, 4); }
void Builder::SetInt(int word, int32_t v) { globals.at(word) = v; }

int Builder::Builtin(const std::string &name, int number, const std::vector<int> &parm_sizes) {
    Function f;
    // A negative first statement marks an engine builtin, selected by its number, so no code is
    // emitted and no Begin or End is needed.
    f.first_statement = -number;
    f.name = Str(name);
    f.file = Str("builtins");
    f.numparms = (int32_t)parm_sizes.size();
    for (size_t i = 0; i < parm_sizes.size() && i < kMaxParms; i++)
        f.parm_size[i] = (uint8_t)parm_sizes[i];
    int index = (int)functions.size();
    functions.push_back(f);
    function_names_[name] = index;
    int g = Allocate(1);
    globals[g] = index;
    globaldefs.push_back({T_FUNCTION, (uint16_t)g, f.name});
    return index;
}

// Gives a function its index before its body exists, so that functions can call each other in any
// order. Begin later fills in the same entry, and repeated calls return the same index.
int Builder::Declare(const std::string &name) {
    auto it = function_names_.find(name);
    if (it != function_names_.end()) return it->second;
    Function f;
    f.name = Str(name);
    f.file = Str("standard.kc");
    int index = (int)functions.size();
    functions.push_back(f);
    function_names_[name] = index;
    int g = Allocate(1);
    globals[g] = index;
    globaldefs.push_back({T_FUNCTION, (uint16_t)g, f.name});
    return index;
}

int Builder::Begin(const std::string &name, const std::vector<int> &parm_sizes) {
    if (current_ >= 0) throw std::runtime_error("Begin inside a function");
    // Must come before parm_start is read and before the reference is taken: a new name allocates
    // a global word and may move the functions vector. Otherwise the function's own global would
    // land on its first parameter.
    int index = Declare(name);
    Function &f = functions[index];
    f.first_statement = Here();
    f.parm_start = (int32_t)globals.size();
    f.numparms = (int32_t)parm_sizes.size();
    for (size_t i = 0; i < parm_sizes.size() && i < kMaxParms; i++) {
        f.parm_size[i] = (uint8_t)parm_sizes[i];
        Allocate(parm_sizes[i]);
    }
    current_ = index;
    locals_start_ = f.parm_start;
    return index;
}

// Adds up the sizes of the earlier parameters: with sizes 1, 3, 1, Param(2) is parm_start + 4.
// Outside a function current_ is -1 and at() throws.
int Builder::Param(int i) const {
    const Function &f = functions.at(current_);
    int w = f.parm_start;
    for (int j = 0; j < i; j++) w += f.parm_size[j];
    return w;
}

// Each call takes new words that are never handed out again, so temporaries from separate Get
// calls don't overwrite each other.
int Builder::Local(Type type) { return Allocate(Words(type)); }

// Returns the statement's index, which Patch needs when the jump target isn't known yet.
int Builder::Emit(Op op, int a, int b, int c) {
    statements.push_back({op, (int16_t)a, (int16_t)b, (int16_t)c});
    return (int)statements.size() - 1;
}

// Jump distances are relative to the jump itself: from statement 10, target 14 stores 4 and target
// 7 stores -3. GOTO keeps the distance in its first operand; conditional jumps use that one for
// the tested word and keep it in the second.
void Builder::Patch(int at, int target) {
    Statement &s = statements.at(at);
    if (s.op == GOTO)
        s.a = (int16_t)(target - at);
    else
        s.b = (int16_t)(target - at);
}

void Builder::End() {
    if (current_ < 0) throw std::runtime_error("End outside a function");
    Emit(DONE);
    // Counts every word allocated since Begin: parameters, locals and temporaries, but also
    // constants first used in the body. Parameters of 1 and 3 words plus one float local make 5.
    functions[current_].locals = (int32_t)globals.size() - locals_start_;
    current_ = -1;
}

void Builder::Store(Type type, int from, int to) {
    // Indexed by the Type value, so the entries must follow the enum's order. The tables in Get
    // and Set depend on the same order.
    static const Op ops[] = {STORE_F, STORE_S, STORE_F, STORE_V, STORE_ENT, STORE_FLD, STORE_FNC, STORE_F};
    Emit(ops[type], from, to);
}

int Builder::Get(Type type, int entity, const std::string &field) {
    static const Op ops[] = {INDIRECT_F, INDIRECT_S, INDIRECT_F, INDIRECT_V, INDIRECT_ENT, INDIRECT_FLD, INDIRECT_FNC, INDIRECT_F};
    int t = Local(type);
    Emit(ops[type], entity, FieldGlobal(field), t);
    return t;
}

// Takes two statements: ADDRESS puts a pointer to the entity's field into a fresh word, then the
// STOREP op writes the value through it. Both entity and value are global words, not the values
// themselves.
void Builder::Set(Type type, int entity, const std::string &field, int value) {
    static const Op ops[] = {STOREP_F, STOREP_S, STOREP_F, STOREP_V, STOREP_ENT, STOREP_FLD, STOREP_FNC, STOREP_F};
    int p = Local(T_POINTER);
    Emit(ADDRESS, entity, FieldGlobal(field), p);
    Emit(ops[type], value, p);
}

// Copies the arguments into the parameter words, then emits the CALL op for their count, which
// relies on CALL0 and its successors being consecutive. Every call returns the same word, kReturn,
// so Store a result in a local before the next call; two nested calls used as arguments would both
// read the later result.
int Builder::Call(int function, const std::vector<Arg> &args) {
    for (size_t i = 0; i < args.size(); i++) Store(args[i].type, args[i].word, Parm((int)i));
    Emit((Op)(CALL0 + args.size()), FunctionConst(function));
    return kReturn;
}

std::vector<uint8_t> Builder::Build() const {
    using content::put_i32;
    const int32_t ofs_statements = kHeaderBytes;
    const int32_t ofs_globaldefs = ofs_statements + (int32_t)statements.size() * kStatementBytes;
    const int32_t ofs_fielddefs = ofs_globaldefs + (int32_t)globaldefs.size() * kDefBytes;
    const int32_t ofs_functions = ofs_fielddefs + (int32_t)fielddefs.size() * kDefBytes;
    const int32_t ofs_strings = ofs_functions + (int32_t)functions.size() * kFunctionBytes;
    // Globals start on a 4-byte boundary: strings ending at 101 give 104, while 100 stays 100. The
    // gap is zero-filled after the strings are written.
    const int32_t ofs_globals = (ofs_strings + (int32_t)strings.size() + 3) & ~3;

    content::Bytes out;
    // Fifteen 32-bit values, so kHeaderBytes has to be 60 for the offsets to hold. The sections
    // below must be written in exactly the order in which the offsets were added up.
    const int32_t header[15] = {version, header_crc, ofs_statements, (int32_t)statements.size(),
                                ofs_globaldefs, (int32_t)globaldefs.size(), ofs_fielddefs,
                                (int32_t)fielddefs.size(), ofs_functions,
                                (int32_t)functions.size(), ofs_strings, (int32_t)strings.size(),
                                ofs_globals, (int32_t)globals.size(), entityfields};
    for (int32_t w : header) put_i32(out, w);
    // Written field by field, so struct padding never reaches the image. Each statement takes four
    // 16-bit values, and kStatementBytes must agree. Operands keep their bit pattern: a jump of -3
    // goes out as 0xFFFD, and word 40000 survives its trip through int16_t.
    for (const Statement &s : statements) {
        content::put_u16(out, s.op);
        content::put_u16(out, (uint16_t)s.a);
        content::put_u16(out, (uint16_t)s.b);
        content::put_u16(out, (uint16_t)s.c);
    }
    for (const auto *defs : {&globaldefs, &fielddefs}) {
        for (const Def &d : *defs) {
            content::put_u16(out, d.type);
            content::put_u16(out, d.ofs);
            put_i32(out, d.name);
        }
    }
    // Seven 32-bit values followed by kMaxParms size bytes; kFunctionBytes must match that sum.
    for (const Function &f : functions) {
        put_i32(out, f.first_statement);
        put_i32(out, f.parm_start);
        put_i32(out, f.locals);
        put_i32(out, f.profile);
        put_i32(out, f.name);
        put_i32(out, f.file);
        put_i32(out, f.numparms);
        content::put_bytes(out, f.parm_size, kMaxParms);
    }
    content::put_bytes(out, strings.data(), strings.size());
    while ((int32_t)out.size() < ofs_globals) content::put_u8(out, 0);
    for (int32_t g : globals) put_i32(out, g);
    return out;
}

// CRC-16 with polynomial 0x1021 and start value 0xffff, high bit first. Empty data returns 0xffff.
// For the single byte 0xff the XOR leaves 0x00ff, whose top bit stays clear through all eight
// shifts, giving 0xff00.
uint16_t Crc16(const std::vector<uint8_t> &data) {
    uint16_t crc = 0xffff;
    for (uint8_t byte : data) {
        crc ^= (uint16_t)(byte << 8);
        for (int i = 0; i < 8; i++) crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
    }
    return crc;
}

void DeclareSystemDefs(Builder &b) {
    // The system globals and fields have fixed positions, so nothing else may have been allocated
    // before them.
    if (b.globals.size() != (size_t)kReservedGlobals || b.entityfields != 0)
        throw std::runtime_error("DeclareSystemDefs must come first");
    struct NamedDef {
        const char *name;
        Type type;
        bool save;
    };
    // Table order decides each word number. Entries marked true are flagged with kSaveGlobal by
    // Global.
    static const NamedDef globals[] = {
        {"self", T_ENTITY, false}, {"other", T_ENTITY, false}, {"world", T_ENTITY, false},
        {"time", T_FLOAT, false}, {"frametime", T_FLOAT, false}, {"retouch_all", T_FLOAT, false},
        {"map_name", T_STRING, false}, {"deathmatch", T_FLOAT, false}, {"coop", T_FLOAT, false},
        {"teamplay", T_FLOAT, false}, {"server_flags", T_FLOAT, true},
        {"secrets_total", T_FLOAT, true}, {"monsters_total", T_FLOAT, true},
        {"secrets_found", T_FLOAT, true}, {"monsters_killed", T_FLOAT, true},
        {"spawn_parm1", T_FLOAT, false}, {"spawn_parm2", T_FLOAT, false},
        {"spawn_parm3", T_FLOAT, false}, {"spawn_parm4", T_FLOAT, false},
        {"spawn_parm5", T_FLOAT, false}, {"spawn_parm6", T_FLOAT, false},
        {"spawn_parm7", T_FLOAT, false}, {"spawn_parm8", T_FLOAT, false},
        {"spawn_parm9", T_FLOAT, false}, {"spawn_parm10", T_FLOAT, false},
        {"spawn_parm11", T_FLOAT, false}, {"spawn_parm12", T_FLOAT, false},
        {"spawn_parm13", T_FLOAT, false}, {"spawn_parm14", T_FLOAT, false},
        {"spawn_parm15", T_FLOAT, false}, {"spawn_parm16", T_FLOAT, false},
        {"dir_forward", T_VECTOR, false}, {"dir_up", T_VECTOR, false},
        {"dir_right", T_VECTOR, false}, {"trace_all_solid", T_FLOAT, false},
        {"trace_start_solid", T_FLOAT, false}, {"trace_fraction", T_FLOAT, false},
        {"trace_end", T_VECTOR, false}, {"trace_normal", T_VECTOR, false},
        {"trace_dist", T_FLOAT, false}, {"trace_entity", T_ENTITY, false},
        {"trace_in_open", T_FLOAT, false}, {"trace_in_water", T_FLOAT, false},
        {"msg_target", T_ENTITY, false}, {"string_null", T_STRING, false},
        {"entry_start_frame", T_FUNCTION, false}, {"entry_pre_think", T_FUNCTION, false},
        {"entry_post_think", T_FUNCTION, false}, {"entry_client_kill", T_FUNCTION, false},
        {"entry_client_connect", T_FUNCTION, false}, {"entry_put_in_server", T_FUNCTION, false},
        {"entry_client_disconnect", T_FUNCTION, false}, {"entry_new_parms", T_FUNCTION, false},
        {"entry_change_parms", T_FUNCTION, false},
    };
    for (const NamedDef &g : globals) b.Global(g.name, g.type, g.save);
    // The table adds 64 words to the reserved ones, which must therefore be 28, putting self at
    // word 28. This has to be checked before the fields are added, because each Field call also
    // allocates a global; model_index's offset word becomes 92.
    if (b.globals.size() != 92) throw std::runtime_error("system globals end at word 92");

    // Entity words 0-111; the engine reads them by position.
    static const NamedDef fields[] = {
        {"model_index", T_FLOAT, false}, {"abs_min", T_VECTOR, false}, {"abs_max", T_VECTOR, false},
        {"local_time", T_FLOAT, false}, {"move_type", T_FLOAT, false}, {"solid", T_FLOAT, false},
        {"origin", T_VECTOR, false}, {"last_good_origin", T_VECTOR, false},
        {"velocity", T_VECTOR, false}, {"angles", T_VECTOR, false},
        {"angular_velocity", T_VECTOR, false}, {"punch_angle", T_VECTOR, false},
        {"classname", T_STRING, false}, {"model", T_STRING, false}, {"frame", T_FLOAT, false},
        {"skin", T_FLOAT, false}, {"effects", T_FLOAT, false}, {"mins", T_VECTOR, false},
        {"maxs", T_VECTOR, false}, {"size", T_VECTOR, false}, {"touch", T_FUNCTION, false},
        {"use", T_FUNCTION, false}, {"think", T_FUNCTION, false}, {"blocked", T_FUNCTION, false},
        {"next_think", T_FLOAT, false}, {"ground_entity", T_ENTITY, false},
        {"health", T_FLOAT, false}, {"frags", T_FLOAT, false}, {"weapon", T_FLOAT, false},
        {"weapon_model", T_STRING, false}, {"weapon_frame", T_FLOAT, false},
        {"current_ammo", T_FLOAT, false}, {"ammo_1", T_FLOAT, false}, {"ammo_2", T_FLOAT, false},
        {"ammo_3", T_FLOAT, false}, {"ammo_4", T_FLOAT, false}, {"items", T_FLOAT, false},
        {"take_damage", T_FLOAT, false}, {"chain", T_ENTITY, false}, {"dead_flag", T_FLOAT, false},
        {"view_offset", T_VECTOR, false}, {"button_attack", T_FLOAT, false},
        {"button_use", T_FLOAT, false}, {"button_jump", T_FLOAT, false},
        {"impulse", T_FLOAT, false}, {"fix_angle", T_FLOAT, false}, {"view_angle", T_VECTOR, false},
        {"ideal_pitch", T_FLOAT, false}, {"net_name", T_STRING, false}, {"enemy", T_ENTITY, false},
        {"flags", T_FLOAT, false}, {"colormap", T_FLOAT, false}, {"team", T_FLOAT, false},
        {"max_health", T_FLOAT, false}, {"teleport_time", T_FLOAT, false},
        {"armor_type", T_FLOAT, false}, {"armor_value", T_FLOAT, false},
        {"water_level", T_FLOAT, false}, {"water_type", T_FLOAT, false},
        {"ideal_yaw", T_FLOAT, false}, {"yaw_speed", T_FLOAT, false},
        {"aim_entity", T_ENTITY, false}, {"goal_entity", T_ENTITY, false},
        {"spawn_flags", T_FLOAT, false}, {"target", T_STRING, false},
        {"targetname", T_STRING, false}, {"damage_taken", T_FLOAT, false},
        {"damage_saved", T_FLOAT, false}, {"damage_inflictor", T_ENTITY, false},
        {"owner", T_ENTITY, false}, {"move_dir", T_VECTOR, false}, {"message", T_STRING, false},
        {"sounds", T_FLOAT, false}, {"noise", T_STRING, false}, {"noise1", T_STRING, false},
        {"noise2", T_STRING, false}, {"noise3", T_STRING, false}, {"speed", T_FLOAT, false},
        {"wait", T_FLOAT, false}, {"light_lev", T_FLOAT, false}, {"style", T_FLOAT, false},
        {"alpha", T_FLOAT, false}, {"vanish", T_FLOAT, false}, {"pull_strength", T_FLOAT, false},
    };
    for (const NamedDef &f : fields) b.Field(f.name, f.type);
    // The total reveals an added, dropped or resized entry, but not two swapped entries of equal
    // size, so the order of the table has to be kept by hand. Fields specific to the game logic go
    // after this call and start at word 112.
    if (b.entityfields != 112) throw std::runtime_error("system fields end at word 112");
}

}  // namespace progsbuild
