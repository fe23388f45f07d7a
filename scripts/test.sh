#!/usr/bin/env bash
# Installs what is needed, builds Tavrune and runs every test against a
# throwaway PostgreSQL cluster and a private Secret Service.
#
#   scripts/test.sh                    normal build in build/, every test
#   scripts/test.sh --sanitize         AddressSanitizer + UBSan build in build-asan/
#   scripts/test.sh [--sanitize] -R Grid   any further arguments go to ctest (here: only
#                                          the tests whose names match "Grid")
#
# The package step installs only what is missing, and returns at once when
# nothing is. The variables the tests read (the test server's TVR_TEST_*) are
# set here from scripts/pg-cluster.sh; README.md lists them all.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=OFF
builddir=build
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=ON
  builddir=build-asan
  shift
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
scripts/with-keyring.sh ctest --test-dir "$builddir" --output-on-failure -j "$jobs" --timeout 600 "$@"
