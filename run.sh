#!/usr/bin/env bash
# Installs what is missing, builds Release and starts Quellora.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh Release build/release -DQUELLORA_BUILD_TESTS=OFF -DQUELLORA_BUILD_BENCH=OFF
exec ./build/release/bin/quellora "$@"
