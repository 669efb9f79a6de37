#!/usr/bin/env bash
# lab_prefix.sh PREFIX LAB_DLL: makes PREFIX a Wine prefix whose processes get the audio lab:
# creates it on first use and names LAB_DLL as the in-process server of each class the lab
# serves. Wine reads that entry under HKLM only (HKCU is not enough). Quick when the prefix
# already names this DLL for these classes.
#
# Then run programs there with QUARN_LAB_SETUP naming a setup (README.md):
#   QUARN_LAB_SETUP=$PWD/tests/lab/setups/desktop.json scripts/wine_run.sh PREFIX quarn.exe -d
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
[ $# -eq 2 ] || usage "PREFIX LAB_DLL"
prefix=$(realpath -m "$1")
dll=$(realpath "$2")
marker=$prefix/.quarn-lab
# The classes of lab_classes.cpp: the device enumerator, then the policy configuration service.
clsids=('{BCDE0395-E52F-467C-8E3D-C4579291692E}' '{870AF99C-171D-4F9E-AF0D-E63DF40C2BC9}')
# The Windows Runtime class of programs' own devices (lab_own_devices.h); combase reads its
# DllPath in the 64-bit view only.
runtime_class=Windows.Media.Internal.AudioPolicyConfig

mkdir -p "$(dirname "$prefix")"
# reg: a Wine command of the prefix run without the lock's descriptor. The first one starts the
# prefix's Wine server, which would inherit it and hold the lock for as long as any program of
# the prefix runs (a watch, a dialog), keeping every later caller waiting.
reg() {
  "$wine_run" "$prefix" reg "$@" >/dev/null 9>&-
}
(
  flock 9
  wanted="$dll ${clsids[*]} $runtime_class"
  if [ "$(cat "$marker" 2>/dev/null)" != "$wanted" ]; then
    windows_dll=$(windows_path "$prefix" "$dll" 9>&-)
    for clsid in "${clsids[@]}"; do
      key="HKLM\\Software\\Classes\\CLSID\\$clsid\\InprocServer32"
      reg add "$key" /ve /d "$windows_dll" /f
      reg add "$key" /v ThreadingModel /d Both /f
    done
    key="HKLM\\Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\$runtime_class"
    reg add "$key" /v DllPath /d "$windows_dll" /f /reg:64
    echo "$wanted" >"$marker"
  else
    # run.sh takes a marker newer than this script, and naming its DLL, as done.
    touch "$marker"
  fi
) 9>"$prefix.lab-lock"
