// Process entry point of the engine binary.
#include "platform/sys_platform.h"

int main(int argc, char **argv) { return Sys_Main(argc, argv); }
