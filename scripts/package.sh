#!/usr/bin/env bash
# package.sh [--url-base URL] [--homepage URL] [--support-url URL] [--license-url URL]
#            [--release-notes-url URL] [--out DIR]:
# builds quarn (as scripts/build.sh does, in $QUARN_BUILD_DIR or build/) and writes the release
# into DIR (default dist/):
#   quarn-VERSION-win-x64.zip         quarn.exe, quarnw.exe, README.md and LICENSE; the same
#                                     bytes for the same commit and build
#   quarn-VERSION-win-x64.zip.sha256  its hash, as sha256sum writes it
#   scoop/quarn.json                  the scoop manifest
#   winget/VERSION/                   the three winget manifests
# VERSION comes from resources/version.h, the hashes from the zip just made. The download
# address is under --url-base (the folder the zip is published in), the project's home page is
# --homepage; each has a placeholder that says to give it. The support, licence and release
# notes pages are the home page unless given. The zip's entries carry the time of the last
# commit, and the installer manifest that day as its release date.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

options="[--url-base URL] [--homepage URL] [--support-url URL] [--license-url URL] [--release-notes-url URL] [--out DIR]"
url_base=https://example.invalid/set-the-url-base-with-package.sh--url-base/
homepage=https://example.invalid/set-the-home-page-with-package.sh--homepage
support='' license_url='' release_notes=''
out=$repo/dist
while [ $# -gt 0 ]; do
  case $1 in
  --url-base | --homepage | --support-url | --license-url | --release-notes-url | --out)
    if [ $# -lt 2 ] || [ -z "$2" ]; then usage "$options"; fi
    case $1 in
    --url-base) url_base=$2 ;;
    --homepage) homepage=$2 ;;
    --support-url) support=$2 ;;
    --license-url) license_url=$2 ;;
    --release-notes-url) release_notes=$2 ;;
    --out) out=$2 ;;
    esac
    shift 2
    ;;
  *) usage "$options" ;;
  esac
done
for url in "$url_base" "$homepage" "$support" "$license_url" "$release_notes"; do
  case $url in
  https://* | http://* | '') ;;
  *) die "a URL must start with https:// or http://: $url" ;;
  esac
done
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
need_files "$build/quarn.exe" "$build/quarnw.exe"
date=$(git -C "$repo" log -1 --format=%ct)
urls=$(python3 -c 'import json, sys; print(json.dumps(dict(zip(["base", "homepage", "support", "license", "release_notes"], sys.argv[1:]))))' \
  "$url_base" "$homepage" "${support:-$homepage}" "${license_url:-$homepage}" "${release_notes:-$homepage}")

mkdir -p "$out"
python3 "$repo/scripts/package.py" "$out" "$version" "$date" "$urls" \
  "$build/quarn.exe" "$build/quarnw.exe" "$repo/README.md" "$repo/profile.schema.json" "$repo/LICENSE"
echo "$script_name: quarn $version in $out"
