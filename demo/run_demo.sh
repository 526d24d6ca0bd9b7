#!/bin/sh
# Runs the demo against a built tree: demo/run_demo.sh <build dir>
#
# The host simulator with its embedded default configuration (the sample
# database, user DEMO) on a free loopback port; the driver and a data
# source DEMO registered with odbcinst in private ini files; an isql
# session; a pyodbc script (with the catalog); the driver's answers about
# the connection and SQLNativeSql; and what the host saw, from its wire
# log. Each step says what it shows before it runs; the first that fails
# ends the demo with status 1. scripts/demo.sh sets the machine up and
# builds first.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: demo/run_demo.sh <build dir>}" && pwd)"
python=/usr/bin/python3

fail() {
  echo "demo: $*" >&2
  exit 1
}
step() {
  echo
  echo "== $*"
}

work="$(mktemp -d "${TMPDIR:-/tmp}/zeldemo-XXXXXX")"
# The file exists before the simulator starts: the loop below may read it
# before the background process has opened it.
: >"$work/hostsim.out"
"$build/bin/zelhostsim" --address 127.0.0.1 --port 0 --wire-log "$work/wire.jsonl" >"$work/hostsim.out" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true; rm -rf "$work"' EXIT
port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's/^LISTENING //p' "$work/hostsim.out")"
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || fail "the host simulator did not start: $(cat "$work/hostsim.out")"
# The demo user's password is the one the simulator's default configuration
# documents for it.
password="$(sed -n '/^\[demo\]/,/^\[/s/^password *= *//p' "$root/hostsim/default.ini")"

step "1. The host simulator, the driver and a data source"
echo "the host simulator listens on 127.0.0.1:$port with its sample database (user DEMO, see hostsim/README.md)"
export ODBCSYSINI="$work" ODBCINSTINI=odbcinst.ini ODBCINI="$work/odbc.ini"
# The LOB columns of the sample are at most 64K: a maximum field length of
# 1024 KB brings their values inline with the rows.
cat >"$work/DEMO.ini" <<INI
[DEMO]
Driver = zelodbc
Description = the host simulator of the demo
System = 127.0.0.1:$port
MaxFieldLength = 1024
INI
echo "odbcinst -i -d -f $build/odbcinst.ini     (the driver, into private ini files)"
odbcinst -i -d -f "$build/odbcinst.ini" >/dev/null || fail "odbcinst could not register the driver"
echo "odbcinst -i -s -f DEMO.ini     (the data source DEMO: System = 127.0.0.1:$port, MaxFieldLength = 1024)"
odbcinst -i -s -f "$work/DEMO.ini" || fail "odbcinst could not add the data source"

step "2. isql: a table of orders, its rows, the sample's host types (row 3 is all NULL), an ODBC escape"
# Each statement is echoed before isql runs it.
while IFS= read -r sql; do
  case "$sql" in '' | '#'*) continue ;; esac
  printf 'echo SQL> %s\n%s\n' "$sql" "$sql"
done <"$root/demo/isql_session.sql" >"$work/isql.in"
status=0
isql -b -v -m36 DEMO DEMO "$password" <"$work/isql.in" >"$work/isql.out" 2>&1 || status=$?
grep -v '^SQLRowCount returns -1$' "$work/isql.out" || true
if [ "$status" != 0 ] || grep -q '^\[ISQL\]ERROR' "$work/isql.out"; then fail "the isql session failed"; fi

step "3. pyodbc ($python): parameters, a parameter array, commit and rollback, Python values, the catalog, a host error"
ZEL_DEMO_DSN=DEMO ZEL_DEMO_USER=DEMO ZEL_DEMO_PASSWORD="$password" "$python" "$root/demo/demo.py" ||
  fail "the pyodbc script failed"

step "4. The driver's answers about the connection, and SQLNativeSql of isql's escape"
escape="$(grep '{' "$root/demo/isql_session.sql" | head -n 1)"
ZEL_DEMO_DSN=DEMO ZEL_DEMO_USER=DEMO ZEL_DEMO_PASSWORD="$password" "$build/bin/zeldemo" "$escape" ||
  fail "the driver's answers failed"

step "5. What the host saw (its wire log)"
# A sign-off has no reply: wait for the host to log every session's end.
sessions=4
for _ in $(seq 1 100); do
  [ "$(grep -c '"event":"close"' "$work/wire.jsonl" || true)" -ge "$sessions" ] && break
  sleep 0.03
done
"$python" "$root/demo/wire_summary.py" "$work/wire.jsonl" isql pyodbc lookup zeldemo || fail "the wire log summary failed"
echo
echo "demo: every step succeeded"
