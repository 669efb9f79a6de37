#!/usr/bin/env bash
# wine_run.sh PREFIX PROGRAM [ARGS...]: runs a Windows program under Wine in the given prefix,
# creating the prefix on first use.
set -euo pipefail
case $1 in
/*) prefix=$1 ;;
*) prefix=$(realpath -m "$1") ;;
esac
shift
export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "$prefix/.quarn-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.quarn-ready" ]; then
      wineboot -i >/dev/null 2>&1
      wineserver -w
      touch "$prefix/.quarn-ready"
    fi
  ) 9>"$prefix.lock"
fi
exec wine "$@"
