#!/usr/bin/env bash
# Development run with hot reload: Vite's development server on loopback
# (QUORIN_DEV_PORT, default 1420), the fixture notes server on port 8081
# (unless QUORIN_DEFAULT_SERVER_ORIGIN names another server), and a
# development build of the shell in build-dev/ whose windows load their pages
# from the development server. Edits under web/ show in the running windows.
# Arguments go to the program. A Quorin already running for this user takes
# the launch over: quit it first.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run scripts/dev.sh from a desktop session, or under Xvfb (xvfb-run -a dbus-run-session -- scripts/dev.sh)." >&2
  exit 1
fi

port=${QUORIN_DEV_PORT:-1420}
origin="http://127.0.0.1:$port"
BUILD_DIR=build-dev

cmake_args=(-S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" -DDEV_SERVER_URL="$origin")
[ -n "${QUORIN_DEFAULT_SERVER_ORIGIN:-}" ] && cmake_args+=(-DDEFAULT_SERVER_ORIGIN="$QUORIN_DEFAULT_SERVER_ORIGIN")
[ -n "${QUORIN_HOSTED_MCP_ORIGIN:-}" ] && cmake_args+=(-DHOSTED_MCP_ORIGIN="$QUORIN_HOSTED_MCP_ORIGIN")
cmake "${cmake_args[@]}" >/dev/null
cmake --build "$BUILD_DIR" --target quorin -j "$(nproc)"

pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT

if [ -z "${QUORIN_DEFAULT_SERVER_ORIGIN:-}" ]; then
  node tests/fixture-server/main.mjs --port 8081 --allow-origin "$origin" \
    --data "${XDG_DATA_HOME:-$HOME/.local/share}/quorin-fixture-server.json" &
  pids+=($!)
fi

# The web build's settings come from the development build's CMake cache,
# as scripts/build.sh does for the embedded build.
QUORIN_WEB_SETTINGS="$(cd "$BUILD_DIR" && pwd)/webSettings.json" \
  node node_modules/vite/bin/vite.js --host 127.0.0.1 --port "$port" --strictPort &
vite_pid=$!
pids+=("$vite_pid")
until curl -sf -o /dev/null "$origin/"; do
  kill -0 "$vite_pid" 2>/dev/null || { echo "The development server did not start on $origin (port taken? set QUORIN_DEV_PORT)." >&2; exit 1; }
  sleep 0.2
done

"$BUILD_DIR/shell/quorin" "$@"
