#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's own prefix, creating it on first use.
# The prefix lives beside this build's CMakeCache.txt (found from the program's location), or
# where ZANDREL_WINEPREFIX points.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program=$1

find_build_dir() {
  local dir
  dir=$(cd "$(dirname "$program")" && pwd)
  while [ "$dir" != / ]; do
    [ -f "$dir/CMakeCache.txt" ] && { echo "$dir"; return; }
    dir=$(dirname "$dir")
  done
  pwd
}

export WINEPREFIX=${ZANDREL_WINEPREFIX:-$(find_build_dir)/wineprefix}
export WINEARCH=win64
# Wine links the user's desktop and documents folders into HOME: give the prefix a home of its
# own so that nothing a test or the demo does lands in the real one.
export HOME="$WINEPREFIX-home"
mkdir -p "$HOME"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}

"$here/wine-prefix.sh" ensure
exec wine "$@"
