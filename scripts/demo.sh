#!/bin/sh
# Sets up the machine, builds, and runs the demo: the host simulator with
# its embedded default configuration on a free loopback port, and a session
# through the unixODBC Driver Manager.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"

work="$(mktemp -d /tmp/zeldemo-XXXXXX)"
"$root/build/bin/zelhostsim" --address 127.0.0.1 --port 0 --wire-log "$work/wire.jsonl" >"$work/hostsim.out" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true; rm -rf "$work"' EXIT
port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's/^LISTENING //p' "$work/hostsim.out")"
  [ -n "$port" ] && break
  sleep 0.05
done
if [ -z "$port" ]; then
  echo "the host simulator did not start:"; cat "$work/hostsim.out"; exit 1
fi
echo "host simulator listening on 127.0.0.1:$port (user DEMO; see hostsim/README.md)"
ZEL_DEMO_PORT="$port" "$root/build/bin/zeldemo"
