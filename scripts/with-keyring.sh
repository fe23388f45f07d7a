#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with its own gnome-keyring
# (Secret Service), unlocked with a throwaway password, and a fresh
# XDG_DATA_HOME so no real keyring or user data is touched.
#
#   scripts/with-keyring.sh COMMAND [ARGS...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }

if [ -z "${TVR_IN_KEYRING_SESSION:-}" ]; then
  scratch=$(mktemp -d /tmp/tvr-keyring.XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
  export XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run"
  mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export TVR_IN_KEYRING_SESSION=1
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  exit $status
fi

# Inside the session: start the keyring daemon, unlocking (and so creating) the
# login keyring with a non-empty throwaway password; an empty one does not work.
password="tvr-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
eval "$(printf '%s' "$password" | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)" || true
# The daemon ends with the session bus when dbus-run-session returns.
exec "$@"
