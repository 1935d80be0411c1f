#!/usr/bin/env bash
# Builds the library, the C++ tests and the extension module into a build folder.
# Usage: scripts/build.sh [build-dir] [extra cmake arguments...]
# YELV_TARGETS="a b" builds only those targets (the demo builds only the module).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPython_EXECUTABLE=/usr/bin/python3.11 "$@" >/dev/null
cmake --build "$dir" ${YELV_TARGETS:+--target $YELV_TARGETS}
