#!/usr/bin/env bash
# Installs what is needed, builds Tavrune, starts a throwaway PostgreSQL cluster
# with a small sample database and opens the application connected to it.
# The cluster is stopped and removed when the application exits.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tavrune

envfile=$(mktemp /tmp/tvr-demo-env.XXXXXX)
trap 'bash scripts/pg-cluster.sh stop "$envfile"' EXIT
bash scripts/pg-cluster.sh start "$envfile"
# shellcheck disable=SC1090
. "$envfile"
psql -h "$TVR_TEST_PGHOST" -p "$TVR_TEST_PGPORT" -U "$TVR_TEST_PGUSER" -d postgres -qAt \
  -c "CREATE DATABASE tavrune_demo" >/dev/null
psql -h "$TVR_TEST_PGHOST" -p "$TVR_TEST_PGPORT" -U "$TVR_TEST_PGUSER" -d tavrune_demo -q \
  -v ON_ERROR_STOP=1 -f scripts/sample-data.sql >/dev/null

echo "Sample server on $TVR_TEST_PGHOST:$TVR_TEST_PGPORT, database tavrune_demo, user $TVR_TEST_PGUSER"

export TVR_AUTOCONNECT=1 TVR_HOST="$TVR_TEST_PGHOST" TVR_PORT="$TVR_TEST_PGPORT" \
       TVR_DB=tavrune_demo TVR_USER="$TVR_TEST_PGUSER"
export TVR_OPEN_TABLE="${TVR_OPEN_TABLE:-customers}"

run=(./build/tavrune)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No desktop session: run on a virtual X server so the app still starts.
  run=(xvfb-run -a -s "-screen 0 1440x900x24" ./build/tavrune)
  echo "No display found; running under Xvfb."
fi
# A private Secret Service when none is running, so saved passwords work.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  scripts/with-keyring.sh "${run[@]}"
else
  "${run[@]}"
fi
