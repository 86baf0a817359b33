// The bytecode executor: every opcode, calls, the call and locals stacks, the runaway guard and
// the program errors, on programs made with the program builder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "core/cvar.h"
#include "support/vm_progs.h"

using namespace progsbuild;
using vmtest::Console;
using vmtest::HostError;

namespace {

// One executor case. The body receives the builder and the word index of the global `result`, and
// emits the statements of one function that leaves its answer there. The size of `expect` decides
// how many words are compared: {12} checks one word, {2, 4, 6} checks all three of the vector.
struct OpCase {
    const char *name;
    std::function<void(Builder &, int result)> body;
    std::vector<float> expect;  // the first words of `result`
};

// Tests preset this to -1 before a run, so a builtin that was not reached can be told from one
// called with 0 arguments.
int g_argc_seen;
void TestBuiltin() {  // returns parm0 + parm1_y and remembers the argument count
    g_argc_seen = pr_argc;
    // Reads the y word of the second parameter, so a sum is right only if the whole vector reached
    // its parameter slot and not just its first word.
    pr_globals[OFS_RETURN] = pr_globals[OFS_PARM(0)] + pr_globals[OFS_PARM(1) + 1];
}

// A program with one function per case; globals `es` (set to an engine string "abc") and `e1`
// (edict 1) are filled in after loading.
struct Program {
    // The builder stays with the indices it handed out. `result`, `es` and `e1` are indices of
    // global words, while `scale_fn` and `builtin_fn` are function numbers.
    Builder b;
    int result, es, e1, scale_fn, builtin_fn;
};

// Builds a single program for all cases, case i becoming the function "case_i" that the test later
// runs by name. The system definitions, the globals and the two callable functions are declared
// first because the case bodies look them up by name while they are being emitted.
Program MakeProgram(const std::vector<OpCase> &cases) {
    Program p;
    Builder &b = p.b;
    DeclareSystemDefs(b);
    p.result = b.Global("result", T_VECTOR);
    p.es = b.Global("es", T_STRING);
    p.e1 = b.Global("e1", T_ENTITY);
    // 100 is the slot of pr_builtins that PrepareRun fills with TestBuiltin. The list gives the
    // parameter sizes in words, here a float and a vector.
    p.builtin_fn = b.Builtin("test_builtin", 100, {1, 3});
    // scale(k, v) returns k * v: one float and one vector parameter.
    p.scale_fn = b.Begin("scale", {1, 3});
    {
        int t = b.Local(T_VECTOR);
        b.Emit(MUL_FV, b.Param(0), b.Param(1), t);
        b.Emit(RETURN, t);
    }
    b.End();
    for (size_t i = 0; i < cases.size(); i++) {
        b.Begin("case_" + std::to_string(i));
        cases[i].body(b, p.result);
        b.End();
    }
    return p;
}

// Must run after the program is loaded, since it writes into the loaded globals, and is repeated
// before each case because cases change edict fields. The edicts are reset first, as the lines
// below take the address of edict 1.
void PrepareRun(const Program &p) {
    vmtest::ResetEdicts();
    // The engine's "abc" gets a handle whose value differs from the offset of the program's own
    // "abc". EQ_S and NE_S on the two therefore give the right answer only by comparing text, not
    // words.
    PR_GlobalWords()[p.es] = PR_SetEngineString("abc");
    PR_GlobalWords()[p.e1] = EDICT_TO_PROG(EDICT_NUM(1));
    pr_global_struct->self = EDICT_TO_PROG(EDICT_NUM(1));
    pr_builtins[100] = TestBuiltin;
}

// c = op(a, b) with constants a and b.
std::function<void(Builder &, int)> Binary(Op op, float a, float b) {
    // The operands are captured by value because the returned function is called later, from
    // MakeProgram, when a and b no longer exist. The constants are added to the program only at
    // that moment.
    return [=](Builder &bd, int r) { bd.Emit(op, bd.Float(a), bd.Float(b), r); };
}
// Both vectors must have at least three elements, since they are indexed without a check. They are
// copied into the closure for the same reason as in Binary.
std::function<void(Builder &, int)> BinaryV(Op op, std::vector<float> a, std::vector<float> b) {
    return [=](Builder &bd, int r) {
        bd.Emit(op, bd.Vector(a[0], a[1], a[2]), bd.Vector(b[0], b[1], b[2]), r);
    };
}
// Only the pointers are captured, so the texts must still exist when MakeProgram calls the
// function; the string literals passed here do.
std::function<void(Builder &, int)> Strings(Op op, const char *a, const char *b) {
    return [=](Builder &bd, int r) { bd.Emit(op, bd.String(a), bd.String(b), r); };
}

// Loads the generated program once and then runs its functions one by one, resetting the edicts,
// the result and the argument count between them so that no case leans on an earlier one.
TEST(PrExec, EveryOpcodeComputesItsResult) {
    const float inf = INFINITY, nan = NAN;
    std::vector<OpCase> cases = {
        {"MUL_F", Binary(MUL_F, 3, 4), {12}},
        {"MUL_V", BinaryV(MUL_V, {1, 2, 3}, {4, 5, 6}), {32}},
        {"MUL_FV", [](Builder &b, int r) { b.Emit(MUL_FV, b.Float(2), b.Vector(1, 2, 3), r); }, {2, 4, 6}},
        {"MUL_VF", [](Builder &b, int r) { b.Emit(MUL_VF, b.Vector(1, 2, 3), b.Float(2), r); }, {2, 4, 6}},
        {"DIV", Binary(DIV, 1, 4), {0.25f}},
        {"DIV by zero", Binary(DIV, 1, 0), {inf}},
        {"ADD_F", Binary(ADD_F, 1.5f, 2), {3.5f}},
        {"ADD_V", BinaryV(ADD_V, {1, 2, 3}, {4, 5, 6}), {5, 7, 9}},
        {"SUB_F", Binary(SUB_F, 1, 3), {-2}},
        {"SUB_V", BinaryV(SUB_V, {4, 5, 6}, {1, 2, 3}), {3, 3, 3}},
        {"EQ_F zero and minus zero", Binary(EQ_F, 0.0f, -0.0f), {1}},
        {"EQ_F", Binary(EQ_F, 1, 2), {0}},
        {"EQ_V", BinaryV(EQ_V, {1, 2, 3}, {1, 2, 3}), {1}},
        {"EQ_V z differs", BinaryV(EQ_V, {1, 2, 3}, {1, 2, 4}), {0}},
        {"EQ_S", Strings(EQ_S, "abc", "abd"), {0}},
        {"EQ_S program and engine string",
         [](Builder &b, int r) { b.Emit(EQ_S, b.String("abc"), b.GlobalWord("es"), r); }, {1}},
        {"EQ_E", [](Builder &b, int r) { b.Emit(EQ_E, b.GlobalWord("e1"), b.GlobalWord("world"), r); }, {0}},
        {"EQ_FNC", [](Builder &b, int r) { b.Emit(EQ_FNC, b.FunctionConst(1), b.FunctionConst(1), r); }, {1}},
        {"NE_F", Binary(NE_F, 1, 2), {1}},
        {"NE_V z differs", BinaryV(NE_V, {1, 2, 3}, {1, 2, 4}), {1}},
        {"NE_V equal", BinaryV(NE_V, {1, 2, 3}, {1, 2, 3}), {0}},
        {"NE_S below", Strings(NE_S, "abc", "abd"), {-1}},
        {"NE_S above", Strings(NE_S, "abd", "abc"), {1}},
        {"NE_S equal text",
         [](Builder &b, int r) { b.Emit(NE_S, b.String("abc"), b.GlobalWord("es"), r); }, {0}},
        {"NE_E", [](Builder &b, int r) { b.Emit(NE_E, b.GlobalWord("e1"), b.GlobalWord("world"), r); }, {1}},
        {"NE_FNC", [](Builder &b, int r) { b.Emit(NE_FNC, b.FunctionConst(1), b.FunctionConst(2), r); }, {1}},
        {"LE", Binary(LE, 2, 2), {1}},
        {"GE", Binary(GE, 1, 2), {0}},
        {"LT", Binary(LT, 1, 2), {1}},
        {"GT", Binary(GT, 1, 2), {0}},
        {"LT with NaN", Binary(LT, nan, 1), {0}},
        {"GE with NaN", Binary(GE, nan, 1), {0}},
        {"NOT_F minus zero", [](Builder &b, int r) { b.Emit(NOT_F, b.Float(-0.0f), 0, r); }, {1}},
        {"NOT_F", [](Builder &b, int r) { b.Emit(NOT_F, b.Float(2), 0, r); }, {0}},
        {"NOT_V", [](Builder &b, int r) { b.Emit(NOT_V, b.Vector(0, 0, 0), 0, r); }, {1}},
        {"NOT_V z set", [](Builder &b, int r) { b.Emit(NOT_V, b.Vector(0, 0, 1), 0, r); }, {0}},
        {"NOT_S empty text", [](Builder &b, int r) { b.Emit(NOT_S, b.String(""), 0, r); }, {1}},
        {"NOT_S", [](Builder &b, int r) { b.Emit(NOT_S, b.GlobalWord("es"), 0, r); }, {0}},
        {"NOT_ENT world", [](Builder &b, int r) { b.Emit(NOT_ENT, b.GlobalWord("world"), 0, r); }, {1}},
        {"NOT_ENT", [](Builder &b, int r) { b.Emit(NOT_ENT, b.GlobalWord("e1"), 0, r); }, {0}},
        {"NOT_FNC", [](Builder &b, int r) { b.Emit(NOT_FNC, b.FunctionConst(0), 0, r); }, {1}},
        {"AND", Binary(AND, 1, 0), {0}},
        {"OR", Binary(OR, 0, 2), {1}},
        {"BITAND", Binary(BITAND, 7, 12), {4}},
        {"BITOR", Binary(BITOR, 5, 8), {13}},
        {"BITAND beyond the integer range", Binary(BITAND, 1e20f, 3), {3}},
        {"BITOR of a fraction", Binary(BITOR, -1.5f, 0), {-1}},
        {"STORE_V",
         [](Builder &b, int r) { b.Emit(STORE_V, b.Vector(7, 8, 9), r); }, {7, 8, 9}},
        {"IF tests the word, so minus zero branches",
         [](Builder &b, int r) {
             // Stores 1 before the branch and 2 on the path that the branch jumps over. A final 1
             // means the branch was taken, a final 2 that it was not. The two cases after this one
             // use the same pattern.
             b.Store(T_FLOAT, b.Float(1), r);
             // Minus zero equals zero as a float, but its sign bit makes the word nonzero. A test
             // of the float value would fall through and leave 2.
             int s = b.Emit(IF, b.Float(-0.0f), 0);
             b.Store(T_FLOAT, b.Float(2), r);
             // The target is not known when the branch is emitted, so its offset starts as 0 and
             // is filled in here to reach the statement after the skipped store.
             b.Patch(s, b.Here());
         },
         {1}},
        {"IF not taken",
         [](Builder &b, int r) {
             b.Store(T_FLOAT, b.Float(1), r);
             // Plain zero has an all-zero word, so IF falls through and the second store leaves 2.
             int s = b.Emit(IF, b.Float(0), 0);
             b.Store(T_FLOAT, b.Float(2), r);
             b.Patch(s, b.Here());
         },
         {2}},
        {"IFNOT",
         [](Builder &b, int r) {
             b.Store(T_FLOAT, b.Float(1), r);
             // The same zero word makes IFNOT jump, so the 1 stored first survives.
             int s = b.Emit(IFNOT, b.Float(0), 0);
             b.Store(T_FLOAT, b.Float(2), r);
             b.Patch(s, b.Here());
         },
         {1}},
        {"GOTO backwards and forwards",
         [](Builder &b, int r) {
             // Execution order differs from the order of the text: this jump goes to the store of
             // 1, the backward jump then reaches the addition, which makes 1 + 10 = 11, and the
             // last forward jump leaves. If either forward jump failed, the sum would not be 11.
             int skip = b.Emit(GOTO);       // to `set`
             int back = b.Here();
             b.Emit(ADD_F, r, b.Float(10), r);
             int out = b.Emit(GOTO);        // to the end
             b.Patch(skip, b.Here());
             b.Store(T_FLOAT, b.Float(1), r);
             // Branch offsets are relative to the branching statement. Here() is evaluated before
             // the GOTO is added and so gives the index of that GOTO, which makes the difference
             // negative.
             b.Emit(GOTO, back - b.Here());
             b.Patch(out, b.Here());
         },
         {11}},
        {"CALL2 with a float and a vector argument",
         [](Builder &b, int r) {
             // The callee is found by name because a case body sees only the builder and `result`.
             // scale(2, (1, 2, 3)) yields (2, 4, 6), which has to be copied out of the return
             // slot.
             b.Call(b.FunctionIndex("scale"), {{T_FLOAT, b.Float(2)}, {T_VECTOR, b.Vector(1, 2, 3)}});
             b.Store(T_VECTOR, kReturn, r);
         },
         {2, 4, 6}},
        {"CALL2 of a builtin",
         [](Builder &b, int r) {
             // TestBuiltin adds 2 and the vector's y of 5, giving 7. The x of 1 or the z of 3
             // would give 3 or 5, so a wrong word shows up.
             b.Call(b.FunctionIndex("test_builtin"), {{T_FLOAT, b.Float(2)}, {T_VECTOR, b.Vector(1, 5, 3)}});
             b.Store(T_FLOAT, kReturn, r);
         },
         {7}},
        {"INDIRECT_V",
         [](Builder &b, int r) { b.Store(T_VECTOR, b.Get(T_VECTOR, b.GlobalWord("e1"), "origin"), r); },
         {1, 2, 3}},
        {"ADDRESS and STOREP_F on the world while spawning",
         [](Builder &b, int r) {
             // Writing to the world is accepted here. The same assignment is refused once
             // pr_sv.active is 1, as the program error cases show.
             b.Set(T_FLOAT, b.GlobalWord("world"), "health", b.Float(5));
             b.Store(T_FLOAT, b.Get(T_FLOAT, b.GlobalWord("world"), "health"), r);
         },
         {5}},
        {"STOREP_V",
         [](Builder &b, int r) {
             b.Set(T_VECTOR, b.GlobalWord("e1"), "velocity", b.Vector(7, 8, 9));
             b.Store(T_VECTOR, b.Get(T_VECTOR, b.GlobalWord("e1"), "velocity"), r);
         },
         {7, 8, 9}},
    };
    Program p = MakeProgram(cases);
    ASSERT_TRUE(vmtest::LoadOrFail(p.b));
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(cases[i].name);
        PrepareRun(p);
        float origin[3] = {1, 2, 3};
        // Comes after PrepareRun, which resets the edicts. The INDIRECT_V case reads this origin
        // back.
        memcpy(EDICT_NUM(1)->v.origin, origin, sizeof origin);
        // Clears the three words of `result`, 12 bytes, so that the answer of the previous case
        // cannot pass for this one's.
        memset(pr_globals + p.result, 0, 12);
        g_argc_seen = -1;
        std::string out = Console([&] { vmtest::Run(("case_" + std::to_string(i)).c_str()); });
        // Compares only the words the case lists; a scalar operation says nothing about the other
        // two words of `result`.
        for (size_t j = 0; j < cases[i].expect.size(); j++) {
            // Infinity is compared exactly. EXPECT_FLOAT_EQ accepts a distance of up to 4
            // representable values, and the largest finite float is only one away from infinity.
            if (std::isinf(cases[i].expect[j])) {
                EXPECT_EQ(pr_globals[p.result + j], cases[i].expect[j]) << "word " << j;
            } else {
                EXPECT_FLOAT_EQ(pr_globals[p.result + j], cases[i].expect[j]) << "word " << j;
            }
        }
        // The count is in arguments, not words: a float and a vector fill four words but count as
        // 2.
        if (std::string(cases[i].name) == "CALL2 of a builtin") {
            EXPECT_EQ(g_argc_seen, 2);
        }
        // Both stacks have to be empty again after each return to the engine; a leftover here
        // would build up over the cases.
        EXPECT_EQ(pr_depth, 0);
        EXPECT_EQ(pr_localstack_used, 0);
    }
}

// Checks how STATE turns the cvar mod_turbo into a think delay: 0.1 by default, 0.05 at "1" and
// 0.0001 at "2" and above that at "5". With the time at 10 the expected next_think values are
// 10.1, 10.05 and 10.0001.
TEST(PrExec, StateSetsFrameThinkAndTheNextThinkFromTurbo) {
    Builder b;
    DeclareSystemDefs(b);
    int target = b.Begin("target");
    b.End();
    b.Begin("animate");
    // The first operand is the frame and the second the think function. STATE names no entity; it
    // works on the global `self`, which is why the loop sets it before each run.
    b.Emit(STATE, b.Float(7), b.FunctionConst(target));
    b.End();
    ASSERT_TRUE(vmtest::LoadOrFail(b));
    // Static storage keeps the variable alive after the test returns, so a registry that holds its
    // address does not end up with a dangling pointer.
    static cvar_t mod_turbo = {"mod_turbo", (char *)"0", 0, 0, 0, nullptr, 0, nullptr};
    Cvar_RegisterVariable(&mod_turbo);
    struct {
        const char *turbo;
        float delay;
    } table[] = {{"0", 0.1f}, {"1", 0.05f}, {"2", 0.0001f}, {"5", 0.0001f}};
    for (auto &t : table) {
        SCOPED_TRACE(t.turbo);
        Cvar_Set("mod_turbo", t.turbo);
        // A fresh edict for every turn keeps the frame and think values of the previous turn from
        // satisfying the checks.
        vmtest::ResetEdicts();
        pr_global_struct->self = EDICT_TO_PROG(EDICT_NUM(1));
        pr_global_struct->time = 10;
        Console([] { vmtest::Run("animate"); });
        edict_t *e = EDICT_NUM(1);
        // Floats near 10 are about 0.000001 apart, so the tolerance of this comparison still tells
        // 10.0001 from a plain 10.
        EXPECT_FLOAT_EQ(e->v.next_think, 10 + t.delay);
        EXPECT_EQ(e->v.frame, 7);
        EXPECT_EQ(e->v.think, target);
    }
    // Cvars outlive the test, so the default is put back for whatever runs next in the same
    // process.
    Cvar_Set("mod_turbo", "0");
}

// Recursion: depth(n) calls itself n times and returns the sum n + (n-1) + ... + 0, so the
// parameter of every frame must survive the calls above it.
Builder RecursiveProgram() {
    Builder b;
    DeclareSystemDefs(b);
    b.Global("result", T_FLOAT);
    b.Global("arg", T_FLOAT);
    // The function number is kept because the body below calls the function before its definition
    // is complete.
    int f = b.Begin("sum", {1});
    {
        int n = b.Param(0);
        // Leaves the recursion when n is 0 by jumping to the final return of 0.
        int stop = b.Emit(IFNOT, n, 0);
        int m = b.Local(T_FLOAT);
        b.Emit(SUB_F, n, b.Float(1), m);
        b.Call(f, {{T_FLOAT, m}});
        int r = b.Local(T_FLOAT);
        // n is read after the recursive call. Every frame of `sum` uses the same global words for
        // its parameter and locals, so this addition is right only if the call saved those words
        // and restored them on return. For sum(2) the additions are 0 + 1 = 1 and then 1 + 2 = 3.
        b.Emit(ADD_F, kReturn, n, r);
        b.Emit(RETURN, r);
        b.Patch(stop, b.Here());
        b.Emit(RETURN, b.Float(0));
    }
    b.End();
    b.Begin("start");
    b.Call(f, {{T_FLOAT, b.GlobalWord("arg")}});
    b.Store(T_FLOAT, kReturn, b.GlobalWord("result"));
    b.End();
    return b;
}

// Pins the limit from both sides, 31 nested frames succeeding and 32 failing, and then shows that
// a failed run leaves the executor usable.
TEST(PrExec, RecursionRunsToTheCallStackLimit) {
    Builder b = RecursiveProgram();
    ASSERT_TRUE(vmtest::LoadOrFail(b));
    vmtest::ResetEdicts();
    const int arg = b.GlobalWord("arg"), result = b.GlobalWord("result");

    // start and sum(29) .. sum(0) are 31 frames; one more is an overflow.
    pr_globals[arg] = 29;
    Console([] { vmtest::Run("start"); });
    // The sum is 435. Whole numbers this small are exact in a float, so an exact comparison is
    // enough.
    EXPECT_EQ(pr_globals[result], 29 * 30 / 2);

    // One more level: `start` plus sum(30) down to sum(0) makes 32 frames.
    pr_globals[arg] = 30;
    std::string out = HostError([] { vmtest::Run("start"); });
    EXPECT_NE(out.find("stack overflow\n"), std::string::npos) << out;
    // The stack trace has to show the recursive function as well as the function the engine
    // called, at the bottom of the stack.
    EXPECT_NE(out.find("standard.kc : sum"), std::string::npos) << out;
    EXPECT_NE(out.find("standard.kc : start"), std::string::npos) << out;
    EXPECT_EQ(pr_depth, 0);
    EXPECT_EQ(pr_localstack_used, 0) << "the locals stack is reset with the call depth";

    // The next call from the engine starts clean.
    pr_globals[arg] = 10;
    Console([] { vmtest::Run("start"); });
    // 10 * 11 / 2 = 55. A wrong sum here would point to locals left over from the aborted run.
    EXPECT_EQ(pr_globals[result], 55);
}

TEST(PrExec, RunawayGuardStopsTheHundredThousandthStatement) {
    // loop: two statements per turn, then DONE: 2k + 1 statements in all.
    Builder b;
    DeclareSystemDefs(b);
    int count = b.Global("count", T_FLOAT);
    b.Begin("loop");
    int top = b.Emit(SUB_F, count, b.Float(1), count);
    // The offset is -1, back to the SUB_F just before. The loop ends when the count reaches
    // exactly 0, so the starting value must be a positive whole number.
    b.Emit(IF, count, top - b.Here());
    b.End();
    ASSERT_TRUE(vmtest::LoadOrFail(b));
    vmtest::ResetEdicts();

    // 2 * 49999 + 1 = 99999 statements, the longest run of this loop that stays below the limit.
    pr_globals[count] = 49999;  // 99999 statements
    Console([] { vmtest::Run("loop"); });
    EXPECT_EQ(pr_globals[count], 0);

    // 2 * 50000 + 1 = 100001. The 100000th statement is the IF of the last turn, and the guard
    // stops the run there.
    pr_globals[count] = 50000;  // would need 100001
    std::string out = HostError([] { vmtest::Run("loop"); });
    EXPECT_NE(out.find("runaway loop error\n"), std::string::npos) << out;
    // The 99999th statement (the last SUB_F) ran and is printed; the IF after it did not.
    EXPECT_EQ(out.find("SUB_F"), 0u) << out;
    EXPECT_NE(out.find("standard.kc : loop"), std::string::npos) << out;
    // Statement 99999 is the 50000th SUB_F, so the count has already gone from 1 to 0 when the run
    // is stopped.
    EXPECT_FLOAT_EQ(pr_globals[count], 0);
}

// Finds the limit of the locals stack at 2048 words: 1024 for outer plus 1024 for inner fits,
// while 1024 plus 1025 is one word too many.
TEST(PrExec, LocalsStackLimit) {
    // outer (1024 words of locals) calls inner (its locals set per case).
    Builder b;
    DeclareSystemDefs(b);
    int inner = b.Begin("inner");
    // Reserves more words than either case declares, so a locals count of 1024 or 1025 still
    // covers words that belong to inner.
    const int inner_local = b.Reserve(1100);
    // Overwrites the first local of inner, which makes the restored value checked below
    // meaningful.
    b.Emit(STORE_F, b.Float(9), inner_local);
    b.End();
    int outer = b.Begin("outer");
    b.Reserve(1024);
    b.Call(inner, {});
    b.End();
    const int inner_start = inner_local;
    // Sets the count in the function record directly, so that exactly 1024 words are saved
    // whatever the builder worked out by itself.
    b.functions[outer].locals = 1024;
    struct {
        int inner_locals;
        bool fits;
    } table[] = {{1024, true}, {1025, false}};
    for (auto &t : table) {
        SCOPED_TRACE(t.inner_locals);
        // The builder is changed and loaded again in each turn, because the count takes effect
        // only through a new program image.
        b.functions[inner].locals = t.inner_locals;
        ASSERT_TRUE(vmtest::LoadOrFail(b));
        vmtest::ResetEdicts();
        // Written after loading, which brings in fresh globals. The call saves 1234, inner stores
        // 9 over it, and the return must bring 1234 back.
        PR_GlobalWords()[inner_start] = 1234;  // a local of inner, restored after the call
        if (t.fits) {
            Console([] { vmtest::Run("outer"); });
            EXPECT_EQ(PR_GlobalWords()[inner_start], 1234);
        } else {
            std::string out = HostError([] { vmtest::Run("outer"); });
            EXPECT_NE(out.find("PR_ExecuteProgram: locals stack overflow\n"), std::string::npos) << out;
        }
        EXPECT_EQ(pr_localstack_used, 0);
        EXPECT_EQ(pr_depth, 0);
    }
    (void)outer;
}

// Index of the global `ent`. It lives outside the test because the setup function that uses it is
// written in the table before the global has been declared; the value is read only when that setup
// runs.
int ent_word;

// One program that must end in a host error. `message` has to occur somewhere in the printed
// output, and `setup`, which may be null, changes globals or server state just before the run.
struct ErrorCase {
    const char *name;
    std::function<void(Builder &)> body;
    const char *message;
    std::function<void()> setup;
};

// Each case has to stop with its message, print a stack trace, empty both stacks and leave the
// edicts byte for byte as they were.
TEST(PrExec, ProgramErrorsNeverTouchMemoryOutsideTheirEntity) {
    const int entity_words = 112;  // DeclareSystemDefs' fields
    // The limits are tested at their edges. With 112 field words, numbered 0 to 111, a float at
    // 112 is the first bad one; a vector at 111 would need words 111 to 113, and one stored at 110
    // would need 110 to 112. The offset INT32_MAX catches a bounds check that adds the vector's
    // size first, since that sum does not fit an int.
    std::vector<ErrorCase> cases = {
        {"bad opcode", [](Builder &b) { b.Emit((Op)70); }, "Bad opcode 70", nullptr},
        {"call of function 0", [](Builder &b) { b.Emit(CALL0, b.FunctionConst(0)); }, "NULL function", nullptr},
        {"call of a function beyond the table",
         [](Builder &b) { b.Emit(CALL0, b.FunctionConst(5000)); }, "Bad function number 5000", nullptr},
        {"unimplemented builtin",
         [](Builder &b) { b.Call(b.Builtin("nothing", 50), {}); }, "unimplemented builtin", nullptr},
        {"builtin not built yet",
         [](Builder &b) { b.Call(b.Builtin("later", 8), {}); }, "builtin 8 is not available", nullptr},
        {"break statement",
         [](Builder &b) { b.Call(b.Builtin("brk", 6), {}); }, "break statement", nullptr},
        {"entity value between two edicts",
         [](Builder &b) { b.Get(T_FLOAT, b.Int(3, T_ENTITY), "health"); }, "bad entity reference 3", nullptr},
        {"entity value past the edicts in use",
         [](Builder &b) { b.Get(T_FLOAT, b.GlobalWord("ent"), "health"); }, "bad entity reference",
         [] { PR_GlobalWords()[ent_word] = 2 * pr_edict_size; }},
        {"negative entity value",
         [](Builder &b) { b.Get(T_FLOAT, b.Int(-8, T_ENTITY), "health"); }, "bad entity reference -8", nullptr},
        {"field offset beyond the fields",
         [=](Builder &b) { b.Emit(INDIRECT_F, b.GlobalWord("world"), b.Int(entity_words, T_FIELD), b.Local(T_FLOAT)); },
         "bad field offset 112", nullptr},
        {"vector field running past the fields",
         [=](Builder &b) { b.Emit(INDIRECT_V, b.GlobalWord("world"), b.Int(entity_words - 1, T_FIELD), b.Local(T_VECTOR)); },
         "bad field offset 111", nullptr},
        {"field offset at the top of the integers",
         [](Builder &b) { b.Emit(INDIRECT_V, b.GlobalWord("world"), b.Int(INT32_MAX, T_FIELD), b.Local(T_VECTOR)); },
         "bad field offset 2147483647", nullptr},
        {"negative field offset",
         [](Builder &b) { b.Emit(ADDRESS, b.GlobalWord("world"), b.Int(-1, T_FIELD), b.Local(T_POINTER)); },
         "bad field offset -1", nullptr},
        {"assignment to the world once the server runs",
         [](Builder &b) { b.Set(T_FLOAT, b.GlobalWord("world"), "health", b.Float(1)); },
         "assignment to world entity", [] { pr_sv.active = 1; }},
        {"pointer into an edict's header",
         [](Builder &b) { b.Emit(STOREP_F, b.Float(1), b.Int(4, T_POINTER)); }, "bad pointer 4", nullptr},
        {"pointer past the edicts",
         [](Builder &b) { b.Emit(STOREP_F, b.Float(1), b.Int(1 << 30, T_POINTER)); }, "bad pointer", nullptr},
        {"misaligned pointer",
         [](Builder &b) { b.Emit(STOREP_F, b.Float(1), b.Int(PR_EDICT_HEADER + 2, T_POINTER)); }, "bad pointer", nullptr},
        {"vector store running past the fields",
         [=](Builder &b) { b.Emit(STOREP_V, b.Vector(1, 2, 3), b.Int(PR_EDICT_HEADER + 4 * (entity_words - 2), T_POINTER)); },
         "bad pointer", nullptr},
        {"string value that names no string",
         [](Builder &b) { b.Emit(NOT_S, b.Int(999999, T_VOID), 0, b.Local(T_FLOAT)); }, "bad string 999999", nullptr},
        {"engine string handle that was never given",
         [](Builder &b) { b.Emit(EQ_S, b.Int(-50, T_VOID), b.String("x"), b.Local(T_FLOAT)); }, "bad string -50", nullptr},
        {"STATE on a self that is no entity",
         [](Builder &b) { b.Emit(STATE, b.Float(1), b.FunctionConst(0)); }, "bad entity reference 5",
         [] { pr_global_struct->self = 5; }},
    };
    Builder b;
    DeclareSystemDefs(b);
    ent_word = b.Global("ent", T_ENTITY);
    for (size_t i = 0; i < cases.size(); i++) {
        b.Begin("case_" + std::to_string(i));
        cases[i].body(b);
        b.End();
    }
    // All of these programs load. The bad entity, field, pointer and string values sit in globals,
    // so they come to light only when a statement uses them.
    ASSERT_TRUE(vmtest::LoadOrFail(b));
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(cases[i].name);
        vmtest::ResetEdicts();
        // Copies the first three edict slots after the reset and before the run. Edicts 0 and 1
        // are in use, as the case with 2 * pr_edict_size shows, so the copy also catches a write
        // into the slot behind them.
        std::vector<char> before(reinterpret_cast<char *>(pr_sv.edicts),
                                 reinterpret_cast<char *>(pr_sv.edicts) + 3 * pr_edict_size);
        // Runs after the reset and the copy. The setups change only globals and the server flag,
        // so they do not disturb the comparison of the edicts.
        if (cases[i].setup) cases[i].setup();
        std::string name = "case_" + std::to_string(i);
        std::string out = HostError([&] { vmtest::Run(name.c_str()); });
        EXPECT_NE(out.find(cases[i].message), std::string::npos) << out;
        EXPECT_NE(out.find("standard.kc : " + name), std::string::npos) << "stack trace:\n" << out;
        EXPECT_EQ(pr_depth, 0);
        EXPECT_EQ(pr_localstack_used, 0);
        EXPECT_EQ(memcmp(before.data(), pr_sv.edicts, before.size()), 0) << "edicts were written";
        // Removes the invalid `self` that the STATE case leaves in the loaded globals.
        pr_global_struct->self = 0;
    }
}

TEST(PrExec, EngineCallOfABuiltinRunsIt) {
    // A think or touch field may hold a builtin: the engine's call runs it directly.
    Builder b;
    DeclareSystemDefs(b);
    int fn = b.Builtin("test_builtin", 100);
    ASSERT_TRUE(vmtest::LoadOrFail(b));
    vmtest::ResetEdicts();
    builtin_t saved = pr_builtins[100];
    // The builtin table is shared by all tests, so the previous entry is kept and put back after
    // the call.
    pr_builtins[100] = TestBuiltin;
    g_argc_seen = -1;
    PR_ExecuteProgram(fn);
    pr_builtins[100] = saved;
    // A call from the engine passes no arguments, so the builtin must see a count of 0; the -1 set
    // above would mean that it never ran.
    EXPECT_EQ(g_argc_seen, 0);
    EXPECT_EQ(pr_depth, 0);
}

// Covers function 0, a negative number and a number beyond the table of this small program. No
// program function is running at that point, so the output must not contain the text for an empty
// stack.
TEST(PrExec, EngineCallOfANullFunctionIsAHostErrorWithoutDiagnostics) {
    Builder b;
    DeclareSystemDefs(b);
    ASSERT_TRUE(vmtest::LoadOrFail(b));
    vmtest::ResetEdicts();
    for (int f : {0, -1, 1000}) {
        std::string out = HostError([&] { PR_ExecuteProgram(f); });
        EXPECT_EQ(out.find("<NO STACK>"), std::string::npos) << out;
    }
}

// Raises the error two program functions deep, each with ten reserved local words, so both the
// call depth and the locals stack have something to unwind.
TEST(PrExec, HostErrorFromABuiltinLeavesNoStaleFrames) {
    Builder b;
    DeclareSystemDefs(b);
    int fails = b.Builtin("fails", 101);
    int inner = b.Begin("inner");
    b.Reserve(10);
    b.Call(fails, {});
    b.End();
    b.Begin("outer");
    b.Reserve(10);
    b.Call(inner, {});
    b.End();
    ASSERT_TRUE(vmtest::LoadOrFail(b));
    vmtest::ResetEdicts();
    builtin_t saved = pr_builtins[101];
    // EDICT_NUM refuses negative numbers with a host error, which here leaves the builtin in the
    // middle of a call from a program.
    pr_builtins[101] = [] { (void)EDICT_NUM(-5); };
    HostError([] { vmtest::Run("outer"); });
    // Reached even though the run failed, because HostError catches the error and returns its
    // output.
    pr_builtins[101] = saved;
    EXPECT_EQ(pr_depth, 0);
    EXPECT_EQ(pr_localstack_used, 0);
}

TEST(PrExec, StatementPrinterAndTrace) {
    Builder b;
    DeclareSystemDefs(b);
    int x = b.Global("x", T_FLOAT);
    b.Begin("traced");
    // Tracing is switched on by the program itself, so the statements that follow this call are
    // the ones printed.
    b.Call(b.Builtin("traceon", 29), {});
    b.Emit(ADD_F, x, b.Float(2), x);
    int s = b.Emit(IFNOT, x, 0);
    // Patches the branch to the very next statement, an offset of 1. The run goes on to the
    // STORE_F whether or not the branch is taken, and the printed text is "branch 1".
    b.Patch(s, b.Here());
    b.Emit(STORE_F, x, b.GlobalWord("time"));
    b.End();
    ASSERT_TRUE(vmtest::LoadOrFail(b));
    vmtest::ResetEdicts();
    pr_globals[x] = 1;
    std::string out = Console([] { vmtest::Run("traced"); });
    // Asking the builder for the constant 2 again must give the index already used by the ADD_F,
    // because that index is part of the expected text.
    const int xw = x, two = b.Float(2);
    char expect[256];
    // ADD_F: the value texts of a and b, then the name text of c, each padded to 20 + 1.
    snprintf(expect, sizeof expect, "ADD_F      %-20s %-20s %-20s \n",
             (std::to_string(xw) + "(x)  1.0").c_str(),
             (std::to_string(two) + "(const)  2.0").c_str(), (std::to_string(xw) + "(x)").c_str());
    // x is printed as 1.0 although the same statement stores 3.0 into it: a traced statement is
    // printed before it executes. The IFNOT after it then shows 3.0.
    EXPECT_NE(out.find(expect), std::string::npos) << out;
    snprintf(expect, sizeof expect, "IFNOT      %-20s branch 1\n", (std::to_string(xw) + "(x)  3.0").c_str());
    EXPECT_NE(out.find(expect), std::string::npos) << out;
    snprintf(expect, sizeof expect, "STORE_F    %-20s %-20s \n", (std::to_string(xw) + "(x)  3.0").c_str(),
             "31(time)");
    EXPECT_NE(out.find(expect), std::string::npos) << out;
    EXPECT_NE(out.find("DONE"), std::string::npos) << out;

    // Tracing ends with the next call from the engine.
    b.Begin("untraced");
    b.End();
    ASSERT_TRUE(vmtest::LoadOrFail(b));
    // Turns tracing on from outside. The call from the engine has to clear the flag before the
    // first statement, which is why the output must be empty.
    pr_trace = 1;
    out = Console([] { vmtest::Run("untraced"); });
    EXPECT_EQ(out, "");
}

TEST(PrExec, ProfileListsFunctionsByStatementCount) {
    Builder b = RecursiveProgram();
    ASSERT_TRUE(vmtest::LoadOrFail(b));
    vmtest::ResetEdicts();
    // With 3 as argument, sum(3), sum(2) and sum(1) each run IFNOT, SUB_F, the parameter store,
    // CALL1, ADD_F and RETURN, and sum(0) runs IFNOT and RETURN: 3 * 6 + 2 = 20.
    pr_globals[b.GlobalWord("arg")] = 3;
    Console([] { vmtest::Run("start"); });
    std::string out = Console(PR_Profile_f);
    // sum runs 4 frames: 3 of 6 statements and the last of 2; start runs 4.
    EXPECT_EQ(out, "     20 sum\n      4 start\n");
    // Printing the profile also clears the counts, and functions with a count of 0 are left out,
    // so a second listing is empty.
    EXPECT_EQ(Console(PR_Profile_f), "") << "the counters are reset";
}

}  // namespace
