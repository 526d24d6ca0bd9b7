#!/bin/sh
# Sets up the machine, builds, and runs the demo (demo/run_demo.sh): the
# host simulator with its sample database, the driver and a data source
# registered in private ini files, an isql session, a pyodbc script, the
# driver's answers about the connection, and what the host saw.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"
exec "$root/demo/run_demo.sh" "$root/build"
