#!/usr/bin/env bash
# The runner's contract (tavik-cc --run, the run_guest library): output as
# written, the program's exit status, 124 when the frames run out, 3 after a
# processor fault with its report on standard error. One row per case:
#   program  frames  status  output-pattern  stderr-pattern
set -u
cc=$1; here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail=0
while read -r prog frames status out err; do
  [ -z "$prog" ] || [ "${prog#\#}" != "$prog" ] && continue
  "$cc" -O2 "$here/run/$prog.c" -o "$work/$prog.pfi" 2> "$work/cc.err" || { cat "$work/cc.err"; echo "$prog: build failed"; fail=1; continue; }
  "$cc" --run "$work/$prog.pfi" --frames "$frames" > "$work/out" 2> "$work/err"; got=$?
  if [ "$got" != "$status" ]; then echo "$prog: status $got, expected $status"; fail=1; fi
  if [ "$out" != "-" ] && ! grep -qE "$out" "$work/out"; then echo "$prog: output lacks /$out/:"; head -5 "$work/out"; fail=1; fi
  if [ "$out" = "-" ] && [ -s "$work/out" ]; then echo "$prog: unexpected output"; fail=1; fi
  if [ "$err" != "-" ] && ! grep -qE "$err" "$work/err"; then echo "$prog: standard error lacks /$err/:"; head -5 "$work/err"; fail=1; fi
done <<'CASES'
# program     frames status output                          stderr
exit_nested   600    42     exit.from.depth$               -
exit_nested   600    42     ^atexit.ran$                   -
spin          5      124    ^spinning$                     -
assert_fails  600    134    ^checking$                     assert.*two.==.3
abort_called  600    134    -                              -
bad_jump      600    3      ^calling$                      FAULT
silent        600    0      -                              -
CASES
exit $fail
