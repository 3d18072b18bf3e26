#!/usr/bin/env bash
# Builds a C program (one or more files) with the host's gcc and with tavik-cc,
# runs both and compares standard output and exit status. A program with a
# FILE.expected (its output, then the status on the last line) is compared
# with that instead of the host's run. The machine's run
# must also report no warning or fault.
#   diff_run.sh TAVIK_CC OPT FILE.c...
set -u
cc=$1; opt=$2; shift 2
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
expected=${1%.c}.expected
if [ -f "$expected" ]; then
  # The machine's own behaviour (its heap's end, ...): output and status as written down.
  head -n -1 "$expected" > "$work/host.out"; host_status=$(tail -n 1 "$expected")
else
  gcc -std=gnu17 -w -O1 -o "$work/host" "$@" -lm || { echo "host build failed"; exit 1; }
  "$work/host" > "$work/host.out"; host_status=$?
fi
"$cc" "$opt" "$@" -o "$work/prog.pfi" 2> "$work/cc.err" || { cat "$work/cc.err"; echo "tavik-cc failed"; exit 1; }
if grep -q "in the translated program" "$work/cc.err"; then
  echo "the assembler warned about the translation:"; grep "in the translated program" "$work/cc.err" | head; exit 1
fi
"$cc" --run "$work/prog.pfi" --frames 3000 --cycles > "$work/guest.out" 2> "$work/guest.err"; guest_status=$?
fail=0
if ! cmp -s "$work/host.out" "$work/guest.out"; then
  echo "output differs ($*, $opt):"; diff "$work/host.out" "$work/guest.out" | head -20; fail=1
fi
if [ "$host_status" != "$guest_status" ]; then
  echo "status differs: host $host_status, machine $guest_status"; fail=1
fi
if ! grep -q "diagnostics: 0$" "$work/guest.err"; then
  echo "the machine reported:"; grep -v "^Loaded PFI" "$work/guest.err" | head -20; fail=1
fi
exit $fail
