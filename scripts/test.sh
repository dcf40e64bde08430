#!/usr/bin/env bash
# Sets up the machine, builds everything and runs all tests under Wine (windows under Xvfb).
# Run as root from anywhere; the build goes to build/ in the repository.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZANDREL_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja
cmake --build "$build" --parallel "$(nproc)"

cd "$build"
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 900 >"$build/ctest.log" 2>&1 || status=$?
# CTest's summary is the last thing printed.
cat "$build/ctest.log"
exit $status
