#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster on 127.0.0.1 for tests and demos.
#
#   scripts/pg-cluster.sh start ENVFILE   starts a cluster and writes shell exports to ENVFILE
#   scripts/pg-cluster.sh stop ENVFILE    stops it and removes its folder
#
# Roles: tvr_trust (superuser, trust on 127.0.0.1) and tvr_pw (password
# "tvr_pw_secret", scram-sha-256). The cluster lives in a temporary folder
# outside /root (the postgres user must reach it) with fsync off.
set -euo pipefail

PGBIN=/usr/lib/postgresql/15/bin
cmd=${1:-}
envfile=${2:-}
[ -n "$cmd" ] && [ -n "$envfile" ] || { echo "usage: $0 start|stop ENVFILE" >&2; exit 2; }

as_postgres() { runuser -u postgres -- "$@"; }

free_port() {
  python3 - <<'PY'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

case "$cmd" in
start)
  dir=$(mktemp -d /tmp/tvr-pg.XXXXXX)
  chown postgres:postgres "$dir"
  chmod 700 "$dir"
  sock="$dir/s"   # well under the 100-byte socket path limit
  mkdir "$sock" && chown postgres:postgres "$sock"
  port=$(free_port)
  as_postgres "$PGBIN/initdb" -D "$dir/data" -U postgres --auth-local=trust --auth-host=scram-sha-256 \
    -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  cat >"$dir/data/pg_hba.conf" <<HBA
local   all  all                    trust
host    all  tvr_trust  127.0.0.1/32 trust
host    all  all        127.0.0.1/32 scram-sha-256
HBA
  as_postgres "$PGBIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $sock -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
    start >/dev/null
  as_postgres "$PGBIN/psql" -h "$sock" -p "$port" -U postgres -d postgres -qAt -v ON_ERROR_STOP=1 <<SQL >/dev/null
CREATE ROLE tvr_trust LOGIN SUPERUSER;
CREATE ROLE tvr_pw LOGIN PASSWORD 'tvr_pw_secret';
SQL
  cat >"$envfile" <<ENV
export TVR_TEST_PGDIR='$dir'
export TVR_TEST_PGHOST=127.0.0.1
export TVR_TEST_PGPORT=$port
export TVR_TEST_PGUSER=tvr_trust
export TVR_TEST_PGPW_USER=tvr_pw
export TVR_TEST_PGPW_PASSWORD=tvr_pw_secret
ENV
  ;;
stop)
  [ -f "$envfile" ] || exit 0
  # shellcheck disable=SC1090
  . "$envfile"
  if [ -n "${TVR_TEST_PGDIR:-}" ] && [ -d "$TVR_TEST_PGDIR/data" ]; then
    as_postgres "$PGBIN/pg_ctl" -D "$TVR_TEST_PGDIR/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$TVR_TEST_PGDIR"
  fi
  rm -f "$envfile"
  ;;
*)
  echo "usage: $0 start|stop ENVFILE" >&2
  exit 2
  ;;
esac
