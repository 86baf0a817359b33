// Placeholder chase camera; its own issue replaces this file.
#include "client/chase.h"

void Chase_Init() {}
