#!/usr/bin/env bash
# Installs what is needed, builds Tavrune and runs every test against a
# throwaway PostgreSQL cluster and a private Secret Service.
#
#   scripts/test.sh              normal build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=OFF
builddir=build
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=ON
  builddir=build-asan
fi

bash scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B "$builddir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRUNE_SANITIZE=$sanitize >/dev/null
cmake --build "$builddir" -j "$jobs"

envfile=$(mktemp /tmp/tvr-pgenv.XXXXXX)
trap 'bash scripts/pg-cluster.sh stop "$envfile"' EXIT
bash scripts/pg-cluster.sh start "$envfile"
# shellcheck disable=SC1090
. "$envfile"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scripts/with-keyring.sh ctest --test-dir "$builddir" --output-on-failure -j "$jobs" --timeout 600
