#!/usr/bin/env bash
# Builds callview and starts it on the bundled sample log examples/CALLERS. Installs what the
# build needs when the machine lacks it (Debian packages; needs root or sudo for that step only).
#   ./run.sh                 build in build/ and start on examples/CALLERS
#   ./run.sh --list H        the same build, with the program's own arguments
set -euo pipefail
cd "$(dirname "$0")"

need=()
# zlib reads gzip-compressed logs.
[ -e /usr/include/zlib.h ] || need+=(zlib1g-dev)
tools/install_packages.sh run.sh cmake=cmake g++=g++ make=make ${need[@]+"${need[@]}"}

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" >/dev/null
# Progress on standard error, so that a listing on standard output stays clean.
cmake --build "$build_dir" -j "$(nproc)" --target callview >&2
cd examples
exec "../$build_dir/callview" "$@"
