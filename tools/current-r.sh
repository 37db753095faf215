#!/usr/bin/env bash
# Runs a make target of this project on the current R release, taken from
# Debian's unstable distribution in a chroot that this script makes with
# debootstrap, from the mirror this machine's apt is set up with.
#
# usage: tools/current-r.sh TARGET [MAKE-ARGS...]
#
# The chroot lives outside the work tree (R CMD build must not copy it) in
# $CORVELLE_CURRENT_R_ROOT, by default /var/tmp/corvelle-current-r, and is
# made once; later runs reuse it. The work tree is bind-mounted into it at
# /project, and the target runs there with its own library and build folder,
# so the host's .lib and build/ are not touched. Needs root (debootstrap,
# mount, chroot) and Linux.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${CORVELLE_CURRENT_R_ROOT:-/var/tmp/corvelle-current-r}
target=${1:?usage: tools/current-r.sh TARGET [MAKE-ARGS...]}
shift

# What the suite and the check need inside: R with its headers, testthat and
# the vignette's builders as Debian ships them, qpdf for the check, make.
packages="r-base-dev r-cran-testthat r-cran-waldo r-cran-knitr r-cran-markdown r-cran-codetools r-cran-tibble r-cran-data.table qpdf make"
# Debian's unstable Release file can be past its validity date in a
# registry's snapshot; its signatures are still checked.
apt_opts="-o Acquire::Check-Valid-Until=false -o APT::Install-Recommends=false"

if [ "$(id -u)" -ne 0 ]; then
  echo "tools/current-r.sh needs root (debootstrap, mount, chroot)" >&2
  exit 1
fi

mirror() {
  # The first URIs: (deb822) or deb line (one-line form) that is not the
  # security archive: the distribution's main mirror.
  local uri=""
  if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
    uri=$(grep -h '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' | grep -v security | head -n 1)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(grep -h '^deb ' /etc/apt/sources.list | awk '{print $2}' | grep -v security | head -n 1)
  fi
  [ -n "$uri" ] || { echo "cannot read a mirror from apt's sources" >&2; exit 1; }
  echo "$uri"
}

ensure_host_tools() {
  command -v debootstrap >/dev/null 2>&1 && return 0
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq debootstrap >/dev/null 2>&1 ||
    { apt-get update -qq >/dev/null && apt-get install -y -qq debootstrap >/dev/null; }
}

# One run at a time: the chroot has one /project.
exec 9> "$root.lock"
flock 9

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
}
trap cleanup EXIT

mount_into() {  # mount_into SOURCE TARGET [OPTIONS...]
  local source=$1 dest=$2
  shift 2
  mkdir -p "$dest"
  mount "$@" "$source" "$dest"
  mounted+=("$dest")
}

make_root() {
  local started=$SECONDS uri
  ensure_host_tools
  uri=$(mirror)
  rm -rf "$root.partial"
  echo "current-r: making the chroot in $root (debootstrap sid)"
  debootstrap --variant=minbase sid "$root.partial" "$uri" > /tmp/corvelle-debootstrap.log 2>&1 ||
    { tail -n 20 /tmp/corvelle-debootstrap.log; exit 1; }
  cp /etc/resolv.conf "$root.partial/etc/resolv.conf" 2>/dev/null || true
  mount_into proc "$root.partial/proc" -t proc
  chroot "$root.partial" /usr/bin/env DEBIAN_FRONTEND=noninteractive sh -c \
    "apt-get $apt_opts update -qq && apt-get $apt_opts install -y -qq $packages" \
    > /tmp/corvelle-chroot-apt.log 2>&1 || { tail -n 20 /tmp/corvelle-chroot-apt.log; exit 1; }
  cleanup
  mounted=()
  echo "$packages" > "$root.partial/.corvelle-packages"
  mv "$root.partial" "$root"
  echo "current-r: chroot ready in $((SECONDS - started)) s"
}

if [ ! -f "$root/.corvelle-packages" ] || [ "$(cat "$root/.corvelle-packages")" != "$packages" ]; then
  rm -rf "$root"
  make_root
fi

mount_into proc "$root/proc" -t proc
mount_into /dev "$root/dev" --bind
mount_into "$here" "$root/project" --bind
chroot "$root" Rscript -e 'cat("current-r:", R.version.string, "\n")'
# Its own library and build folder, so that neither the host's packages nor
# its check results are mixed with these.
chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/root LANG=C.UTF-8 \
  ${NOT_CRAN:+NOT_CRAN=$NOT_CRAN} \
  make -C /project "$target" LIB=/project/.lib-current-r BUILD=build-current-r "$@"
