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
. "$here/wine-env.sh"

"$here/wine-prefix.sh" ensure
exec wine "$@"
