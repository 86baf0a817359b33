#!/bin/bash
# Installs the Debian packages the build and the tests need, once.
set -e
PKGS="build-essential cmake ninja-build pkg-config libsdl2-dev libpng-dev libjpeg62-turbo-dev zlib1g-dev
 libgl-dev libgl1-mesa-dri libglx-mesa0 libgtest-dev libgmock-dev libbenchmark-dev
 xvfb xauth xdotool x11-utils imagemagick sox file"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq $missing
fi
