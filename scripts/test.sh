#!/bin/sh
# Sets up the machine, builds and runs every test: the normal build, then
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, the
# direct and Driver Manager tests under ThreadSanitizer, then the fuzz
# targets for a bounded time.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
jobs="$(nproc)"

echo "== build and test (RelWithDebInfo)"
"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs" --timeout 300

echo "== build and test (AddressSanitizer + UndefinedBehaviorSanitizer)"
"$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DZEL_SANITIZE=ON -DZEL_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" --timeout 600

echo "== build and test (ThreadSanitizer: direct and Driver Manager tests)"
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DZEL_TSAN=ON -DZEL_BENCH=OFF >/dev/null
cmake --build "$root/build-tsan" --target direct_tests direct_freed dm_tests --parallel "$jobs"
TSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir "$root/build-tsan" -L '^(direct|dm)$' --output-on-failure -j "$jobs" --timeout 600

if [ -x "$root/scripts/fuzz.sh" ]; then
  echo "== fuzz targets (bounded)"
  "$root/scripts/fuzz.sh"
fi
echo "== all tests passed"
