#!/bin/sh
# Builds the fuzz targets with clang into build-fuzz and runs each for a
# bounded time: FUZZ_SECONDS per target (default 60). Seeds come from
# tests/fuzz/corpus/<target>/, a dictionary from tests/fuzz/<target>.dict;
# what a run finds is kept in build-fuzz/corpus/<target>/.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build-fuzz"
seconds="${FUZZ_SECONDS:-60}"

CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZEL_FUZZ=ON -DZEL_SANITIZE=OFF -DZEL_BENCH=OFF >/dev/null
cmake --build "$dir" --target fuzz_targets --parallel "$(nproc)"

for target in "$dir"/bin/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  corpus="$dir/corpus/$name"
  mkdir -p "$corpus"
  mkdir -p "$dir/artifacts"
  set -- -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/artifacts/$name-"
  if [ -f "$root/tests/fuzz/$name.dict" ]; then set -- "$@" -dict="$root/tests/fuzz/$name.dict"; fi
  set -- "$@" "$corpus"
  if [ -d "$root/tests/fuzz/corpus/$name" ]; then set -- "$@" "$root/tests/fuzz/corpus/$name"; fi
  echo "== $name ($seconds s)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$target" "$@"
done
