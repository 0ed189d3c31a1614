#!/usr/bin/env bash
# Builds the module and zolhost, shows what the host sees of the module and
# runs the built-in example of all four functions.
set -euo pipefail
cd "$(dirname "$0")/.."
# what the build needs (install-deps.sh --build), where it is missing: as root
bash scripts/install-deps.sh --build
cmake --preset native >/dev/null
if grep -q '^ZOLHOST_LIBEDIT_LIBRARY:FILEPATH=.*NOTFOUND' build/native/CMakeCache.txt; then
  echo "demo: zolhost is built without line editing or history: libedit-dev is not installed" >&2
fi
cmake --build --preset native --target zolides zolhost >/dev/null
build/native/zolhost describe
echo
build/native/zolhost example
