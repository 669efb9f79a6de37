#!/usr/bin/env bash
# build.sh [--quiet] [BUILD_DIR]: builds quarn and its tests for Windows x64 in BUILD_DIR
# (default build/), configuring it first when it has no build files yet; later, ninja reruns
# CMake by itself when a CMakeLists changes. Builds side by side in one tree take turns on a
# lock in the tree, so that no two regenerate or compact it at once.
#
# --quiet prints nothing when there is nothing to build; otherwise the build's lines go into
# BUILD_DIR/build.log and one line says how many steps ran and where the log is (the whole log
# when the build fails). The lock makes one log file at a time enough.
set -euo pipefail
scripts=${BASH_SOURCE[0]%/*}
[ "$scripts" != "${BASH_SOURCE[0]}" ] || scripts=.
quiet=false
if [ "${1:-}" = --quiet ]; then
  quiet=true
  shift
fi
build=${1:-$scripts/../build}
[ -d "$build" ] || mkdir -p "$build"
log=$build/build.log

build_tree() {
  if [ ! -f "$build/build.ninja" ]; then
    local root
    root=$(cd "$scripts/.." && pwd)
    cmake -G Ninja -S "$root" -B "$build" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  ninja -C "$build"
}

exec 9>"$build/.build.lock"
flock 9
if ! $quiet; then
  build_tree
  exit
fi
# The log of the last build that did something stays; the check with nothing to do is
# overwritten by the next one.
status=0
build_tree >"$log.new" 2>&1 </dev/null || status=$?
mapfile -t lines <"$log.new"
if [ "$status" -eq 0 ] && [ "${lines[-1]:-}" = "ninja: no work to do." ]; then
  exit 0
fi
mv "$log.new" "$log"
if [ "$status" -ne 0 ]; then
  cat "$log" >&2
  echo "build.sh: the build failed (its log: $log)" >&2
  exit "$status"
fi
steps=0
for line in "${lines[@]}"; do
  [[ $line != \[[1-9]*/*\]\ * ]] || steps=$((steps + 1))
done
echo "build.sh: $steps build steps; their log is $log"
