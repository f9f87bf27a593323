#!/usr/bin/env bash
# fuzz.sh <harness> [seconds] [extra libFuzzer flags...]
# Builds the libFuzzer harness fuzz/fuzz_<harness>.cpp with clang (AddressSanitizer and
# UBSan) in build/fuzz and fuzzes it, starting from the stored corpus fuzz/corpus/<harness>.
# New coverage goes to build/fuzz/corpus/<harness>; crashes, leaks, timeouts and out-of-memory
# inputs go to build/fuzz/findings/<harness>/. Harnesses: project, image_import, png_layer,
# openraster, history_journal.
set -euo pipefail
harness=$1; seconds=${2:-600}; shift $(( $# > 1 ? 2 : 1 ))
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-fuzz-deps.sh"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++-14 "${launcher[@]}" \
  -DQUELLORA_FUZZ=ON -DQUELLORA_SANITIZE=ON -DQUELLORA_BUILD_TESTS=OFF \
  -DQUELLORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/fuzz" --target "fuzz_$harness" --parallel "$(nproc)"

work="$root/build/fuzz/corpus/$harness"
findings="$root/build/fuzz/findings/$harness"
mkdir -p "$work" "$findings"
dict=()
if [ -f "$root/fuzz/$harness.dict" ]; then
  dict=(-dict="$root/fuzz/$harness.dict")
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$findings"
exec "$root/build/fuzz/fuzz/fuzz_$harness" "$work" "$root/fuzz/corpus/$harness" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=3072 -malloc_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 "${dict[@]}" "$@"
