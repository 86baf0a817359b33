// The standard test game logic written into the generated game folder.
#include "mkprogs/progs_builder.h"

namespace progsbuild {

namespace {
// Builtin slots the standard game logic calls.
constexpr int kSetOrigin = 2, kSetModel = 3, kSetSize = 4, kRemove = 15, kFind = 18,
              kPrecacheModel = 20, kDeveloperPrint = 25;

constexpr float SOLID_TRIGGER = 1, SOLID_SLIDEBOX = 3, SOLID_BSP = 4;
constexpr float MOVETYPE_WALK = 3, MOVETYPE_PUSH = 7;

// Emits a body holding just the closing DONE, so the name resolves through FunctionIndex and
// running it does nothing.
void Empty(Builder &b, const char *name) {
    b.Begin(name);
    b.End();
}
}  // namespace

Builder StandardProgs() {
    Builder b;
    DeclareSystemDefs(b);
    // Fields take the next entity word, so these follow DeclareSystemDefs: the fixed fields fill
    // words 0-111, which puts scale at 112 and wad at 113.
    b.Field("scale", T_FLOAT);
    b.Field("wad", T_STRING);

    // Each list gives parameter sizes in words, 3 for a vector and 1 otherwise. Parm(n) spaces
    // them 3 words apart, so setsize has its entity at word 4 and its vectors at 7 and 10.
    const int set_origin = b.Builtin("setorigin", kSetOrigin, {1, 3});
    const int set_model = b.Builtin("setmodel", kSetModel, {1, 1});
    const int set_size = b.Builtin("setsize", kSetSize, {1, 3, 3});
    const int remove = b.Builtin("remove", kRemove, {1});
    const int find = b.Builtin("find", kFind, {1, 1, 1});
    const int precache_model = b.Builtin("precache_model", kPrecacheModel, {1});
    const int dprint = b.Builtin("dprint", kDeveloperPrint, {1});

    const int self = b.GlobalWord("self");
    const int world = b.GlobalWord("world");

    b.Begin("worldspawn");
    // PutClientInServer gives this same path to set_model, so change both together.
    b.Call(precache_model, {{T_STRING, b.String("progs/player.mdl")}});
    b.End();

    Empty(b, "info_player_start");
    Empty(b, "StartFrame");
    Empty(b, "PlayerPreThink");
    Empty(b, "PlayerPostThink");
    Empty(b, "ClientConnect");
    Empty(b, "ClientDisconnect");

    b.Begin("ClientKill");
    b.Set(T_FLOAT, self, "health", b.Float(0));
    b.End();

    b.Begin("SetNewParms");
    b.Store(T_FLOAT, b.Float(100), b.GlobalWord("spawn_parm1"));
    b.End();

    b.Begin("SetChangeParms");
    b.Store(T_FLOAT, b.Get(T_FLOAT, self, "health"), b.GlobalWord("spawn_parm1"));
    b.End();

    b.Begin("PutClientInServer");
    {
        const int spot = b.Local(T_ENTITY);
        b.Call(find, {{T_ENTITY, world}, {T_FIELD, b.FieldGlobal("classname")},
                      {T_STRING, b.String("info_player_start")}});
        // Calls share one return word, so the result of find is copied to a local before the calls
        // below.
        b.Store(T_ENTITY, kReturn, spot);
        b.Set(T_STRING, self, "classname", b.String("player"));
        b.Set(T_FLOAT, self, "health", b.Float(100));
        b.Set(T_FLOAT, self, "solid", b.Float(SOLID_SLIDEBOX));
        b.Set(T_FLOAT, self, "move_type", b.Float(MOVETYPE_WALK));
        b.Set(T_VECTOR, self, "angles", b.Get(T_VECTOR, spot, "angles"));
        b.Set(T_FLOAT, self, "fix_angle", b.Float(1));
        b.Call(set_model, {{T_ENTITY, self}, {T_STRING, b.String("progs/player.mdl")}});
        // Comes after set_model so that this box is the last size set. It is 56 units high, and
        // the view offset of 22 puts the eyes 46 above its bottom.
        b.Call(set_size, {{T_ENTITY, self}, {T_VECTOR, b.Vector(-16, -16, -24)},
                          {T_VECTOR, b.Vector(16, 16, 32)}});
        b.Set(T_VECTOR, self, "view_offset", b.Vector(0, 0, 22));
        b.Call(set_origin, {{T_ENTITY, self}, {T_VECTOR, b.Get(T_VECTOR, spot, "origin")}});
    }
    b.End();

    b.Begin("func_door");
    {
        b.Set(T_FLOAT, self, "solid", b.Float(SOLID_BSP));
        b.Set(T_FLOAT, self, "move_type", b.Float(MOVETYPE_PUSH));
        b.Call(set_origin, {{T_ENTITY, self}, {T_VECTOR, b.Get(T_VECTOR, self, "origin")}});
        b.Call(set_model, {{T_ENTITY, self}, {T_STRING, b.Get(T_STRING, self, "model")}});
        const int speed = b.Get(T_FLOAT, self, "speed");
        // IF jumps over the default when speed is nonzero: 40 stays 40, 0 becomes 100. The target
        // is not known yet, so the statement's index is kept for Patch.
        const int has_speed = b.Emit(IF, speed, 0);
        b.Set(T_FLOAT, self, "speed", b.Float(100));
        // Here() is the index of the next statement, the DONE that End emits, so the jump lands
        // inside this function.
        b.Patch(has_speed, b.Here());
    }
    b.End();

    b.Begin("trigger_touch");
    b.Call(dprint, {{T_STRING, b.String("trigger touched\n")}});
    b.End();

    b.Begin("trigger_multiple");
    b.Set(T_FLOAT, self, "solid", b.Float(SOLID_TRIGGER));
    b.Call(set_model, {{T_ENTITY, self}, {T_STRING, b.Get(T_STRING, self, "model")}});
    // Set after set_model so that 0 stands whatever model index that call leaves.
    b.Set(T_FLOAT, self, "model_index", b.Float(0));
    // trigger_touch is begun above, so its name already has an index to look up.
    b.Set(T_FUNCTION, self, "touch", b.FunctionConst(b.FunctionIndex("trigger_touch")));
    b.End();

    // A light without a name has nothing to switch it: it leaves.
    b.Begin("light");
    {
        const int named = b.Emit(IF, b.Get(T_STRING, self, "targetname"), 0);
        b.Call(remove, {{T_ENTITY, self}});
        b.Patch(named, b.Here());
    }
    b.End();

    const char *entries[][2] = {
        {"entry_start_frame", "StartFrame"},         {"entry_pre_think", "PlayerPreThink"},
        {"entry_post_think", "PlayerPostThink"},     {"entry_client_kill", "ClientKill"},
        {"entry_client_connect", "ClientConnect"},   {"entry_put_in_server", "PutClientInServer"},
        {"entry_client_disconnect", "ClientDisconnect"}, {"entry_new_parms", "SetNewParms"},
        {"entry_change_parms", "SetChangeParms"},
    };
    // The entry globals hold plain function indices, written as integers into the initial globals.
    // This runs last because each named function must exist first.
    for (auto &e : entries) b.SetInt(b.GlobalWord(e[0]), b.FunctionIndex(e[1]));
    return b;
}

}  // namespace progsbuild
