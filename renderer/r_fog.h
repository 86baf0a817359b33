// Fog zones: target fog settings that the frame renderer glides towards, and
// the commands that load, save, show and capture them.
#pragma once
#include "core/cvar.h"

extern cvar_t zone_fogred, zone_foggreen, zone_fogblue, zone_start, zone_end, zone_speed, zone_enable;

void R_RegisterZoneCvars();
void R_LoadZone_f();
void R_SaveZone_f();
void R_Zone_f();
void R_Auto2Zone_f();

// A zone name a command may use: no "..", '/', '\\' or ':'.
bool R_ZoneNameAllowed(const char *name);
