// Helpers of the texture manager and image tests.
#pragma once

namespace tex_test {

// Starts the engine core in this process once (memory, commands, cvars, the file
// system on an empty temporary base folder, the console) for tests that register
// cvars and commands or read files; later calls do nothing. Leaves sys_dedicated 0,
// so that textures are uploaded through the installed GL calls.
void StartCore();

}  // namespace tex_test
