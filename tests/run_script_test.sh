#!/usr/bin/env bash
# run.sh as the quick start uses it, from another directory, in a build directory of its own: a
# FILE is found from where it was started, the values of options stay as given, no FILE is the
# sample log; and `cmake --install` of what it built installs every file.
#   run_script_test.sh SOURCE_DIR CALLVIEW
set -euo pipefail
source_dir=$(cd "$1" && pwd)
callview=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
cp "$source_dir/examples/CALLERS" LOG
# A file named as the search text: the text must stay a text.
touch JOHN
sample=$source_dir/examples/CALLERS
export BUILD_DIR=$scratch/build

fail() {
  echo "run_script_test: $*" >&2
  exit 1
}
# Compares run.sh with these arguments to the program on these arguments.
same() {
  local -a run_args=() program_args=()
  while [ "$1" != "::" ]; do run_args+=("$1"); shift; done
  shift
  program_args=("$@")
  "$source_dir/run.sh" "${run_args[@]}" >run.out 2>run.err || fail "run.sh ${run_args[*]}: status $?: $(tail -3 run.err)"
  "$callview" "${program_args[@]}" >program.out || fail "callview ${program_args[*]}: status $?"
  cmp -s run.out program.out || fail "run.sh ${run_args[*]} prints other lines than callview ${program_args[*]}"
}

same --list H LOG :: --list H "$sample"
same --list i --search JOHN LOG :: --list i --search JOHN "$sample"
same --list=J -- LOG :: --list=J "$sample"
same --list H :: --list H "$sample"
[ -s run.out ] || fail "run.sh --list H printed nothing"

cmake --install "$BUILD_DIR" --prefix "$scratch/usr" >install.log 2>&1 || { cat install.log; fail "the install failed"; }
for file in bin/callview share/man/man1/callview.1.gz share/doc/callview/README.md \
  share/doc/callview/changelog.gz share/doc/callview/examples/CALLERS; do
  [ -e "$scratch/usr/$file" ] || fail "the install lacks $file"
done
