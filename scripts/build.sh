#!/usr/bin/env bash
# build.sh <Debug|Release> <build-dir> [extra cmake args...]
set -euo pipefail
type=$1; dir=$2; shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths relative to the checkout, so a clone in another folder reuses the cached objects.
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi
cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" "$@" >/dev/null
# QUELLORA_JOBS caps the build when several builds share the machine.
cmake --build "$root/$dir" --parallel "${QUELLORA_JOBS:-$(nproc)}"
