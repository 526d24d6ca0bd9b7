#!/bin/sh
# Sets up the machine, builds, and runs the demo.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"
"$root/build/bin/zeldemo"
