#!/usr/bin/env bash
# Installs every Debian package needed to build, test and run Tavrune.
# Idempotent: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-l10n-tools qt6-tools-dev-tools
  qt6-translations-l10n
  qt6-qpa-plugins libgl-dev
  qtkeychain-qt6-dev qcoro-qt6-dev
  libpq-dev libsqlite3-dev sqlite3
  postgresql-15 postgresql-client-15
  gnome-keyring dbus dbus-x11 libsecret-1-0 libsecret-tools
  xvfb xauth x11-utils
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-noto-cjk fonts-noto-mono fonts-dejavu-core adwaita-icon-theme
  python3 procps xz-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing packages (first run only)…"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
