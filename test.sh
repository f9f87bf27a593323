#!/usr/bin/env bash
# Installs what is missing, builds Debug with the tests and runs them all headless
# each on a virtual X display of its own (the OpenGL canvas cannot run on the offscreen platform).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh Debug build/debug -DQUELLORA_BUILD_TESTS=ON "$@"

export XDG_RUNTIME_DIR=$PWD/build/debug/.xdg/run
export XDG_CACHE_HOME=$PWD/build/debug/.xdg/cache
export XDG_CONFIG_HOME=$PWD/build/debug/.xdg/config
mkdir -p -m700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
cd build/debug
# Each test starts its own virtual X display (scripts/with-private-display.sh).
ctest --output-on-failure -j "$(nproc)"
