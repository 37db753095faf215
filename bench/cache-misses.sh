#!/bin/sh
# Cache misses per key of the bulk walk, simulated by valgrind's cachegrind
# (hardware counters are not readable everywhere, containers included):
# each of hashmap_mget() and hashmap_mhas() over N fresh probes in random
# order, less a run that only builds the map and makes the probes. R starts
# with a heap large enough that no collection runs in the walk: one set off
# by the result's allocation traverses the whole heap, which at a million
# string keys doubled the misses counted.
# usage: bench/cache-misses.sh [N]   (R_LIBS must hold the installed package)
n=${1:-1000000}
# A fixed cache of a common server core (32 KiB L1 data, 32 MiB last level),
# not what valgrind reads from the host, so runs on other machines compare.
caches="--I1=32768,8,64 --D1=32768,8,64 --LL=33554432,16,64"
here=$(dirname "$0")
out=$(mktemp -d)
echo "kind,n,call,D1 read misses per key,LL read misses per key,D1 write misses per key,instructions per key"
for kind in string integer; do
  for step in build mget mhas; do
    R -d "valgrind --tool=cachegrind --cache-sim=yes $caches --cachegrind-out-file=$out/$kind-$step" \
      --vanilla --slave --min-vsize=2G --min-nsize=40M -f "$here/cache-walk.R" --args "$kind" "$n" "$step" > /dev/null 2> "$out/$kind-$step.log"
  done
  for step in mget mhas; do
    # The summary line: Ir I1mr ILmr Dr D1mr DLmr Dw D1mw DLmw.
    base=$(sed -n 's/^summary: //p' "$out/$kind-build")
    walk=$(sed -n 's/^summary: //p' "$out/$kind-$step")
    echo "$base" "$walk" | awk -v k="$kind" -v n="$n" -v s="$step" \
      '{ printf "%s,%d,%s,%.2f,%.2f,%.2f,%.0f\n", k, n, s, ($14-$5)/n, ($15-$6)/n, ($17-$8)/n, ($10-$1)/n }'
  done
done
grep -h "rror" "$out"/*.log | sort -u >&2
rm -rf "$out"
