#!/usr/bin/env bash
# zolhost with output it cannot write: a full disk and a closed standard
# output each end with one line on standard error and exit status 1.
#   zolhost_output_failures.sh ZOLHOST
set -u
zolhost=$1
fail=0
check() { # name, status, error text
  local lines
  lines=$(printf '%s' "$3" | grep -c '')
  if [ "$2" -ne 1 ] || [ "$lines" -ne 1 ] || [[ "$3" != "zolhost: cannot write the output"* ]]; then
    echo "FAIL $1: status $2, error: $3"
    fail=1
  else
    echo "ok   $1: $3"
  fi
}
err=$("$zolhost" -e 'DESIGN({1, 2})' 2>&1 >/dev/full); check "full disk" $? "$err"
err=$("$zolhost" --full -e 'x = {1, 2, 3, 4, 5, 6, 7, 8}' -e 'HDIR(DESIGN(x), DESIGN(x))' 2>&1 >/dev/full)
check "full disk, longer output" $? "$err"
err=$("$zolhost" -e 'DESIGN({1, 2})' 2>&1 >&-); check "closed standard output" $? "$err"
err=$(echo 'DESIGN({1, 2})' | "$zolhost" 2>&1 >&-); check "closed standard output, piped input" $? "$err"
err=$("$zolhost" describe 2>&1 >/dev/full); check "describe to a full disk" $? "$err"
exit $fail
