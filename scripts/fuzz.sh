#!/bin/sh
# Builds the fuzz targets with clang (build-fuzz/) and runs each for a
# bounded time: scripts/fuzz.sh [seconds per target, default 30].
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
"$root/scripts/build.sh" "$root/build-fuzz" -DZEL_FUZZ=ON -DZEL_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for target in "$root"/build-fuzz/bin/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  echo "-- $name (${seconds}s)"
  mkdir -p "$work/$name"
  (cd "$work" && "$target" -max_total_time="$seconds" -print_final_stats=0 "$work/$name" 2>"$work/$name.log") || {
    tail -40 "$work/$name.log"
    exit 1
  }
done
