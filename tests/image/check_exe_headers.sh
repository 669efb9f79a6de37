#!/usr/bin/env bash
# check_exe_headers.sh OBJDUMP EXE: the PE header fields that Windows reads before the program
# runs, as an MSVC link gives them: console subsystem and system version 6.0, terminal-server
# aware, and the address-space protections.
set -euo pipefail
objdump=$1
exe=$2
headers=$("$objdump" -p "$exe")
failed=0

# field_is NAME VALUE_PATTERN: the header line "NAME<blanks>VALUE" exists.
field_is() {
  if ! grep -qE "^$1[[:space:]]+$2\$" <<<"$headers"; then
    echo "FAIL: $1 should match '$2'; it reads: $(grep -E "^$1[[:space:]]" <<<"$headers" || echo '(absent)')"
    failed=1
  fi
}

field_is Subsystem '00000003[[:space:]]+\(Windows CUI\)'
field_is MajorSubsystemVersion 6
field_is MinorSubsystemVersion 0
field_is MajorOSystemVersion 6
field_is MinorOSystemVersion 0

# DllCharacteristics: the flag bits themselves, then objdump's names for them.
value=$(grep -m1 -E '^DllCharacteristics[[:space:]]' <<<"$headers" | awk '{print $2}')
if [[ -z $value ]]; then
  echo "FAIL: no DllCharacteristics"
  failed=1
else
  for flag in 8000:TERMINAL_SERVICE_AWARE 0020:HIGH_ENTROPY_VA 0040:DYNAMIC_BASE 0100:NX_COMPAT; do
    bit=${flag%%:*}
    name=${flag#*:}
    if (((16#$value & 16#$bit) == 0)); then
      echo "FAIL: DllCharacteristics $value lacks $name (0x$bit)"
      failed=1
    fi
    if ! sed -n '/^DllCharacteristics/,/^[^[:space:]]/p' <<<"$headers" | grep -qw "$name"; then
      echo "FAIL: objdump names no $name"
      failed=1
    fi
  done
fi

if ((failed)); then
  exit 1
fi
echo "PE headers of $(basename "$exe"): console 6.0, system 6.0, DllCharacteristics $value"
