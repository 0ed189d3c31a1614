#!/usr/bin/env bash
# The binary check must reject a module with start-up code, a second export
# and a foreign import: build such a file and expect the check to fail.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat > "$dir/bad.cpp" <<'SRC'
#include <cstdio>
struct starter { starter() { std::puts("start-up"); } } run_at_load;
extern "C" int mcn_main() { return 0; }
extern "C" int extra_export() { return 1; }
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
for want in "dynamic entry INIT" "exports: " "imports puts"; do
  echo "$out" | grep -q "$want" || { echo "$out"; echo "FAIL: no complaint '$want'"; exit 1; }
done
echo "ok: the check rejects a faulty module"
