#!/usr/bin/env bash
# The binary check must reject a module with start-up code, a second export
# and a foreign import: build such a file and expect the check to fail, with
# a complaint and no "ok" line for each of those items.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat > "$dir/bad.cpp" <<'SRC'
#include <cstdio>
struct starter { starter() { std::puts("start-up"); } } run_at_load;
extern "C" int mcn_main() { return 0; }
extern "C" int extra_export() { return 1; }
extern "C" double product(double a, double b) { return a * b; } // x87 in a plain -m32 build
SRC
mkdir "$dir/m"
g++ ${1:+$1} -shared -fPIC -o "$dir/m/zolides.so" "$dir/bad.cpp"
kind=elf64
[ "${1:-}" = -m32 ] && kind=elf32
if out=$(bash "$(dirname "$0")/check_module_binary.sh" "$dir/m/zolides.so" $kind); then
  echo "$out"
  echo "FAIL: the check accepted a module with start-up code and two exports"
  exit 1
fi
wants=("dynamic entry INIT" "exports: " "imports puts")
[ $kind = elf32 ] && wants+=("x87 instructions")
for want in "${wants[@]}"; do
  echo "$out" | grep -q "$want" || { echo "$out"; echo "FAIL: no complaint '$want'"; exit 1; }
done
# Nor may it call an item fine after finding fault with it.
untrue=("ok: no INIT" "ok: no start-up sections" "ok: exports" "ok: imports")
[ $kind = elf32 ] && untrue+=("ok: no x87")
for line in "${untrue[@]}"; do
  if echo "$out" | grep -q "^$line"; then
    echo "$out"
    echo "FAIL: '$line' printed for a faulty module"
    exit 1
  fi
done
echo "ok: the check rejects a faulty module"
