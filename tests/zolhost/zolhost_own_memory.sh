#!/bin/bash
# zolhost under a limit of its address space: a value of its own that finds
# no memory (a range, ones, a transpose, a join) fails its statement alone,
# with -k and on a pipe, and every name keeps its value.
#
#     zolhost_own_memory.sh ZOLHOST
set -u
zolhost=$1
limit=300000000 # bytes of address space: the program takes a few MB of it
failures=0

# check NAME STATUS OUT ERR -- COMMAND...: the command's status, output and
# errors are these, exactly.
check() {
  local name=$1 status=$2 out=$3 err=$4
  shift 5
  local got_out got_err got_status
  got_out=$("$@" 2>/tmp/zolhost_own_memory.$$)
  got_status=$?
  got_err=$(cat /tmp/zolhost_own_memory.$$)
  rm -f /tmp/zolhost_own_memory.$$
  if [[ $got_status == "$status" && $got_out == "$out" && $got_err == "$err" ]]; then
    echo "ok   $name"
  else
    echo "FAIL $name: status $got_status, output '$got_out', errors '$got_err'"
    failures=$((failures + 1))
  fi
}

limited() { prlimit --as=$limit "$zolhost" "$@"; }

kept=$'a: 1 x 1\n  7\ny: 1 x 1\n  5\na: 1 x 1\n  7'

check "a range too large, from -e" 1 "$kept" \
  "zolhost: line 2, column 6: no memory for a 1 x 100000000 value" -- \
  limited -k -e 'a = 7' -e 'x = 1:100000000;' -e 'y = 5' -e a

check "ones too large, from a pipe" 1 "$kept" \
  "zolhost: line 2, column 5: ones: no memory for a 10000 x 10000 value" -- \
  limited -k < <(printf 'a = 7\nx = ones(10000, 10000);\ny = 5\na\n')

# zeros of 160 MB fit, a second value of its size does not
check "a transpose and a join too large" 1 $'ans: 1 x 1\n  20000000\na: 1 x 1\n  7' \
  $'zolhost: line 3, column 2: no memory for a 20000000 x 1 value\nzolhost: line 4, column 1: no memory for a 1 x 40000000 value' -- \
  limited -k -e 'a = 7;' -e 'z = zeros(1, 20000000);' -e "z'" -e '[z z]' -e 'columns(z)' -e a

((failures == 0)) || exit 1
