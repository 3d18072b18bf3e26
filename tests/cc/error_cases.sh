#!/usr/bin/env bash
# tavik-cc's messages and statuses: a C error is clang's with file:line:column,
# an instruction the machine does not have names its C line, an undefined
# function names itself and its user, an image too large for the flash says by
# how much; C and our assembly call each other; objects from -c link later.
set -u
cc=$1; here=$(cd "$(dirname "$0")" && pwd)/errors
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail=0
expect() {  # status pattern files...
  local status=$1 pattern=$2; shift 2
  "$cc" "$@" -o "$work/out.pfi" > "$work/msg" 2>&1; local got=$?
  [ "$got" = "$status" ] || { echo "$*: status $got, expected $status"; fail=1; }
  grep -qE "$pattern" "$work/msg" || { echo "$*: messages lack /$pattern/:"; head -5 "$work/msg"; fail=1; }
}
expect 1 "syntax.c:1:29: error: expected expression" "$here/syntax.c"
expect 1 "foreign_instruction.c:3: error: a system instruction" "$here/foreign_instruction.c"
expect 1 "undefined_function.c:2: error: undefined symbol 'nothere' \(used by main\)" "$here/undefined_function.c"
expect 1 "takes [0-9]+ bytes of flash, [0-9]+ more than the 2 MiB" "$here/too_large.c"
expect 2 "no input files" -O2
expect 2 "unknown option '--frobnicate'" --frobnicate "$here/syntax.c"
"$cc" "$here/calls_assembly.c" "$here/calls_assembly.s" -o "$work/mix.pfi" || { echo "calls_assembly: build failed"; fail=1; }
out=$("$cc" --run "$work/mix.pfi" 2>/dev/null); st=$?
[ "$out" = "18 -800" ] && [ $st = 0 ] || { echo "calls_assembly: '$out' status $st, expected '18 -800' 0"; fail=1; }
"$cc" -S -g "$here/calls_assembly.c" -o "$work/prog.s" || fail=1
grep -q "^; .*calls_assembly.c:6" "$work/prog.s" || { echo "-S -g: no C line comments"; fail=1; }
"$cc" -g "$here/calls_assembly.c" "$here/calls_assembly.s" -o "$work/g.pfi" --map "$work/g.map" || fail=1
grep -qE "^line 0x[0-9A-F]+ .*calls_assembly.c:6$" "$work/g.map" || { echo "-g --map: no C lines in the map"; fail=1; }
grep -q "^label main 0x" "$work/g.map" || { echo "--map: no label for main"; fail=1; }
# -c: objects built apart, linked together later (static names stay apart)
progs=$(dirname "$here")/programs
"$cc" -c "$progs/multi_b.c" -o "$work/b.o" && "$cc" -c "$progs/multi_a.c" -o "$work/a.o" &&
  "$cc" "$work/a.o" "$work/b.o" -o "$work/ab.pfi" || { echo "-c: build failed"; fail=1; }
out=$("$cc" --run "$work/ab.pfi" 2>/dev/null)
[ "$out" = "101 210 102 6" ] || { echo "-c: '$out', expected '101 210 102 6'"; fail=1; }
exit $fail
