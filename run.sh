#!/usr/bin/env bash
# Installs what is missing, builds the program (not its tests and
# benchmarks: test.sh builds those) and runs it. Unless
# QUORIN_DEFAULT_SERVER_ORIGIN names another server, the fixture notes
# server is started on loopback for the session, on port 8081 or
# QUORIN_FIXTURE_PORT.
set -euo pipefail
cd "$(dirname "$0")"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: Quorin is a desktop program and needs an X11 session (DISPLAY is not set)." >&2
  echo "Run it from a desktop session, or under Xvfb: xvfb-run -a dbus-run-session -- ./run.sh" >&2
  exit 1
fi

scripts/deps.sh
scripts/build.sh quorin

server_pid=""
if [ -z "${QUORIN_DEFAULT_SERVER_ORIGIN:-}" ]; then
  port=${QUORIN_FIXTURE_PORT:-8081}
  [ "$port" = 8081 ] || echo "The fixture server answers on http://localhost:$port: give that address on the sign-in page."
  node tests/fixture-server/main.mjs --port "$port" --data "${XDG_DATA_HOME:-$HOME/.local/share}/quorin-fixture-server.json" &
  server_pid=$!
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null' EXIT
fi

build/shell/quorin "$@"
