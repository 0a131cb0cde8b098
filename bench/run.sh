#!/usr/bin/env bash
# make bench: the shell's comparisons against a bare WebKitGTK window, then
# any Google Benchmark programs other areas built (bench_*).
set -euo pipefail
BUILD=${1:-build}
cd "$(dirname "$0")/.."
xvfb-run -a -s '-screen 0 1600x1200x24' node bench/compare.mjs "$BUILD"
for b in "$BUILD"/bench/bench_*; do
  [ -x "$b" ] && "$b"
done
exit 0
