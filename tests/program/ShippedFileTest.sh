#!/usr/bin/env bash
# The program a user gets carries no debug sections, and names the file beside it that does (its
# checksum matching), so that a debugger finds the symbols.
#   ShippedFileTest.sh <objdump> <Zandrel.exe>
set -euo pipefail
objdump=$1 program=$2

if "$objdump" -h "$program" | grep -q ' \.debug_'; then
  echo "FAIL: $program carries debug sections"
  exit 1
fi
if ! "$objdump" -Wk "$program" | grep -q 'Found separate debug info file: .*Zandrel\.debug'; then
  echo "FAIL: $program names no debug file beside it, or one whose checksum differs"
  exit 1
fi
echo "$program: $(stat -c %s "$program") bytes, no debug sections; symbols in Zandrel.debug"
