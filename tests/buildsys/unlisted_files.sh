#!/bin/sh
# unlisted_files.sh SOURCE_DIR LISTED_FILES
# Fails, naming them, when C++ sources of src/, tests/, tools/, bench/ or
# fuzz/, or end-to-end test files tests/e2e/test_*.py, are missing from
# LISTED_FILES (one path relative to SOURCE_DIR a line, sorted), which the
# build writes from its lists: a file left out of them would silently not be
# built or not be run.
set -eu
cd "$1"
found=$(find src tests tools bench fuzz -name '*.cpp' -o -path 'tests/e2e/test_*.py' | LC_ALL=C sort)
missing=$(printf '%s\n' "$found" | LC_ALL=C comm -23 - "$2")
if [ -n "$missing" ]; then
  echo "Files not in the lists of CMakeLists.txt:"
  printf '  %s\n' $missing
  exit 1
fi
echo "Every file is listed ($(printf '%s\n' "$found" | wc -l) files)"
