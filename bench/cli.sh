#!/usr/bin/env bash
# The command line on 10^6 puzzles, one fresh process a run (farm-bench),
# each beside the limit of the same guarantee: sort and clean beside a
# crash-safe copy of the file (written, flushed, renamed), export beside a
# plain write of the same bytes, import --replace beside the crash-safe copy
# of the file it writes.
# Usage: bench/cli.sh [RECORDS]   (default 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-1000000}
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
k=$PWD/build/release/krovnest
d=$(mktemp -d "${TMPDIR:-/tmp}/krovnest-cli-bench.XXXXXX")
trap 'rm -rf "$d"' EXIT
build/release/krovnest-sample --puzzles "$n" --users 1 --seed 3 "$d" >/dev/null
cp "$d/PUZZLES.FIL" "$d/orig"
"$k" -C "$d" export puzzles -o "$d/puzzles.csv"
"$k" -C "$d" export puzzles --format json -o "$d/puzzles.json"
copy="cp $d/orig $d/PUZZLES.FIL && cp $d/PUZZLES.FIL $d/COPY.TMP && sync $d/COPY.TMP && mv $d/COPY.TMP $d/COPY && sync $d"
fresh="cp $d/orig $d/PUZZLES.FIL"
run() { farm-bench -n 5 --timeout 600 --vs "sh -c '$2'" -- sh -c "$1"; }
echo "== sort --by title, beside the crash-safe copy"
run "$fresh && $k -C $d sort --by title" "$copy"
echo "== clean, beside the crash-safe copy"
run "$fresh && $k -C $d clean" "$copy"
echo "== export csv, beside a plain write of its bytes"
run "$fresh && $k -C $d export puzzles -o $d/out.csv" "$fresh && cat $d/puzzles.csv > $d/plain.csv"
echo "== export json, beside a plain write of its bytes"
run "$fresh && $k -C $d export puzzles --format json -o $d/out.json" "$fresh && cat $d/puzzles.json > $d/plain.json"
echo "== import csv --replace, beside the crash-safe copy"
run "$fresh && $k -C $d import puzzles $d/puzzles.csv --replace" "$copy"
echo "== import json --replace, beside the crash-safe copy"
run "$fresh && $k -C $d import puzzles $d/puzzles.json --replace" "$copy"
