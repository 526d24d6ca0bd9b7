#!/bin/sh
# Sets up the machine, builds, and runs the demo: the host simulator with
# its embedded default configuration on a free loopback port, a data source
# DEMO pointing at it in private ini files, an isql session through the
# unixODBC Driver Manager, and the driver's answers about the connection.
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
# The demo user's password is the one the simulator's default configuration
# documents for it.
password="$(sed -n '/^\[demo\]/,/^\[/s/^password *= *//p' "$root/hostsim/default.ini")"
echo "host simulator listening on 127.0.0.1:$port (user DEMO; see hostsim/README.md)"

cat >"$work/odbcinst.ini" <<INI
[zelodbc]
Description = zelodbc
Driver = $root/build/lib/libzelodbc.so
Setup = $root/build/lib/libzelodbc.so
Threading = 0
INI
cat >"$work/odbc.ini" <<INI
[DEMO]
Driver = zelodbc
Description = the host simulator of the demo
System = 127.0.0.1:$port
INI
export ODBCSYSINI="$work" ODBCINSTINI=odbcinst.ini ODBCINI="$work/odbc.ini"

echo
echo "== isql -v DEMO DEMO ****"
printf 'echo connected to the host simulator through the Driver Manager\nquit\n' |
  isql -v DEMO DEMO "$password"
echo
echo "== the driver's answers about the connection"
ZEL_DEMO_DSN=DEMO ZEL_DEMO_USER=DEMO ZEL_DEMO_PASSWORD="$password" "$root/build/bin/zeldemo"
echo
echo "== what the host saw"
grep -o '"event":"[a-z_]*"[^}]*' "$work/wire.jsonl" | grep -v '"event":"fault"' | cut -c1-160
