#!/usr/bin/env bash
# Installs Debian packages that a build or check step found missing:
#   tools/install_packages.sh WHO PACKAGE... COMMAND=PACKAGE...
# A COMMAND=PACKAGE argument asks for PACKAGE only when COMMAND is not on the PATH. WHO names
# the asking script in the message. Nothing happens without packages. Uses apt-get, as root or
# through sudo.
set -euo pipefail
who=$1
shift
wanted=()
for arg in "$@"; do
  case $arg in
    *=*) command -v "${arg%%=*}" >/dev/null || wanted+=("${arg#*=}") ;;
    *) wanted+=("$arg") ;;
  esac
done
set -- ${wanted[@]+"${wanted[@]}"}
[ $# -gt 0 ] || exit 0
echo "$who: installing $*"
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
$sudo_cmd apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "$@"
