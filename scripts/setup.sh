#!/bin/sh
# Installs the Debian packages that the build, the tests and the demo need.
# Idempotent: when every package is present it only checks and returns.
set -eu

PACKAGES="build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
unixodbc unixodbc-dev odbcinst libicu-dev libintelrdfpmath-dev libssl-dev openssl
libsqlite3-dev googletest libgtest-dev libbenchmark-dev python3 python3-pyodbc"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  exit 0
fi

echo "setup: installing$missing"
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
