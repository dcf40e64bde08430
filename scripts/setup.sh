#!/usr/bin/env bash
# Installs everything the build and the tests need. Idempotent; run as root.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev googletest cmake ninja-build
  wine wine64 xvfb xauth fonts-wqy-microhei
  chromium
  dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Node and npm come with the machine image; install Debian's only where they are absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

# Without root nothing can be installed: a machine that has everything already passes.
if [ "$(id -u)" -ne 0 ]; then
  if [ ${#missing[@]} -eq 0 ] && [ -f "$root/third_party/zlib-src/contrib/minizip/unzip.c" ] &&
     [ -d "$root/node_modules/jquery" ] && [ -d "$root/node_modules/playwright-core" ]; then
    exit 0
  fi
  echo "setup.sh: the set-up installs packages and must run as root" >&2
  exit 1
fi

"$here/add-source-entries.sh"

# Package lists are refreshed once, and again only when something is missing.
if [ ${#missing[@]} -gt 0 ] || [ -z "$(apt-cache showsrc zlib 2>/dev/null)" ]; then
  apt-get update
fi
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

"$here/fetch-zlib-source.sh"

cd "$root"
if [ ! -d node_modules/jquery ] || [ ! -d node_modules/playwright-core ]; then
  npm ci --no-audit --no-fund
fi
