#!/usr/bin/env bash
# Checks the built module file itself: its only export, its imports and that
# no start-up code runs in it.
#   check_module_binary.sh FILE elf32|elf64|pe32
set -u
file=$1
kind=$2
fail=0
bad() { echo "FAIL: $*"; fail=1; item_failed=1; }
ok() { echo "ok: $*"; }
# An item made of several checks: begin_item, the checks, then item_ok, which
# prints its line only when none of them failed.
begin_item() { item_failed=0; }
item_ok() { [ "$item_failed" = 0 ] && ok "$*"; }

case "$(basename "$file")" in
  zolides.so | zolides.dll) ok "file name $(basename "$file")" ;;
  *) bad "module file name is $(basename "$file")" ;;
esac


# 32-bit arithmetic is SSE2: no x87 instruction, so every product is rounded
# once to double and no value travels on the x87 stack.
x87_check() {
  local hits
  hits=$($1 -d --no-show-raw-insn "$file" | grep -E '\s(fld|fst|fmul|fadd|fsub|fdiv|fild|fist|fucom|fcom|fxch|fchs|fabs)[a-z]*(\s|$)' | head -3)
  [ -z "$hits" ] && ok "no x87 instructions" || bad "x87 instructions: $hits"
}
if [ "$kind" = pe32 ]; then
  x87_check i686-w64-mingw32-objdump
  objdump=i686-w64-mingw32-objdump
  nm=i686-w64-mingw32-nm
  headers=$($objdump -p "$file") || { bad "objdump failed"; exit 1; }
  $objdump -f "$file" | grep -q 'file format pei-i386' && ok "PE32 for i386" || bad "not PE32 i386"
  echo "$headers" | grep -q '^Magic[[:space:]]*010b' && ok "PE32 optional header" || bad "not a PE32 optional header"
  exports=$(echo "$headers" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -E '^\s+\[' | awk '{print $NF}')
  count=$(echo "$headers" | awk '/Export Address Table[[:space:]]+[0-9a-f]+$/ {print $NF; exit}')
  [ "$exports" = "mcn_main" ] && [ "$((16#${count:-0}))" -eq 1 ] && ok "exports exactly mcn_main" ||
    bad "exports: $(echo $exports) (address table of ${count:-?})"
  dlls=$(echo "$headers" | awk '/DLL Name:/ {print tolower($3)}' | sort -u)
  [ "$dlls" = "msvcrt.dll" ] && ok "imports from msvcrt.dll only" || bad "imported DLLs: $(echo $dlls)"
  imports=$(echo "$headers" | sed -n '/DLL Name:/,/^$/p' | awk 'NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ {print $3}' | sort -u)
  begin_item
  for sym in $imports; do
    case $sym in memcpy | memset) ;; *) bad "imports $sym" ;; esac
  done
  [ -n "$imports" ] && item_ok "imports: $(echo $imports)"
  base=$(echo "$headers" | awk '/^ImageBase/ {print $2}')
  entry=$(echo "$headers" | awk '/^AddressOfEntryPoint/ {print $2}')
  own=$($nm "$file" | awk '$3 == "_zolides_dll_entry@12" {print $1}')
  if [ -n "$own" ] && [ $((16#$base + 16#$entry)) -eq $((16#$own)) ]; then
    ok "entry point is the module's own load-time entry"
  else
    bad "entry point $entry is not _zolides_dll_entry@12 ($own)"
  fi
  tls=$(echo "$headers" | awk '/Thread Storage Directory/ {print $3}')
  [ "${tls:-00000000}" = "00000000" ] && ok "no TLS callbacks" || bad "TLS directory present"
  $nm "$file" | grep -q -E '__(mingw|DllMainCRTStartup|main)' && bad "C runtime start-up linked in" || ok "no C runtime start-up"
  exit $fail
fi

case $kind in
  elf32) want_class=ELF32 want_machine='Intel 80386' ;;
  elf64) want_class=ELF64 want_machine='X86-64' ;;
  *) echo "unknown kind $kind"; exit 2 ;;
esac
readelf -h "$file" | grep -q "Class:.*$want_class" && ok "$want_class" || bad "not $want_class"
[ "$kind" = elf32 ] && x87_check objdump
readelf -h "$file" | grep -q "Machine:.*$want_machine" && ok "$want_machine" || bad "not $want_machine"
dynamic=$(readelf -d "$file")
begin_item
for tag in INIT FINI INIT_ARRAY FINI_ARRAY PREINIT_ARRAY; do
  echo "$dynamic" | grep -q "($tag)" && bad "dynamic entry $tag present"
done
item_ok "no INIT, FINI or their arrays"
readelf -S "$file" | grep -q -E '\.(init_array|fini_array|ctors|dtors|init|fini)\b' && bad "start-up sections present" || ok "no start-up sections"
needed=$(echo "$dynamic" | awk '/NEEDED/ {print $NF}' | tr -d '[]')
[ "$needed" = "libc.so.6" ] && ok "needs libc.so.6 only" || bad "needs: $(echo $needed)"
exports=$(nm -D --defined-only "$file" | awk '{print $3}')
[ "$exports" = "mcn_main" ] && ok "exports exactly mcn_main" || bad "exports: $(echo $exports)"
imports=$(nm -D --undefined-only "$file" | awk '{print $2}' | sed 's/@.*//' | sort -u)
begin_item
for sym in $imports; do
  case $sym in memcpy | memset) ;; *) bad "imports $sym" ;; esac
done
item_ok "imports: $(echo $imports)"
exit $fail
