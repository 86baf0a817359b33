// Texture and model scripts.
#pragma once

struct model_t;

// Entry of the texture script for a texture or picture name; 0 when there is none.
int Rscript_Find(const char *name);
// Applies the model script entry of a model name to a loaded model; 0 when none.
int Mscript_Finish(const char *name, model_t *model);
