#!/usr/bin/env bash
# Fetches Debian's zlib source package (for its minizip sources) into third_party/zlib-src.
# The build compiles minizip from there; nothing of it is committed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dest="$root/third_party/zlib-src"
[ -f "$dest/contrib/minizip/unzip.c" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Not every mirror serves every listed version's sources: take the newest one that downloads.
fetched=
for version in $(apt-cache showsrc zlib | sed -n 's/^Version: //p' | sort -Vru); do
  if apt-get source --download-only "zlib=$version" >/dev/null 2>&1; then
    fetched=$version
    break
  fi
  rm -f ./zlib_*
done
if [ -z "$fetched" ]; then
  echo "fetch-zlib-source: no version of Debian's zlib source package could be downloaded" >&2
  exit 1
fi

dpkg-source -x ./zlib_*.dsc src >/dev/null 2>&1
mkdir -p "$root/third_party"
rm -rf "$dest"
mv src "$dest"
echo "zlib sources $fetched in third_party/zlib-src"
