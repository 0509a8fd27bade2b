#!/bin/sh
# Stands in for the desktop's browser: notes each address it is given, and
# the engine's compositing switch it was started with ("unset" without one).
echo "$1" >> "$QUORIN_TEST_DIR/opened-urls"
echo "${WEBKIT_DISABLE_COMPOSITING_MODE-unset}" >> "$QUORIN_TEST_DIR/opened-compositing"
