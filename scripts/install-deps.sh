#!/usr/bin/env bash
# Installs what the build and the test suites need, only what is missing
# (Debian 12). When nothing is missing it does nothing, as any user; else it
# needs root. With --build, only what the module and zolhost need to build
# natively, line editing included (scripts/demo.sh).
set -euo pipefail
build_only=0
[ "${1:-}" = --build ] && build_only=1

packages=(cmake ninja-build g++ g++-multilib g++-mingw-w64-i686 googletest libgtest-dev
  libbenchmark-dev libbenchmark-dev:i386 valgrind libc6-dbg:i386 binutils-mingw-w64-i686
  wine wine32:i386 clang libclang-rt-14-dev clang-format libedit-dev libedit-dev:i386
  libcsv-dev libcsv-dev:i386
  pybind11-dev python3-dev python3-numpy python3-pytest python3-hypothesis python3-pandas python3-scipy
  python3-patsy python3-sklearn python3-venv python3-pip python3-setuptools python3-wheel python3-build)
packages+=(python3-dask python3-distributed) # zolides.dask and its tests on a local cluster
packages+=(r-base-core r-base-dev r-cran-testthat r-cran-matrix) # the R package, its tests and R CMD check
packages+=(python3-sparse) # zolides.dask's sparse chunks (pydata/sparse COO, which dask reduces and multiplies)
packages+=(python3-mypy)        # the stubs checked with mypy --strict on a user's calls
packages+=(python3-statsmodels) # its data files, for the tests against the peers
[ "${ZOLIDES_BENCH_SCRIPTS:-0}" = 1 ] && packages+=(python3-pandas python3-scipy python3-numpy)
[ "$build_only" = 1 ] && packages=(cmake ninja-build g++ libcsv-dev libedit-dev)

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

# zolhost.exe compiles libcsv from Debian's source package of the release
# that libcsv-dev installs, unpacked into /usr/local/src/libcsv. apt reads
# the package's source through a list of its own: the machine's lists stay.
libcsv_source=/usr/local/src/libcsv
fetch_libcsv_source() {
  local work
  work=$(mktemp -d)
  mkdir -p "$work/lists/partial"
  # The source comes from the mirror that serves the binary package.
  local mirror
  mirror=$(apt-cache policy libcsv-dev | awk '$1 ~ /^[0-9]+$/ && $2 ~ /^https?:/ {print $2; exit}')
  [ -n "$mirror" ] || { echo "install-deps: no mirror serves libcsv-dev" >&2; return 1; }
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main" >"$work/sources.list"
  local apt=(-o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o "Dir::State::Lists=$work/lists")
  apt-get "${apt[@]}" update -q
  (cd "$work" && apt-get "${apt[@]}" source --download-only -q libcsv)
  mkdir -p "$libcsv_source"
  tar -xzf "$work"/libcsv_*.orig.tar.gz -C "$libcsv_source" --strip-components=1 \
    --wildcards '*/libcsv.c' '*/csv.h' '*/COPYING.LESSER'
  rm -rf "$work"
}

# The native build alone needs no libcsv source: zolhost.exe does.
[ "$build_only" = 1 ] && [ ${#missing[@]} -eq 0 ] && exit 0
[ ${#missing[@]} -eq 0 ] && [ -f "$libcsv_source/libcsv.c" ] && exit 0
if [ ${#missing[@]} -eq 0 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "install-deps: fetching libcsv's source needs root" >&2; exit 1; }
  fetch_libcsv_source
  exit 0
fi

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
[ "$build_only" = 1 ] || [ -f "$libcsv_source/libcsv.c" ] || fetch_libcsv_source
