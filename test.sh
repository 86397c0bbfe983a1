#!/usr/bin/env bash
# Builds callview and runs every test. Installs what the build and the tests need when the
# machine lacks it (Debian packages; needs root or sudo for that step only).
#   ./test.sh            build in build/ and run all tests
#   BUILD_DIR=dir ./test.sh   another build directory
set -euo pipefail
cd "$(dirname "$0")"

need=()
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev libgmock-dev)
# zlib reads gzip-compressed logs.
[ -e /usr/include/zlib.h ] || need+=(zlib1g-dev)
# SQLite writes the databases of --format sqlite; its shell reads them back in the README's
# examples and the benchmarks.
[ -e /usr/include/sqlite3.h ] || need+=(libsqlite3-dev)
# The JSON parser that checks the data rows of a fuzz target.
[ -e /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
# libseccomp refuses inotify to the program in the test of --follow without it.
[ -e /usr/include/seccomp.h ] || need+=(libseccomp-dev)
# zsh runs the test of its completion script, as bash runs that of its own. Chromium shows the
# page of --stats --format html to its test as a browser shows it to a person.
tools/install_packages.sh test.sh cmake=cmake g++=g++ make=make tmux=tmux python3=python3 zsh=zsh sqlite3=sqlite3 \
  chromium=chromium \
  ${need[@]+"${need[@]}"}

build_dir=${BUILD_DIR:-build}
werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DCALLVIEW_WERROR="$werror" \
  ${CMAKE_EXTRA_ARGS:-} >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" ${CTEST_EXTRA_ARGS:-}
