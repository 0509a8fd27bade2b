#!/bin/sh
# Stands in for the desktop's browser: notes each address it is given.
echo "$1" >> "$QUORIN_TEST_DIR/opened-urls"
