#!/usr/bin/env bash
# setup.sh [BUILD_DIR]: installs what building, testing and running quarn needs on a Debian
# machine. With BUILD_DIR, the checks run once for that build tree: a stamp there, BUILD_DIR/
# .setup-stamp, records what was checked, and the checks run again once this script is newer.
set -euo pipefail
stamp=
if [ $# -gt 0 ]; then
  stamp=$1/.setup-stamp
  [ ! "$stamp" -nt "${BASH_SOURCE[0]}" ] || exit 0
  mkdir -p "$1"
fi

packages=(
  cmake ninja-build
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  googletest
  wine wine64
  pulseaudio pulseaudio-utils
  xvfb xdotool imagemagick fonts-wine fonts-noto-cjk
  locales
  hyperfine python3 python3-yaml python3-jsonschema
  nlohmann-json3-dev
  rapidjson-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The Japanese texts are checked under this locale.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  "${sudo_cmd[@]}" sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi

if [ -n "$stamp" ]; then
  printf 'installed: %s\nlocale: ja_JP.UTF-8\n' "${packages[*]}" >"$stamp.$$"
  mv "$stamp.$$" "$stamp"
fi
