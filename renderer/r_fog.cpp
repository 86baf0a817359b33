// Fog zones and the fog glide.
#include "renderer/r_fog.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/zone.h"
#include "renderer/render.h"
#include "server/server.h"

// Keeps a second set of fog settings, the zone, and moves the live gl_fog cvars towards it a
// little per rendered scene. The zone cvars are filled from the console, from a zone file run as
// console commands, or from the current fog. R_RenderScene calls R_FogGlideStep while zone_enable
// is non-zero, and the step clears it once the colour and both distances have reached their
// targets.
cvar_t zone_fogred = {"zone_fogred", (char *)"0", 1, 0, 0, nullptr, 0, nullptr};
cvar_t zone_foggreen = {"zone_foggreen", (char *)"0", 1, 0, 0, nullptr, 0, nullptr};
cvar_t zone_fogblue = {"zone_fogblue", (char *)"0", 1, 0, 0, nullptr, 0, nullptr};
cvar_t zone_start = {"zone_start", (char *)"1", 1, 0, 0, nullptr, 0, nullptr};
cvar_t zone_end = {"zone_end", (char *)"2048", 1, 0, 0, nullptr, 0, nullptr};
cvar_t zone_speed = {"zone_speed", (char *)"0", 1, 0, 0, nullptr, 0, nullptr};
cvar_t zone_enable = {"zone_enable", (char *)"0", 1, 0, 0, nullptr, 0, nullptr};

void R_RegisterZoneCvars() {
    Cvar_RegisterVariable(&zone_foggreen);
    Cvar_RegisterVariable(&zone_fogblue);
    Cvar_RegisterVariable(&zone_fogred);
    Cvar_RegisterVariable(&zone_speed);
    Cvar_RegisterVariable(&zone_enable);
    Cvar_RegisterVariable(&zone_start);
    Cvar_RegisterVariable(&zone_end);
}

// The name becomes part of a path such as zones/swamp.cfg, so separators, colons and ".." are
// refused, and even a..b fails. Null and empty names are rejected first, since strstr and strpbrk
// need a string.
bool R_ZoneNameAllowed(const char *name) {
    if (!name || !*name) return false;
    if (strstr(name, "..")) return false;
    return !strpbrk(name, "/\\:");
}

void R_LoadZone_f() {
    if (Cmd_Argc() != 2 || !R_ZoneNameAllowed(Cmd_Argv(1))) {
        Con_Printf("loadzone <zone> : load a zone definition file\n");
        return;
    }
    char path[256];
    snprintf(path, sizeof path, "zones/%s.cfg", Cmd_Argv(1));
    // The mark is taken before the load so that the file's hunk memory can be given back once its
    // text has been passed to the command buffer.
    int mark = Hunk_LowMark();
    unsigned char *text = COM_LoadHunkFile(path);
    if (!text) {
        Con_Printf("couldn load zonefile %s\n", path);
        return;
    }
    Con_DPrintf("execing %s\n", Cmd_Argv(1));
    Cbuf_InsertText((const char *)text);
    Hunk_FreeToLowMark(mark);
}

void R_SaveZone_f() {
    if (Cmd_Argc() != 2 || !R_ZoneNameAllowed(Cmd_Argv(1))) {
        Con_Printf("savezone <zone> : save a zone definition file\n");
        return;
    }
    char path[1400];
    snprintf(path, sizeof path, "%s/zones/%s.cfg", com_gamedir, Cmd_Argv(1));
    // Tested before fopen, because mode w+ would empty an existing zone file.
    if (!sv.active) {
        Con_Printf("No map loaded.\n");
        return;
    }
    Con_Printf("%s--\n", path);
    FILE *f = fopen(path, "w+");
    if (!f) {
        Con_Printf("\nCouldn't save zonefile settings.\n");
        return;
    }
    Con_Printf("\nSaved zonefile settings.\n");
    fprintf(f, "// Zone Def File\n");
    const cvar_t *first[] = {&zone_fogred, &zone_foggreen, &zone_fogblue, &zone_speed};
    for (const cvar_t *v : first) fprintf(f, "%s\t\t%f\n", v->name, v->value);
    // Written as 1 whatever the cvar holds now, so that loading the zone starts a glide.
    fprintf(f, "zone_enable\t\t1\n");
    fprintf(f, "%s\t\t%f\n", zone_start.name, zone_start.value);
    fprintf(f, "%s\t\t%f\n", zone_end.name, zone_end.value);
    fclose(f);
}

void R_Zone_f() {
    Con_Printf("// Zone Def \n");
    Con_Printf("zone_fogred\t\t%f\n", zone_fogred.value);
    Con_Printf("zone_foggreen\t\t%f\n", zone_foggreen.value);
    Con_Printf("zone_fogblue\t\t%f\n", zone_fogblue.value);
    Con_Printf("zone_speed\t\t%f\n", zone_speed.value);
    Con_Printf("zone_enable\t\t%f\n", zone_enable.value);
    Con_Printf("zone_start\t\t%f\n", zone_start.value);
    Con_Printf("zone_end\t\t\t%f\n", zone_end.value);
}

// Copies the live fog into the targets by writing the value fields directly; zone_speed and
// zone_enable keep what they had.
void R_Auto2Zone_f() {
    zone_fogred.value = gl_fogred.value;
    zone_foggreen.value = gl_foggreen.value;
    zone_fogblue.value = gl_fogblue.value;
    zone_start.value = gl_fogstart.value;
    zone_end.value = gl_fogend.value;
    R_Zone_f();
}

namespace {

// Moves value towards target by step; arrived when then closer than snap.
bool Glide(float &value, float target, float step, float snap) {
    if (value >= target)
        value -= step;
    else
        value += step;
    // snap must be larger than step: a value already on target is first moved one step off and
    // then put back here. With step 1 and snap 2, a start of 50 gliding to 1 reaches 2 after 48
    // calls and is set to 1.
    if (std::fabs(value - target) < snap) {
        value = target;
        return true;
    }
    return false;
}

}  // namespace

bool R_FogGlideStep() {
    float s = zone_speed.value;
    float red = gl_fogred.value, green = gl_foggreen.value, blue = gl_fogblue.value;
    float start = gl_fogstart.value, end = gl_fogend.value;
    int arrived = 0;
    arrived += Glide(red, zone_fogred.value, s * 0.01f, s * 0.05f);
    arrived += Glide(green, zone_foggreen.value, s * 0.01f, s * 0.05f);
    arrived += Glide(blue, zone_fogblue.value, s * 0.01f, s * 0.05f);
    arrived += Glide(start, zone_start.value, s, s * 2);
    arrived += Glide(end, zone_end.value, s, s * 2);
    Cvar_SetValue("gl_fogend", end);
    Cvar_SetValue("gl_fogstart", start);
    Cvar_SetValue("gl_fogred", red);
    Cvar_SetValue("gl_foggreen", green);
    Cvar_SetValue("gl_fogblue", blue);
    // Arrivals are counted afresh in each call; a setting that arrived earlier counts again
    // because Glide returns it to its target.
    if (arrived == 5) {
        zone_enable.value = 0;
        return true;
    }
    return false;
}
