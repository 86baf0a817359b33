// Placeholder texture and model scripts: the scripts issue replaces this file whole.
#include "renderer/r_script.h"

int Rscript_Find(const char *) { return 0; }
int Mscript_Finish(const char *, model_t *) { return 0; }
