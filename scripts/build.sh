#!/bin/bash
# Configures and builds one configuration: build.sh [release|asan]
set -e
cd "$(dirname "$0")/.."
kind=${1:-release}
jobs=$(nproc)
case "$kind" in
  release) dir=build; extra="" ;;
  asan)    dir=build-asan; extra="-DMIRADORE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug" ;;
  *) echo "usage: $0 [release|asan]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja $extra >/dev/null
cmake --build "$dir" -j "$jobs"
