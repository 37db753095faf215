#!/usr/bin/env bash
# Reads a valgrind log and fails when a block definitely or indirectly lost
# was allocated from this package's code (a stack frame in Corvelle.so).
# Leaks whose stacks lie wholly in R or other packages are R's own and are
# only counted.
set -euo pipefail
log=$1
awk '
  /are (definitely|indirectly) lost in loss record/ { inleak = 1; ours = 0; record = $0; next }
  inleak && /Corvelle\.so/ { ours = 1 }
  inleak && /^==[0-9]+== *$/ {
    if (ours) { print "leak from Corvelle: " record; found++ } else { foreign++ }
    inleak = 0
  }
  END {
    printf "valgrind: %d leak records from Corvelle, %d from R and other packages\n", found, foreign
    exit found > 0 ? 1 : 0
  }
' "$log"
