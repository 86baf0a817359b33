// Builds game-logic program files: globals and fields, interned strings, constants, builtin
// records, and functions emitted statement by statement with labels, parameters and locals.
// The layout written here is the file format's own, kept apart from the engine's headers.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace progsbuild {

// File layout.
constexpr int kHeaderBytes = 60;  // 15 signed 32-bit words
constexpr int kStatementBytes = 8;
constexpr int kDefBytes = 8;
constexpr int kFunctionBytes = 36;
constexpr int kMaxParms = 8;
constexpr int32_t kCrcStandard = 5927;
constexpr int32_t kCrcEnhanced = 65093;
constexpr int32_t kVersion = 6;

// Fixed global words of the calling convention.
constexpr int kReturn = 1;
constexpr int kReservedGlobals = 28;
constexpr int Parm(int n) { return 4 + 3 * n; }

enum Type : uint16_t {
    T_VOID = 0,
    T_STRING = 1,
    T_FLOAT = 2,
    T_VECTOR = 3,
    T_ENTITY = 4,
    T_FIELD = 5,
    T_FUNCTION = 6,
    T_POINTER = 7,
};
constexpr uint16_t kSaveGlobal = 0x8000;
int Words(Type t);

enum Op : uint16_t {
    DONE, MUL_F, MUL_V, MUL_FV, MUL_VF, DIV, ADD_F, ADD_V, SUB_F, SUB_V, EQ_F, EQ_V, EQ_S, EQ_E,
    EQ_FNC, NE_F, NE_V, NE_S, NE_E, NE_FNC, LE, GE, LT, GT, INDIRECT_F, INDIRECT_V, INDIRECT_S,
    INDIRECT_ENT, INDIRECT_FLD, INDIRECT_FNC, ADDRESS, STORE_F, STORE_V, STORE_S, STORE_ENT,
    STORE_FLD, STORE_FNC, STOREP_F, STOREP_V, STOREP_S, STOREP_ENT, STOREP_FLD, STOREP_FNC,
    RETURN, NOT_F, NOT_V, NOT_S, NOT_ENT, NOT_FNC, IF, IFNOT, CALL0, CALL1, CALL2, CALL3, CALL4,
    CALL5, CALL6, CALL7, CALL8, STATE, GOTO, AND, OR, BITAND, BITOR,
};

struct Statement {
    uint16_t op;
    int16_t a, b, c;
};
struct Def {
    uint16_t type;
    uint16_t ofs;
    int32_t name;
};
struct Function {
    int32_t first_statement = 0;
    int32_t parm_start = 0;
    int32_t locals = 0;
    int32_t profile = 0;
    int32_t name = 0;
    int32_t file = 0;
    int32_t numparms = 0;
    uint8_t parm_size[kMaxParms] = {};
};

// An argument of a call: its type and the global word holding it.
struct Arg {
    Type type;
    int word;
};

class Builder {
public:
    Builder();

    int32_t version = kVersion;
    int32_t header_crc = kCrcStandard;

    // The sections, open for tests that craft damaged files.
    std::vector<Statement> statements;
    std::vector<Def> globaldefs;
    std::vector<Def> fielddefs;
    std::vector<Function> functions;
    std::string strings;
    std::vector<int32_t> globals;
    int entityfields = 0;

    int32_t Str(const std::string &text);  // interned offset into the string block

    // A named global at the next free word (vectors also get _x, _y, _z components).
    int Global(const std::string &name, Type type, bool save = false);
    // Anonymous words (type void).
    int Reserve(int words);
    // A field at the next entity word, with the global that holds its offset (a field value).
    int Field(const std::string &name, Type type);
    int FieldWord(const std::string &name) const;    // the field's entity word
    int FieldGlobal(const std::string &name) const;  // the global holding the field value
    int GlobalWord(const std::string &name) const;   // a named global's word

    // Constants (shared when equal).
    int Float(float v);
    int Int(int32_t v, Type type = T_ENTITY);
    int String(const std::string &text);
    int Vector(float x, float y, float z);
    int FunctionConst(int function);  // a global holding a function value

    void SetFloat(int word, float v);
    void SetInt(int word, int32_t v);

    // Functions. A builtin record has a negative first statement.
    int Builtin(const std::string &name, int number, const std::vector<int> &parm_sizes = {});
    int Declare(const std::string &name);  // a function whose body Begin gives later
    int Begin(const std::string &name, const std::vector<int> &parm_sizes = {});
    int Param(int i) const;
    int Local(Type type);
    int Emit(Op op, int a = 0, int b = 0, int c = 0);
    int Here() const { return (int)statements.size(); }
    // Points the branch of statement `at` (IF, IFNOT, GOTO) to statement `target`.
    void Patch(int at, int target);
    void End();  // closes the function with DONE
    int FunctionIndex(const std::string &name) const;

    // Helpers over Emit.
    void Store(Type type, int from, int to);
    int Get(Type type, int entity, const std::string &field);  // into a new local
    void Set(Type type, int entity, const std::string &field, int value);
    int Call(int function, const std::vector<Arg> &args);  // returns the return word

    std::vector<uint8_t> Build() const;

private:
    int Allocate(int words);
    std::map<std::string, int32_t> interned_;
    std::map<std::string, int> global_names_, field_words_, field_globals_, function_names_;
    std::map<uint32_t, int> float_consts_;
    std::map<std::string, int> string_consts_, other_consts_;
    int current_ = -1;
    int locals_start_ = 0;
};

// CRC-16 as the engine computes it over a file (initial 0xFFFF, polynomial 0x1021).
uint16_t Crc16(const std::vector<uint8_t> &data);

// The engine's fixed globals (words 28-91) and entity fields (words 0-111), by name.
void DeclareSystemDefs(Builder &b);

// The standard test game logic: a worldspawn that precaches the player model, a player start,
// the nine entry points, a PutClientInServer that places and sizes the player, and a door, a
// trigger and a light.
Builder StandardProgs();

}  // namespace progsbuild
