#!/usr/bin/env bash
# test.sh: installs what is missing, builds, and runs every test under Wine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUARN_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh" "$build"
bash "$root/scripts/build.sh" "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
