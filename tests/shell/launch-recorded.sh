#!/bin/sh
# Starts the program for WebKitWebDriver and notes its pid and, once it
# ends, its exit code in $QUORIN_TEST_DIR, so tests can see how it ended.
"$QUORIN_BINARY" "$@" &
child=$!
echo "$child" > "$QUORIN_TEST_DIR/pid"
trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
while :; do
  wait "$child"
  code=$?
  kill -0 "$child" 2>/dev/null || break
done
echo "$code" > "$QUORIN_TEST_DIR/exit-code"
