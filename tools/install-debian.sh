#!/bin/sh
# Installs Debian's packages for a tool that a make target needs, when the
# tool is missing and the machine can (root or sudo, apt-get).
#
# usage: tools/install-debian.sh [--required] COMMAND PACKAGE...
#
# PACKAGE may also be an option for apt-get install (--no-install-recommends).
#
# COMMAND may be a path (a header, for a library's development files),
# which is then looked for as a file.
# Without --required a tool that cannot be had is only reported, and the
# step that wanted it says what is missing (R CMD check warns without
# qpdf); with it, the script fails.
required=no
if [ "$1" = "--required" ]; then required=yes; shift; fi
tool=$1
shift
packages=$*
present() {
  case $tool in
  */*) [ -e "$tool" ] ;;
  *) command -v "$tool" >/dev/null 2>&1 ;;
  esac
}
present && exit 0
give_up() {
  echo "$tool is not installed and $1: install $packages" >&2
  [ "$required" = yes ] && exit 1
  exit 0
}
command -v apt-get >/dev/null 2>&1 || give_up "apt-get is not available"
if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as_root="sudo -n"
else
  give_up "installing it needs root"
fi
export DEBIAN_FRONTEND=noninteractive
# A fresh machine's package lists may be empty: read them once if the
# first try cannot find the packages.
$as_root apt-get install -y -qq "$@" >/dev/null 2>&1 ||
  { $as_root apt-get update -qq >/dev/null 2>&1 && $as_root apt-get install -y -qq "$@" >/dev/null 2>&1; } ||
  give_up "apt-get could not install $packages"
present || give_up "the packages $packages did not provide it"
echo "installed $packages for $tool"
