#!/usr/bin/env bash
# Fails, listing them, when tracked C++ sources under src, tests, bench or fuzz differ from
# what clang-format makes of them with the repository's .clang-format.
#
# Usage: scripts/check-format.sh [exclusion-list]
# The exclusion list (default scripts/format-exclusions.txt, when present) names files to
# skip, one path a line from the repository root; blank lines and lines starting with # are
# ignored. It holds the files that predate the check until they are reformatted in one pass,
# so the check still fails on every new or newly unformatted file.
set -euo pipefail
cd "$(dirname "$0")/.."

exclusion_file=${1:-scripts/format-exclusions.txt}
if [ $# -ge 1 ] && [ ! -f "$exclusion_file" ]; then
  echo "check-format: no exclusion list at $exclusion_file" >&2
  exit 2
fi
clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "check-format: $clang_format not found (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

declare -A excluded=()
if [ -f "$exclusion_file" ]; then
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%%#*}
    line=$(printf '%s' "$line" | tr -d '[:space:]')
    [ -n "$line" ] && excluded["$line"]=1
  done < "$exclusion_file"
fi

mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
  'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no tracked sources found (is this a git checkout?)" >&2
  exit 2
fi

unformatted=()
now_formatted=()
for file in "${files[@]}"; do
  formatted=1
  "$clang_format" --style=file --dry-run -Werror "$file" >/dev/null 2>&1 || formatted=0
  if [ -n "${excluded[$file]:-}" ]; then
    [ $formatted -eq 1 ] && now_formatted+=("$file")
  elif [ $formatted -eq 0 ]; then
    unformatted+=("$file")
  fi
done

if [ ${#now_formatted[@]} -gt 0 ]; then
  echo "check-format: formatted now, so they may leave $exclusion_file:"
  printf '  %s\n' "${now_formatted[@]}"
fi
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "check-format: not formatted with .clang-format (fix with clang-format -i <file>):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files checked, ${#excluded[@]} excluded, all formatted"
