#!/usr/bin/env bash
# zolhost as a co-process: each answer is read before the next statement is
# written, so every answer must come as soon as its statement is in. A read
# waits for its line however long that takes (ctest's timeout ends a hang).
#   zolhost_coprocess.sh ZOLHOST
set -u
coproc z { "$1" 2>&1; }
pid=$z_PID
# Bash closes the co-process's descriptors once it has ended, which may be
# before its last answer is read: read and write through copies of our own.
exec {to}>&"${z[1]}" {from}<&"${z[0]}"
fail=0
ask() { # statement, the lines of its answer expected
  local want=$2 got="" line i count=0
  [ -n "$want" ] && count=$(printf '%s\n' "$want" | grep -c '')
  printf '%s\n' "$1" >&"$to"
  for ((i = 0; i < count; ++i)); do
    if ! IFS= read -r line <&"$from"; then
      echo "FAIL no answer to: $1 (got: $got)"
      fail=1
      return
    fi
    got+="${got:+$'\n'}$line"
  done
  if [ "$got" = "$want" ]; then echo "ok   $1"; else echo "FAIL $1: got [$got], want [$want]"; fail=1; fi
}
ask 'x = {2, 1}' $'x: 2 x 1\n  2\n  1'
ask 'DESIGN(x)' $'ans: 2 x 2\n  0  1\n  1  0'
ask 'BLOCK(ans,' ''
ask '{5})' $'ans: 3 x 3\n  0  1  0\n  1  0  0\n  0  0  5'
ask 'HDIR(x, {"a"})' 'zolhost: line 5, column 1: HDIR: B is character, not numeric (status 13, RC_WRONG_TYPE)'
exec {to}>&-
wait "$pid"
status=$?
if [ $status -ne 1 ]; then echo "FAIL exit status $status after a failing statement, not 1"; fail=1; fi
exit $fail
