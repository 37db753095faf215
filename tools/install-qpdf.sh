#!/bin/sh
# R CMD check --as-cran wants qpdf for its check of PDF sizes under
# inst/doc, and warns without it. Installs Debian's package when the
# machine can (root or sudo, apt-get); otherwise says what is missing and
# leaves the check to report it.
command -v qpdf >/dev/null 2>&1 && exit 0
if ! command -v apt-get >/dev/null 2>&1; then
  echo "qpdf is not installed and apt-get is not available: install qpdf for a clean check" >&2
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as_root="sudo -n"
else
  echo "qpdf is not installed and installing it needs root: install qpdf for a clean check" >&2
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
# A fresh machine's package lists may be empty: read them once if the
# first try cannot find the package.
$as_root apt-get install -y -qq qpdf >/dev/null 2>&1 ||
  { $as_root apt-get update -qq >/dev/null 2>&1 && $as_root apt-get install -y -qq qpdf >/dev/null 2>&1; } ||
  echo "could not install qpdf with apt-get: install it for a clean check" >&2
command -v qpdf >/dev/null 2>&1 && echo "installed qpdf for R CMD check"
exit 0
