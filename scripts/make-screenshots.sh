#!/usr/bin/env bash
# Regenerates the README's screenshots in docs/screenshots/ from the sample
# database, through the application's own automation hooks on a virtual X
# server:
#
#   table-tab.png   the customers table with two staged cell edits
#   query-tab.png   a query tab with the results of a join
#
#   bash scripts/make-screenshots.sh [BINARY]
#
# BINARY defaults to build/tavrune (built when missing). Needs Xvfb and
# xdotool; ImageMagick's convert, when present, makes the files smaller.
# Everything it starts (the sample server, the display, the application's
# data and settings folders) lives in one temporary folder removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

binary=${1:-build/tavrune}
if [ ! -x "$binary" ]; then
  echo "Building Tavrune…"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$(nproc)" --target tavrune
  binary=build/tavrune
fi
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (apt-get install xvfb xdotool)" >&2; exit 1; }
done

out=docs/screenshots
mkdir -p "$out"
scratch=$(mktemp -d /tmp/tvr-shots.XXXXXX)
chmod 755 "$scratch"
envfile="$scratch/pg.env"
xvfb_pid="" app_pid=""

cleanup() {
  trap - EXIT INT TERM
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  bash scripts/pg-cluster.sh stop "$envfile" >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "Starting the sample server…"
bash scripts/pg-cluster.sh start "$envfile" >/dev/null
# shellcheck disable=SC1090
. "$envfile"
psql -X -q -h "$TVR_TEST_PGHOST" -p "$TVR_TEST_PGPORT" -U "$TVR_TEST_PGUSER" -d postgres \
  -c "CREATE DATABASE tavrune_demo" >/dev/null
psql -X -q -h "$TVR_TEST_PGHOST" -p "$TVR_TEST_PGPORT" -U "$TVR_TEST_PGUSER" -d tavrune_demo \
  -v ON_ERROR_STOP=1 -f scripts/sample-data.sql >/dev/null

exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
export DISPLAY=":$(tr -d '\n' <"$scratch/display")"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM

# One run of the application: the hooks connect, open what is asked and write
# a snapshot of the window every 1.5 s up to 9 s; the last one is kept.
# $1 is the output file; $2, when not empty, is run once the window shows (it
# drives the window with xdotool, $window holding its id); the rest are
# VARIABLE=value settings for the hooks.
shoot() {
  local target=$1 drive=$2
  shift 2
  local run="$scratch/run-$(basename "$target" .png)"
  mkdir -p "$run/data" "$run/config" "$run/snaps"
  HOME="$run" XDG_DATA_HOME="$run/data" XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run" \
    TVR_SKIP_UPDATE_CHECK=1 TVR_AUTOCONNECT=1 TVR_HOST="$TVR_TEST_PGHOST" TVR_PORT="$TVR_TEST_PGPORT" \
    TVR_DB=tavrune_demo TVR_USER="$TVR_TEST_PGUSER" TVR_NAME="Sample shop database" \
    TVR_SNAPSHOT_DIR="$run/snaps" env "$@" "$binary" >"$run/app.log" 2>&1 &
  app_pid=$!
  window=""
  for _ in $(seq 80); do
    window=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "the window did not appear; see $run/app.log" >&2; exit 1; }
  if [ -n "$drive" ]; then
    sleep 3 # connected and the table loaded
    "$drive"
  fi
  for _ in $(seq 120); do [ -f "$run/snaps/snap-6-w0.png" ] && break; sleep 0.1; done
  [ -f "$run/snaps/snap-6-w0.png" ] || { echo "no snapshot was written; see $run/app.log" >&2; exit 1; }
  sleep 0.5
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  if command -v convert >/dev/null; then
    # A palette of 256 colours keeps the interface's flat colours and text.
    convert "$run/snaps/snap-6-w0.png" -strip -colors 256 "PNG8:$target"
  else
    cp "$run/snaps/snap-6-w0.png" "$target"
  fi
  echo "Wrote $target"
}

# Two staged cell edits: double-click a name, replace it, Return. The grid's
# first rows stand at fixed places below the toolbar and the SQL bar.
edit_names() {
  local y=218
  for name in "Ada Lovelace" "Grace Hopper"; do
    xdotool mousemove --window "$window" 330 "$y" click --repeat 2 --delay 80 1
    sleep 0.4
    xdotool key --window "$window" ctrl+a
    xdotool type --window "$window" --delay 30 "$name"
    xdotool key --window "$window" Return
    sleep 0.4
    y=$((y + 48))
  done
  # The pointer away from the grid, so no hover shows.
  xdotool mousemove --window "$window" 700 690
}

shoot "$out/table-tab.png" edit_names TVR_OPEN_TABLE=customers
shoot "$out/query-tab.png" "" "TVR_SQL=SELECT customer, count(*) AS orders, sum(total) AS spent
FROM shop.order_totals
GROUP BY customer
ORDER BY spent DESC
LIMIT 100;"
