#!/usr/bin/env bash
# Installs what is needed, builds Tavrune, starts a throwaway PostgreSQL cluster
# with a small sample database and opens the application connected to it.
#
# Everything the demo starts lives in one temporary folder and goes with it:
# the cluster, a private D-Bus session with its own keyring, the virtual X
# server (when there is no display) and the application's data and settings
# folders, so the user's own preferences and saved connections are untouched.
# Closing the window, Ctrl+C or a kill of this script stops all of it.
#
# TVR_DEMO_BINARY=path skips the package check and the build and runs that
# executable instead (the clean-up test uses it).
set -euo pipefail
cd "$(dirname "$0")/.."

binary=${TVR_DEMO_BINARY:-}
if [ -z "$binary" ]; then
  bash scripts/install-deps.sh
  echo "Building Tavrune (a few minutes the first time)…"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  # Ninja's own progress, "[done/total] Building …": on a terminal it stays on
  # one line that counts up; in a log each step is a line of its own.
  cmake --build build -j "$(nproc)" --target tavrune
  binary=./build/tavrune
fi

scratch=$(mktemp -d /tmp/tvr-demo.XXXXXX)
chmod 755 "$scratch"
envfile="$scratch/pg.env"
app_pid="" xvfb_pid="" bus_pid="" keyring_pid=""

stop_pid() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

cleanup() {
  trap - EXIT INT TERM HUP
  stop_pid "$app_pid"
  stop_pid "$keyring_pid"
  stop_pid "$bus_pid"
  stop_pid "$xvfb_pid"
  bash scripts/pg-cluster.sh stop "$envfile" || true
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

echo "Starting a throwaway PostgreSQL server…"
bash scripts/pg-cluster.sh start "$envfile"
# shellcheck disable=SC1090
. "$envfile"
psql -h "$TVR_TEST_PGHOST" -p "$TVR_TEST_PGPORT" -U "$TVR_TEST_PGUSER" -d postgres -qAt \
  -c "CREATE DATABASE tavrune_demo" >/dev/null
psql -h "$TVR_TEST_PGHOST" -p "$TVR_TEST_PGPORT" -U "$TVR_TEST_PGUSER" -d tavrune_demo -q \
  -v ON_ERROR_STOP=1 -f scripts/sample-data.sql >/dev/null
echo "Sample server on $TVR_TEST_PGHOST:$TVR_TEST_PGPORT, database tavrune_demo, user $TVR_TEST_PGUSER"
echo "Demo files in $scratch (removed when the demo stops)"

# A private D-Bus session and keyring, so saved passwords work and none of
# them reaches the user's own keyring. The daemon's notice that it may not
# raise its file limit is harmless and goes to its log.
mkdir -p "$scratch/run" "$scratch/keyring" "$scratch/data" "$scratch/config"
chmod 700 "$scratch/run"
bus_address="unix:path=$scratch/run/bus"
dbus-daemon --session --nofork --nopidfile --address="$bus_address" >"$scratch/dbus.log" 2>&1 &
bus_pid=$!
for _ in $(seq 50); do [ -S "$scratch/run/bus" ] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS="$bus_address"
keyring_password="demo-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
printf '%s' "$keyring_password" | XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/keyring" \
  gnome-keyring-daemon --foreground --unlock --components=secrets >"$scratch/keyring.log" 2>&1 &
keyring_pid=$!

# The application's own data and settings folders.
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$scratch/run}"

virtual=""
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No desktop session: a virtual X server so the application still starts.
  exec 3>"$scratch/display"
  Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(tr -d '\n' <"$scratch/display")"
  virtual=1
fi

# The sample connection is saved under a friendly name in the demo's own
# settings folder, so it stays in the list after Disconnect.
export TVR_AUTOCONNECT=1 TVR_HOST="$TVR_TEST_PGHOST" TVR_PORT="$TVR_TEST_PGPORT" \
       TVR_DB=tavrune_demo TVR_USER="$TVR_TEST_PGUSER" \
       TVR_NAME="${TVR_NAME:-Sample shop database}" TVR_SAVE_CONNECTION=1
export TVR_OPEN_TABLE="${TVR_OPEN_TABLE:-customers}"

"$binary" &
app_pid=$!
sleep 1
if ! kill -0 "$app_pid" 2>/dev/null; then
  echo "Tavrune did not start." >&2
  wait "$app_pid" || true
  exit 1
fi
if [ -n "$virtual" ]; then
  echo "Tavrune is open on a virtual display ($DISPLAY, no screen shows it); press Ctrl+C to stop the demo."
else
  echo "Tavrune is open; closing its window (or Ctrl+C here) stops the demo and removes the sample server."
fi
status=0
wait "$app_pid" || status=$?
app_pid=""
exit "$status"
