#!/usr/bin/env bash
# Builds the module and zolhost, shows what the host sees of the module and
# runs the built-in example of all four functions.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null || ! command -v g++ >/dev/null ||
  [ ! -f /usr/include/csv.h ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q && apt-get install -y -q --no-install-recommends cmake ninja-build g++ libcsv-dev
fi
cmake --preset native >/dev/null
cmake --build --preset native --target zolides zolhost >/dev/null
build/native/zolhost describe
echo
build/native/zolhost example
