#!/bin/sh
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehavior-
# Sanitizer, libFuzzer) into build-fuzz and runs each for a bounded time:
#   scripts/fuzz.sh [seconds per target, default 60]
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-${FUZZ_SECONDS:-60}}"
dir="$root/build-fuzz"
CC=clang CXX=clang++ "$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Debug \
  -DZEL_FUZZ=ON -DZEL_SANITIZE=ON -DZEL_BENCH=OFF
status=0
for target in "$dir"/bin/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  corpus="$dir/corpus/$name"
  mkdir -p "$corpus"
  echo "== $name (${seconds}s)"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$target" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/$name-" >"$dir/$name.log" 2>&1; then
    tail -40 "$dir/$name.log"
    status=1
  else
    grep -E "^stat::number_of_executed_units|^Done" "$dir/$name.log" || true
  fi
done
exit $status
