#!/usr/bin/env bash
# Builds callview and starts it on the bundled sample log examples/CALLERS. Installs what the
# build needs when the machine lacks it (Debian packages; needs root or sudo for that step only).
#   ./run.sh                 build in build/ and start on examples/CALLERS
#   ./run.sh --list H        the same build, with the program's own arguments
#   ./run.sh --list H LOG    a FILE is found from where run.sh was started
set -euo pipefail
started_in=$PWD
cd "$(dirname "$0")"

need=()
# zlib reads gzip-compressed logs.
[ -e /usr/include/zlib.h ] || need+=(zlib1g-dev)
# SQLite writes the databases of --format sqlite.
[ -e /usr/include/sqlite3.h ] || need+=(libsqlite3-dev)
tools/install_packages.sh run.sh cmake=cmake g++=g++ make=make ${need[@]+"${need[@]}"}

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" >/dev/null
# Progress on standard error, so that a listing on standard output stays clean. The target is
# everything that `cmake --install` copies, so an install may follow.
cmake --build "$build_dir" -j "$(nproc)" --target callview_installed >&2
program=$(cd "$build_dir" && pwd)/callview

# The program runs in examples/, where ./CALLERS is the sample log; a FILE named relative to
# where run.sh was started is made absolute first. The values of --list, --search, --format,
# --since and --until (and of any abbreviation of them) stay as given, as does "-".
args=()
value_next=false
files_only=false
for arg in "$@"; do
  if $value_next; then
    value_next=false
  elif ! $files_only && [ "$arg" = "--" ]; then
    files_only=true
  elif ! $files_only && [[ $arg == -* ]]; then
    [[ $arg == --[lsfu]* && $arg != *=* ]] && value_next=true
  elif [[ $arg != /* && $arg != - ]]; then
    arg=$started_in/$arg
  fi
  args+=("$arg")
done
cd examples
exec "$program" ${args[@]+"${args[@]}"}
