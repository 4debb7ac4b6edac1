#!/bin/sh
# Short fuzz run for ctest: fuzzer binary, corpus dir (made here), seeds file
# (one seed per line, printf escapes allowed).
set -e
fuzzer=$1
corpus=$2
seeds=$3
mkdir -p "$corpus"
if [ -f "$seeds" ]; then
  n=0
  while IFS= read -r line; do
    n=$((n + 1))
    # The first byte of each input picks the split; 'A' is as good as any.
    printf "A$line" > "$corpus/seed$n"
  done < "$seeds"
fi
exec "$fuzzer" -max_total_time="${KROVNEST_FUZZ_SECONDS:-20}" -timeout=10 -print_final_stats=1 "$corpus"
