#!/usr/bin/env bash
# Builds the web interface into dist/ and the shell, with dist/ embedded, into
# $BUILD_DIR (default build/): every CMake target, or only the ones named as
# arguments (scripts/build.sh quorin: the program alone, without the tests
# and benchmarks). Build-time settings come from the environment:
#   QUORIN_DEFAULT_SERVER_ORIGIN  (default http://localhost:8081)
#   QUORIN_HOSTED_MCP_ORIGIN
#   QUORIN_UPDATER_PUBLIC_KEY     (default: the release key in shell/buildInputs)
# A setting given once stays in the CMake cache; the web build reads the
# values from there, so both halves always agree.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}

cmake_args=(-S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}")
[ -n "${QUORIN_DEFAULT_SERVER_ORIGIN:-}" ] && cmake_args+=(-DDEFAULT_SERVER_ORIGIN="$QUORIN_DEFAULT_SERVER_ORIGIN")
[ -n "${QUORIN_HOSTED_MCP_ORIGIN:-}" ] && cmake_args+=(-DHOSTED_MCP_ORIGIN="$QUORIN_HOSTED_MCP_ORIGIN")
[ -n "${QUORIN_UPDATER_PUBLIC_KEY:-}" ] && cmake_args+=(-DUPDATER_PUBLIC_KEY="$QUORIN_UPDATER_PUBLIC_KEY")

# The configure writes the settings file the web build reads; the shell's
# build then embeds that web build.
cmake "${cmake_args[@]}" >/dev/null
# The web build (and the embedding of its files that follows from it) runs
# only when something it is made from has changed since the last one.
web_stamp="$BUILD_DIR/web-build.stamp"
# The web build reads the shell's key-name table and library list too.
web_inputs=(web vite.config.ts tsconfig.json package.json package-lock.json "$BUILD_DIR/webSettings.json"
            shell/buildInputs/keyNames.json shell/buildInputs/linkedLibraries.txt)
if [ ! -f "$web_stamp" ] || [ ! -d dist ] || [ -n "$(find "${web_inputs[@]}" -newer "$web_stamp" -print -quit 2>/dev/null)" ]; then
  QUORIN_WEB_SETTINGS="$(cd "$BUILD_DIR" && pwd)/webSettings.json" npm run --silent build
  touch "$web_stamp"
fi
targets=()
if (($#)); then targets=(--target "$@"); fi
cmake --build "$BUILD_DIR" -j "$(nproc)" "${targets[@]}"
