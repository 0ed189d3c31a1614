#!/usr/bin/env bash
# Installs what the build and the test suites need, only what is missing
# (Debian 12, as root).
set -euo pipefail

packages=(cmake ninja-build g++ g++-multilib g++-mingw-w64-i686 googletest libgtest-dev
  libbenchmark-dev libbenchmark-dev:i386 valgrind libc6-dbg:i386 binutils-mingw-w64-i686
  wine wine32:i386 clang libclang-rt-14-dev clang-format libedit-dev libedit-dev:i386)
[ "${ZOLIDES_BENCH_SCRIPTS:-0}" = 1 ] && packages+=(python3-pandas python3-scipy python3-numpy)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
