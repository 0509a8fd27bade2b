#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test layer.
# Each layer prints its runner's closing line; the script fails when any
# layer fails, after running them all.
set -uo pipefail
cd "$(dirname "$0")"

scripts/deps.sh || exit 1
scripts/build.sh || exit 1

failed=()
failed_logs=()
layers=0
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
layer() {
  local name=$1; shift
  local log="$logs/$((++layers)).log"
  echo
  echo "=== $name ==="
  "$@" 2>&1 | tee "$log"
  if [ "${PIPESTATUS[0]}" -ne 0 ]; then
    failed+=("$name")
    failed_logs+=("$log")
  fi
}

layer "Type check (vue-tsc)" npm run --silent typecheck
layer "Linter (ESLint)" npm run --silent lint
layer "C++ unit tests (CTest)" ctest --test-dir build --output-on-failure
layer "Web unit tests (Vitest)" npx vitest run --passWithNoTests
layer "Browser end-to-end tests (Chromium)" npx vitest run --config tests/browser/vitest.config.ts --passWithNoTests
# The shell tests expect this screen size (they check the centred main window).
layer "Shell end-to-end tests (real binary under Xvfb)" \
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- npx vitest run --config tests/shell/vitest.config.ts

echo
if ((${#failed[@]})); then
  # The failing tests by name, last, where a short tail of the output shows them.
  for i in "${!failed[@]}"; do
    echo "--- ${failed[$i]}: what failed"
    sed 's/\x1b\[[0-9;]*m//g' "${failed_logs[$i]}" |
      grep -E '^[[:space:]]*FAIL |^[[:space:]]*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception|Not Run)' |
      awk '!seen[$0]++' | head -40
  done
  printf 'FAILED layers: %s\n' "${failed[*]}"
  exit 1
fi
echo "All test layers passed."
