#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer and UBSan in build/asan and runs it headless,
# the fuzz corpus replay included. Any sanitizer report fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" Debug build/asan -DQUELLORA_SANITIZE=ON -DQUELLORA_BUILD_TESTS=ON \
  -DQUELLORA_BUILD_BENCH=OFF "$@"

supp="$root/tests/sanitizer"
# Memory errors, leaks and undefined behaviour are fatal.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

export XDG_RUNTIME_DIR=$root/build/asan/.xdg/run
export XDG_CACHE_HOME=$root/build/asan/.xdg/cache
export XDG_CONFIG_HOME=$root/build/asan/.xdg/config
mkdir -p -m700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
cd "$root/build/asan"
# Each test starts its own virtual X display (scripts/with-private-display.sh).
ctest --output-on-failure -j "$(nproc)"
