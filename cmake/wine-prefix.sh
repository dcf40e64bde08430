#!/usr/bin/env bash
# Manages the Wine prefix named by WINEPREFIX:
#   ensure  create it once (under a lock, since tests start in parallel) with font replacements
#   start   ensure it, then keep its wineserver running for a whole test run
#   stop    end its wineserver and every Wine process of the prefix
set -euo pipefail

: "${WINEPREFIX:?WINEPREFIX must be set}"
. "$(dirname "$0")/wine-env.sh"

ensure() {
  [ -f "$WINEPREFIX/.zandrel-ready" ] && return
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.zandrel-ready" ]; then
    wineboot --init </dev/null >/dev/null 2>&1 || true
    # Dialog templates ask for "MS Shell Dlg"; the pages and dialogs carry Chinese texts.
    local cjk="WenQuanYi Micro Hei"
    local face
    for face in "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "SimSun" "NSimSun" "Microsoft YaHei" \
                "宋体" "微软雅黑"; do
      wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d "$cjk" /f \
        </dev/null >/dev/null 2>&1
    done
    # Xvfb runs no window manager: unmanaged windows spare Wine its wait for one at every hide.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
      </dev/null >/dev/null 2>&1
    wineserver -w </dev/null >/dev/null 2>&1
    touch "$WINEPREFIX/.zandrel-ready"
  fi
  flock -u 9
}

case "${1:-}" in
  ensure) ensure ;;
  start)
    ensure
    # The server and the services that wineboot leaves running must not hold CTest's pipes.
    wineserver -p </dev/null >/dev/null 2>&1
    wineboot </dev/null >/dev/null 2>&1 || true
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 ensure|start|stop" >&2
    exit 2
    ;;
esac
