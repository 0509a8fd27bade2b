#!/usr/bin/env bash
# Builds the web interface into dist/ and the shell, with dist/ embedded, into
# $BUILD_DIR (default build/). Build-time settings come from the environment:
#   QUORIN_DEFAULT_SERVER_ORIGIN  (default http://localhost:8081)
#   QUORIN_HOSTED_MCP_ORIGIN
#   QUORIN_UPDATER_PUBLIC_KEY     (default: the release key in shell/config)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}

npm run --silent build

cmake_args=(-S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}")
[ -n "${QUORIN_DEFAULT_SERVER_ORIGIN:-}" ] && cmake_args+=(-DDEFAULT_SERVER_ORIGIN="$QUORIN_DEFAULT_SERVER_ORIGIN")
[ -n "${QUORIN_HOSTED_MCP_ORIGIN:-}" ] && cmake_args+=(-DHOSTED_MCP_ORIGIN="$QUORIN_HOSTED_MCP_ORIGIN")
[ -n "${QUORIN_UPDATER_PUBLIC_KEY:-}" ] && cmake_args+=(-DUPDATER_PUBLIC_KEY="$QUORIN_UPDATER_PUBLIC_KEY")
cmake "${cmake_args[@]}" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
