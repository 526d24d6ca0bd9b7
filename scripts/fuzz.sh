#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz and runs each for a bounded time:
# scripts/fuzz.sh [seconds per target, default 60]
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
dir="$root/build-fuzz"
CC=clang-14 CXX=clang++-14 "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_FUZZ=ON \
  -DZEL_BENCH=OFF -DZEL_TESTS=ON
corpora="$dir/fuzz-corpus"
mkdir -p "$corpora"
for target in "$dir"/bin/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  mkdir -p "$corpora/$name"
  echo "== $name ($seconds s)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 "$corpora/$name" \
    >"$corpora/$name.log" 2>&1 || { tail -50 "$corpora/$name.log"; exit 1; }
done
