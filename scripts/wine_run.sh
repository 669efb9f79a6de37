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
    # On a loaded machine Wine now and then fails to make a prefix (its server crashes while
    # many prefixes are made at once): a prefix this script began is removed and made again.
    made=false
    [ -e "$prefix" ] || made=true
    for attempt in 1 2 3; do
      [ ! -f "$prefix/.quarn-ready" ] || exit 0
      if wineboot -i >"$prefix.wineboot.log" 2>&1 && wineserver -w; then
        touch "$prefix/.quarn-ready"
        rm -f "$prefix.wineboot.log"
        exit 0
      fi
      if $made && [ "$attempt" -lt 3 ]; then
        wineserver -k 2>/dev/null || true
        rm -rf "$prefix"
      fi
    done
    echo "wine_run: the Wine prefix $prefix could not be made; wineboot said:" >&2
    cat "$prefix.wineboot.log" >&2
    exit 1
  ) 9>"$prefix.lock"
fi
exec wine "$@"
