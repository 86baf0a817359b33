// The engine's extension list, advertised to the game logic and printed at start-up.
#pragma once

const char *PR_ExtensionList();
