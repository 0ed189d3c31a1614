#!/usr/bin/env bash
# Installs what is missing, builds every preset with warnings as errors and
# runs every test suite. Exits non-zero when anything fails.
#   scripts/check.sh [PRESET...]     (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native i686-linux asan tsan i686-windows fuzz)
jobs=$(nproc)
summary=()
start_all=$(date +%s)

echo "== format"
files=$(git ls-files '*.cpp' '*.hpp')
clang-format --dry-run --Werror $files
summary+=("format: ok")

for p in "${presets[@]}"; do
  start=$(date +%s)
  echo "== $p: configure"
  options=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DZOLIDES_TESTS=ON -DZOLIDES_HOST=ON)
  case $p in asan | tsan | fuzz) ;; *) options+=(-DZOLIDES_BENCH=ON) ;; esac
  cmake --preset "$p" "${options[@]}" >/dev/null
  echo "== $p: build"
  cmake --build --preset "$p" -j "$jobs"
  if [ "$p" = i686-windows ]; then
    # One Wine prefix for the run, made before the tests start in parallel.
    prefix=$PWD/build/i686-windows/wineprefix
    wine_start=$(date +%s)
    WINEPREFIX=$prefix WINEDEBUG=-all wineboot --init >/dev/null 2>&1 || true
    echo "wine prefix ready in $(($(date +%s) - wine_start)) s"
  fi
  echo "== $p: test"
  ctest --preset "$p" -j "$jobs"
  summary+=("$p: ok in $(($(date +%s) - start)) s")
done

echo
echo "== summary ($(($(date +%s) - start_all)) s)"
printf '  %s\n' "${summary[@]}"
