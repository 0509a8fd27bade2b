#!/usr/bin/env bash
# Installs what building and testing need and is not there yet: Debian
# packages (without recommends) and the web dependencies from the lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config ca-certificates
  # the build's own tools (asset embedding, window icon), not linked into the program
  libbrotli-dev libssl-dev libgdk-pixbuf-2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick dbus dbus-x11 at-spi2-core gnome-keyring
  evilwm  # a window manager for the tests whose dialogs need the focus (the keyring's unlock prompt)
  webkit2gtk-driver chromium minisign brotli
  python3-gi
  fonts-noto-color-emoji  # emoji in notes are empty boxes without a colour emoji font
)
# The libraries the shell links, from the list CMake links them by.
while read -r module _ build_package _; do
  case "$module" in '' | '#'*) continue ;; esac
  APT_PACKAGES+=("$build_package")
done <shell/buildInputs/linkedLibraries.txt

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! command -v node >/dev/null || ! node -e 'const [a,b]=process.versions.node.split(".").map(Number);process.exit(a>20||(a===20&&b>=19)?0:1)'; then
  echo "Node.js 20.19 or newer is needed (found: $(node --version 2>/dev/null || echo none))." >&2
  exit 1
fi

# npm ci only when the installed tree is older than the lock file.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
