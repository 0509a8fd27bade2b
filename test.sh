#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test layer.
# Each layer prints its runner's closing line; the script fails when any
# layer fails, after running them all.
set -uo pipefail
cd "$(dirname "$0")"

scripts/deps.sh || exit 1
scripts/build.sh || exit 1

failed=()
layer() {
  local name=$1; shift
  echo
  echo "=== $name ==="
  "$@" || failed+=("$name")
}

layer "C++ unit tests (CTest)" ctest --test-dir build --output-on-failure
layer "Web unit tests (Vitest)" npx vitest run --passWithNoTests
layer "Browser end-to-end tests (Chromium)" npx vitest run --config tests/browser/vitest.config.ts --passWithNoTests
# The shell tests expect this screen size (they check the centred main window).
layer "Shell end-to-end tests (real binary under Xvfb)" \
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- npx vitest run --config tests/shell/vitest.config.ts

echo
if ((${#failed[@]})); then
  printf 'FAILED layers: %s\n' "${failed[*]}"
  exit 1
fi
echo "All test layers passed."
