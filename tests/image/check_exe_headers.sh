#!/usr/bin/env bash
# check_exe_headers.sh OBJDUMP EXE WINDOWS_EXE: the PE header fields that Windows reads before
# the program runs, as an MSVC link gives them: system version 6.0, terminal-server aware, and
# the address-space protections; EXE for the console subsystem, WINDOWS_EXE for the Windows
# subsystem, with the same imports as EXE; each within the program's budget of 180 KiB.
set -euo pipefail
objdump=$1
exe=$2
windows_exe=$3
failed=0

# The published values of the optional header's Subsystem field (PE format, "Windows
# Subsystem"): IMAGE_SUBSYSTEM_WINDOWS_GUI 2, IMAGE_SUBSYSTEM_WINDOWS_CUI 3.
subsystem_windows_gui=00000002
subsystem_windows_cui=00000003

# field_is NAME VALUE_PATTERN: the header line "NAME<blanks>VALUE" exists.
field_is() {
  if ! grep -qE "^$1[[:space:]]+$2\$" <<<"$headers"; then
    echo "FAIL: $(basename "$image"): $1 should match '$2'; it reads: $(grep -E "^$1[[:space:]]" <<<"$headers" || echo '(absent)')"
    failed=1
  fi
}

# imports_of EXE: the DLLs that EXE imports, sorted, on one line.
imports_of() {
  "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort | paste -sd ' '
}

# check_image EXE SUBSYSTEM: the fields of one image; value is left holding its
# DllCharacteristics.
check_image() {
  image=$1
  headers=$("$objdump" -p "$image")
  field_is Subsystem "$2[[:space:]]+\\(Windows (CUI|GUI)\\)"
  field_is MajorSubsystemVersion 6
  field_is MinorSubsystemVersion 0
  field_is MajorOSystemVersion 6
  field_is MinorOSystemVersion 0

  # DllCharacteristics: the flag bits themselves, then objdump's names for them.
  value=$(grep -m1 -E '^DllCharacteristics[[:space:]]' <<<"$headers" | awk '{print $2}')
  if [[ -z $value ]]; then
    echo "FAIL: $(basename "$image"): no DllCharacteristics"
    failed=1
    return
  fi
  for flag in 8000:TERMINAL_SERVICE_AWARE 0020:HIGH_ENTROPY_VA 0040:DYNAMIC_BASE 0100:NX_COMPAT; do
    bit=${flag%%:*}
    name=${flag#*:}
    if (((16#$value & 16#$bit) == 0)); then
      echo "FAIL: $(basename "$image"): DllCharacteristics $value lacks $name (0x$bit)"
      failed=1
    fi
    if ! sed -n '/^DllCharacteristics/,/^[^[:space:]]/p' <<<"$headers" | grep -qw "$name"; then
      echo "FAIL: $(basename "$image"): objdump names no $name"
      failed=1
    fi
  done
}

check_image "$exe" "$subsystem_windows_cui"
console_value=$value
check_image "$windows_exe" "$subsystem_windows_gui"

console_imports=$(imports_of "$exe")
windows_imports=$(imports_of "$windows_exe")
if [[ -z $console_imports ]]; then
  echo "FAIL: $(basename "$exe") imports nothing"
  failed=1
elif [[ $console_imports != "$windows_imports" ]]; then
  echo "FAIL: the imports differ: $(basename "$exe"): $console_imports;" \
    "$(basename "$windows_exe"): $windows_imports"
  failed=1
fi

budget=$((180 * 1024))
for image in "$exe" "$windows_exe"; do
  size=$(stat -c %s "$image")
  if ((size > budget)); then
    echo "FAIL: $(basename "$image") is $size bytes, above its budget of $budget"
    failed=1
  fi
done

if ((failed)); then
  exit 1
fi
echo "PE headers of $(basename "$exe"): console 6.0, system 6.0, DllCharacteristics $console_value"
echo "PE headers of $(basename "$windows_exe"): windows 6.0, system 6.0, DllCharacteristics $value"
echo "imports of both: $console_imports"
echo "sizes: $(stat -c %s "$exe") and $(stat -c %s "$windows_exe") bytes, budget $budget"
