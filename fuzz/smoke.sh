#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (in build-fuzz/) and runs each one for a fixed
# time from its seed corpus, which is copied first so that the repository's corpus stays as it is.
# A crash, a sanitizer report, a timeout or a failed check fails the run and leaves the input in
# build-fuzz/artifacts/<target>/.
#   fuzz/smoke.sh                  every target for FUZZ_SECONDS (default 60) seconds
#   FUZZ_SECONDS=3600 fuzz/smoke.sh whole_run    one target, for an hour
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

need=()
command -v clang++ >/dev/null || need+=(clang)
command -v cmake >/dev/null || need+=(cmake)
[ -e /usr/include/zlib.h ] || need+=(zlib1g-dev)
# The JSON parser that checks the data rows.
[ -e /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
# libFuzzer and the sanitizer runtimes of clang.
if ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  version=$(clang++ --version 2>/dev/null | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1)
  need+=("libclang-rt-${version:-14}-dev")
fi
tools/install_packages.sh fuzz/smoke.sh ${need[@]+"${need[@]}"}

build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
cmake -S . -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++ -DCALLVIEW_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j "$(nproc)"

seconds=${FUZZ_SECONDS:-60}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(key_parser prompted_input screen whole_run gzip_input command_line data_rows)
status=0
for target in "${targets[@]}"; do
  work="$root/$build_dir/corpus/$target"
  artifacts="$root/$build_dir/artifacts/$target"
  mkdir -p "$work" "$artifacts"
  cp -n "$root/fuzz/corpus/$target"/* "$work"/
  echo "== $target: ${seconds}s"
  if ! "$root/$build_dir/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" \
      >"$artifacts/log" 2>&1; then
    echo "fuzz/smoke.sh: $target failed; input and log in $artifacts" >&2
    tail -40 "$artifacts/log" >&2
    status=1
    continue
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|^Done' "$artifacts/log" || true
done
exit $status
