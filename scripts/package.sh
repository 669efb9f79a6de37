#!/usr/bin/env bash
# package.sh [--url-base URL] [--out DIR]: builds quarn (as scripts/build.sh does, in
# $QUARN_BUILD_DIR or build/) and writes the release into DIR (default dist/):
#   quarn-VERSION-win-x64.zip         quarn.exe, README.md and LICENSE; the same bytes for the
#                                     same commit and build
#   quarn-VERSION-win-x64.zip.sha256  its hash, as sha256sum writes it
#   scoop/quarn.json                  the scoop manifest
#   winget/VERSION/                   the three winget manifests
# VERSION comes from resources/version.h, the hashes from the zip just made and every URL from
# URL (the folder the zip is published in; without it a placeholder that says so). The zip's
# entries carry the time of the last commit.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

url_base=https://example.invalid/set-the-url-base-with-package.sh--url-base/
out=$repo/dist
while [ $# -gt 0 ]; do
  case $1 in
  --url-base | --out)
    if [ $# -lt 2 ] || [ -z "$2" ]; then usage "[--url-base URL] [--out DIR]"; fi
    if [ "$1" = --url-base ]; then url_base=$2; else out=$2; fi
    shift 2
    ;;
  *) usage "[--url-base URL] [--out DIR]" ;;
  esac
done
case $url_base in
https://* | http://*) ;;
*) die "the URL base must start with https:// or http://: $url_base" ;;
esac
case $url_base in
*/) ;;
*) url_base=$url_base/ ;;
esac

# version_part NAME: the number that resources/version.h defines as QUARN_VERSION_NAME.
version_part() {
  local value
  value=$(sed -n "s/^#define QUARN_VERSION_$1 \([0-9]\+\)\$/\1/p" "$repo/resources/version.h")
  [ -n "$value" ] || die "resources/version.h defines no QUARN_VERSION_$1"
  echo "$value"
}
version=$(version_part MAJOR).$(version_part MINOR).$(version_part PATCH)

build=${QUARN_BUILD_DIR:-$repo/build}
bash "$repo/scripts/setup.sh" >&2
bash "$repo/scripts/build.sh" "$build" >&2
need_files "$build/quarn.exe"
date=$(git -C "$repo" log -1 --format=%ct)

mkdir -p "$out"
python3 "$repo/scripts/package.py" "$out" "$version" "$url_base" "$date" \
  "$build/quarn.exe" "$repo/README.md" "$repo/LICENSE"
echo "$script_name: quarn $version in $out"
