#!/usr/bin/env bash
# The Debian package: built from the build tree into a scratch directory, it must hold the
# program, the manual page, the copyright file and the changelog, and lintian (where installed)
# must find no error, no warning and no missing hardening in it.
#   package_test.sh BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
scratch=$(mktemp -d)
# cpack writes the list of packaged files over the build tree's install manifest; keep the
# manifest of an earlier install as it was.
manifest="$build_dir/install_manifest.txt"
[ -e "$manifest" ] && cp -p "$manifest" "$scratch/manifest"
restore() {
  if [ -e "$scratch/manifest" ]; then cp -p "$scratch/manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$scratch"
}
trap restore EXIT

cpack -G DEB -B "$scratch/out" --config "$build_dir/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/callview_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/callview ./usr/share/man/man1/callview.1.gz ./usr/share/doc/callview/copyright \
  ./usr/share/doc/callview/changelog.gz ./usr/share/doc/callview/README.md \
  ./usr/share/bash-completion/completions/callview ./usr/share/zsh/vendor-completions/_callview; do
  grep -qxF "$file" <<<"$contents" || { echo "the package lacks $file"; exit 1; }
done

if ! command -v lintian >/dev/null; then
  echo "lintian is not installed: its check is skipped"
  exit 0
fi
tags=$(lintian -I "$deb" 2>/dev/null || true)
echo "$tags"
if grep -E '^(E|W): |hardening-' <<<"$tags"; then
  echo "lintian: the package has the errors or warnings above"
  exit 1
fi
