#!/usr/bin/env bash
# Installs what the build and the test suites need, only what is missing
# (Debian 12). When nothing is missing it does nothing, as any user; else it
# needs root.
set -euo pipefail

packages=(cmake ninja-build g++ g++-multilib g++-mingw-w64-i686 googletest libgtest-dev
  libbenchmark-dev libbenchmark-dev:i386 valgrind libc6-dbg:i386 binutils-mingw-w64-i686
  wine wine32:i386 clang libclang-rt-14-dev clang-format libedit-dev libedit-dev:i386
  pybind11-dev python3-dev python3-numpy python3-pytest python3-hypothesis python3-pandas python3-scipy)
[ "${ZOLIDES_BENCH_SCRIPTS:-0}" = 1 ] && packages+=(python3-pandas python3-scipy python3-numpy)

# One line per installed copy of each package, of every architecture: "name
# architecture". A package is there when the copy it names is: a name without
# a qualifier means the machine's own architecture, as it does to apt-get, and
# a package built for all architectures serves any.
native=$(dpkg --print-architecture 2>/dev/null) || {
  echo "install-deps: dpkg --print-architecture failed" >&2
  exit 1
}
installed=$(dpkg-query -W -f='${Package} ${Architecture} ${db:Status-Status}\n' "${packages[@]%%:*}" \
  2>/dev/null | awk '$3 == "installed" {print $1, $2}' || true)
missing=()
for p in "${packages[@]}"; do
  name=${p%%:*}
  arch=$native
  [ "$name" = "$p" ] || arch=${p#*:}
  grep -qxF -e "$name $arch" -e "$name all" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: installing needs root" >&2
  exit 1
fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
