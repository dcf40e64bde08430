#!/usr/bin/env bash
# A copy of the probe program run from a folder whose path has 260 characters or more must name
# that whole folder as its own, and must leave no settings file in any of the folder's parents.
# Wine's CreateProcessW refuses a program path that long, so the copy is started the way the
# shell starts a program: through Wine's loader.
#   usage: AppDirLongPathTest.sh <wine-run.sh> <AppDirProbe.exe> <work folder>
set -euo pipefail

wine_run=$1
probe=$2
work=$3

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

deep=$work
while [ $((${#deep} + 2)) -lt 300 ]; do  # "Z:" in front of the Unix path
  deep=$deep/dddddddddddddddddddddddddddddddddddddddd
done
mkdir -p "$deep"
cp "$probe" "$deep/AppDirProbe.exe"

windows_deep="Z:${deep//\//\\}"
expected="$windows_deep"$'\n'"AppDirProbe"
actual=$(cd "$work" && "$wine_run" "$deep/AppDirProbe.exe")

status=0
if [ "$actual" != "$expected" ]; then
  printf 'expected:\n%s\nactual:\n%s\n' "$expected" "$actual" >&2
  status=1
fi
# Settings in a parent folder would be read, written and deleted in the wrong place.
strays=$(find "$work" -name Zandrel.ini ! -path "$deep/Zandrel.ini")
if [ -n "$strays" ]; then
  printf 'settings file outside the program folder:\n%s\n' "$strays" >&2
  status=1
fi
exit $status
