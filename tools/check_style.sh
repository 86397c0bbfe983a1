#!/usr/bin/env bash
# Checks the layout and the static checks of the C++ sources: clang-format (.clang-format) and
# clang-tidy (.clang-tidy), version 14. Installs them when the machine lacks them (Debian
# packages; needs root or sudo for that step only).
#   tools/check_style.sh            check both; exit status 1 when anything is found
#   tools/check_style.sh --format   rewrite the sources in place with clang-format, then check
#   tools/check_style.sh --no-tidy  clang-format only (fast)
#   BUILD_DIR=dir                   where the compile commands for clang-tidy go (build-style)
set -euo pipefail
cd "$(dirname "$0")/.."

format_in_place=0
run_tidy=1
for arg in "$@"; do
  case "$arg" in
    --format) format_in_place=1 ;;
    --no-tidy) run_tidy=0 ;;
    *) echo "usage: tools/check_style.sh [--format] [--no-tidy]" >&2; exit 2 ;;
  esac
done

# The first of the names that is on PATH.
find_tool() {
  local name
  for name in "$@"; do
    if command -v "$name" >/dev/null; then
      echo "$name"
      return
    fi
  done
}

need=()
[ -n "$(find_tool clang-format-14 clang-format)" ] || need+=(clang-format-14)
if [ "$run_tidy" -eq 1 ]; then
  [ -n "$(find_tool clang-tidy-14 clang-tidy)" ] || need+=(clang-tidy-14)
  command -v cmake >/dev/null || need+=(cmake)
  command -v g++ >/dev/null || need+=(g++)
  command -v make >/dev/null || need+=(make)
  [ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev libgmock-dev)
  [ -e /usr/include/zlib.h ] || need+=(zlib1g-dev)
  [ -e /usr/include/sqlite3.h ] || need+=(libsqlite3-dev)
fi
tools/install_packages.sh check_style.sh ${need[@]+"${need[@]}"}
clang_format=$(find_tool clang-format-14 clang-format)
clang_tidy=$(find_tool clang-tidy-14 clang-tidy)

# Every C++ source and header of ours, tracked or new (not the build directories).
dirs=(base console callers listings reports driver tools tests fuzz bench)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- "${dirs[@]}" |
    grep -E '\.(cpp|h)$' | sort -u | while read -r f; do [ -f "$f" ] && echo "$f"; done)
else
  mapfile -t sources < <(find "${dirs[@]}" -name '*.cpp' -o -name '*.h' 2>/dev/null | sort)
fi

status=0

# The layers: a file may include its own layer and those below it, never one above.
#   base <- console <- callers <- listings <- reports <- driver
layer_of() {
  case "$1" in
    base) echo 0 ;;
    console) echo 1 ;;
    callers) echo 2 ;;
    listings) echo 3 ;;
    reports) echo 4 ;;
    driver) echo 5 ;;
    *) echo -1 ;;
  esac
}
upward=()
for f in "${sources[@]}"; do
  own=$(layer_of "${f%%/*}")
  [ "$own" -ge 0 ] || continue
  while IFS=: read -r line dir; do
    [ "$(layer_of "$dir")" -gt "$own" ] && upward+=("$f:$line: includes ${dir}/")
  done < <(grep -n -o -E '^#include "[a-z_]+/' "$f" | sed -E 's|^([0-9]+):#include "([a-z_]+)/|\1:\2|')
done
echo "== layers: ${#sources[@]} files"
if [ ${#upward[@]} -gt 0 ]; then
  echo "includes that point up a layer (base <- console <- callers <- listings <- reports <- driver):"
  printf '  %s\n' "${upward[@]}"
  status=1
fi

if [ "$format_in_place" -eq 1 ]; then
  "$clang_format" -i "${sources[@]}"
fi
echo "== clang-format ($("$clang_format" --version | grep -o '[0-9][0-9.]*' | head -1)): ${#sources[@]} files"
unformatted=()
for f in "${sources[@]}"; do
  "$clang_format" --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "not formatted (run tools/check_style.sh --format, or $clang_format -i FILE):"
  printf '  %s\n' "${unformatted[@]}"
  status=1
fi

if [ "$run_tidy" -eq 1 ]; then
  build_dir=${BUILD_DIR:-build-style}
  # Only configuring: clang-tidy needs the compile commands and the generated version header.
  cmake -S . -B "$build_dir" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DBUILD_TESTING=ON >/dev/null
  # The translation units that the build knows; headers are checked through them.
  mapfile -t units < <(for f in "${sources[@]}"; do
    [[ "$f" == *.cpp ]] && grep -q "\"file\": \"$PWD/$f\"" "$build_dir/compile_commands.json" && echo "$f"
  done)
  echo "== clang-tidy ($("$clang_tidy" --version | grep -o '[0-9][0-9.]*' | head -1)): ${#units[@]} files"
  report=$(mktemp)
  trap 'rm -f "$report"' EXIT
  if ! printf '%s\n' "${units[@]}" |
      xargs -P "$(nproc)" -n 1 "$clang_tidy" -p "$build_dir" --quiet >"$report" 2>/dev/null; then
    status=1
  fi
  # Each finding once, although a header is seen from every unit that includes it.
  grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' "$report" | sed -e "s|^$PWD/||" -e "s|,-warnings-as-errors\]|]|" | sort -u || true
fi

[ "$status" -eq 0 ] && echo "style: clean"
exit "$status"
