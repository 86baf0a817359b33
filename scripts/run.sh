#!/bin/bash
# Installs what is missing, builds, and runs the engine on the generated game folder:
# windowed when a display is there, else as a dedicated server on this terminal.
set -e
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh release
cd build
if [ -n "$DISPLAY" ]; then
  exec ./miradore -window "$@"
else
  exec ./miradore -dedicated "$@"
fi
