#!/bin/sh
# Configures and builds one build tree: scripts/build.sh <dir> [cmake options...]
set -eu
dir="$1"; shift
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
