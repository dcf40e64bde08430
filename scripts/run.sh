#!/usr/bin/env bash
# Runs Zandrel under Wine against the demo add-on service on this machine: sets up (as root, the
# same idempotent set-up as the tests), builds, and runs the program. With a display of the
# user's, its pages open as Chromium windows to be clicked; without one, under Xvfb and headless,
# a first start is walked as a user would and every window and page passed is saved as a
# screenshot. Ctrl-C ends everything that the run started.
#
#   bash scripts/run.sh [--readme-screenshots]
#
# --readme-screenshots also copies the walk's screenshots that the README shows into
# docs/screenshots. ZANDREL_BUILD_DIR picks the build folder (build/ by default); the demo
# service takes a free port of 127.0.0.1, or ZANDREL_DEMO_PORT when that one is free.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZANDREL_BUILD_DIR:-$root/build}
extra=()
for arg in "$@"; do
  case "$arg" in
    --readme-screenshots) extra+=("$arg") ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument \"$arg\" (see --help)" >&2; exit 2 ;;
  esac
done

say() { echo "==> $*"; }

say "set-up"
setup_log=$(mktemp)
trap 'rm -f "$setup_log"' EXIT
"$root/scripts/setup.sh" >"$setup_log" 2>&1 || {
  tail -n 1 "$setup_log" | sed 's/^setup.sh: /run.sh: /' >&2
  exit 1
}
rm -f "$setup_log"

say "build ($build)"
mkdir -p "$build"
log="$build/run-build.log"
if ! { cmake -S "$root" -B "$build" -G Ninja && cmake --build "$build" --parallel "$(nproc)"; } \
    >"$log" 2>&1; then
  grep -m 5 -E 'error|Error' "$log" >&2 || true
  echo "run.sh: the build failed; its output is in $log" >&2
  exit 1
fi

# A display of the user's counts when its X server answers.
display_reachable() {
  local display=${DISPLAY:-}
  [ -n "$display" ] || return 1
  local host=${display%%:*} number=${display#*:}
  number=${number%%.*}
  if [ -z "$host" ] || [ "$host" = unix ]; then
    [ -S "/tmp/.X11-unix/X$number" ]
  else
    timeout 2 bash -c "exec 3<>/dev/tcp/$host/$((6000 + number))" 2>/dev/null
  fi
}

driver=(node "$root/scripts/run.mjs" --build "$build")
if display_reachable; then
  say "display $DISPLAY: the pages open as Chromium windows"
  exec "${driver[@]}" --display "${extra[@]}"
fi
[ -z "${DISPLAY:-}" ] || say "display $DISPLAY does not answer: walking headless instead"
say "no display: a first start is walked headless under Xvfb"
exec xvfb-run -a -s "-screen 0 1280x1024x24" "${driver[@]}" --walk "${extra[@]}"
