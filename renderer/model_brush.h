// Internal steps of the brush map loader shared by its source files.
#pragma once
#include <cstdint>

namespace bspfile {
struct lump_t;
}

// The map file being loaded: its bytes and its length, valid during the load.
extern const uint8_t *mod_base;
extern int mod_length;

// Version 29 and version 30 texture and lighting readers.
void Mod_LoadTextures(const bspfile::lump_t &l);
void Mod_LoadTexturesHL(const bspfile::lump_t &l);
void Mod_LoadLitFile(const bspfile::lump_t &l);
void Mod_LoadLightingHL(const bspfile::lump_t &l);

// A zero-filled hunk block of count records named after the model, refused with a
// host error when its size cannot be represented.
void *Mod_AllocRecords(int64_t count, int64_t size);
