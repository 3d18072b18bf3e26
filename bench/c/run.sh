#!/usr/bin/env bash
# C against hand-written assembly on the machine: cycles a call and bytes of
# code for each routine of kernels.h, built by tavik-cc at each level asked for.
#   bench/c/run.sh [TAVIK_CC] [OPT...]     (default build/tavik-cc, -O2)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cc=${1:-$here/../../build/tavik-cc}; shift || true
opts=${*:--O2}
reps=20
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cycles() {  # image -> cycles to the end
  "$cc" --run "$1" --cycles 2>&1 >/dev/null | sed -n 's/^cycles: \([0-9]*\).*diagnostics: \(.*\)$/\1 \2/p'
}
size_of() {  # map label -> bytes to the next label of the program
  python3 - "$1" "$2" <<'PY'
import sys
labels = {}
for line in open(sys.argv[1]):
    f = line.split()
    if len(f) == 3 and f[0] == "label" and not f[1].startswith("L_") and "@" not in f[1]:
        labels[f[1]] = int(f[2], 16)
start = labels[sys.argv[2]]
print(min(a for a in labels.values() if a > start) - start)
PY
}
printf "%-16s %-4s %12s %12s %7s %8s %8s %7s\n" routine opt "C cycles" "asm cycles" ratio "C bytes" "asm bytes" ratio
for b in COPY:copy_words CHECKSUM:checksum SORT:insertion_sort BLIT:blit8 FIB:fib; do
  def=${b%%:*}; fn=${b#*:}
  for o in $opts; do
    for v in c asm; do
      extra=("$here/kernels.c"); [ $v = asm ] && extra=("$here/kernels.s")
      "$cc" $o -DBENCH_$def -DREPS=$reps "$here/bench.c" "${extra[@]}" -o "$work/$v.pfi" --map "$work/$v.map"
      "$cc" $o -DBENCH_$def -DREPS=$reps -DNO_KERNEL "$here/bench.c" "${extra[@]}" -o "$work/${v}0.pfi"
      read -r with diag < <(cycles "$work/$v.pfi"); read -r without _ < <(cycles "$work/${v}0.pfi")
      [ "$diag" = 0 ] || echo "warning: the machine reported $diag diagnostics for $fn ($v)" >&2
      eval "${v}_cyc=$(( (with - without) / reps ))"
      eval "${v}_bytes=$(size_of "$work/$v.map" "$fn")"
      eval "${v}_out=$("$cc" --run "$work/$v.pfi" 2>/dev/null)"
    done
    [ "$c_out" = "$asm_out" ] || echo "warning: $fn: C and assembly results differ ($c_out, $asm_out)" >&2
    printf "%-16s %-4s %12d %12d %7.2f %8d %8d %7.2f\n" "$fn" "$o" "$c_cyc" "$asm_cyc" \
      "$(echo "$c_cyc / $asm_cyc" | bc -l)" "$c_bytes" "$asm_bytes" "$(echo "$c_bytes / $asm_bytes" | bc -l)"
  done
done
