#!/usr/bin/env bash
# Adds source-package entries mirroring the machine's own binary package entries, so that
# `apt-get source` can fetch the zlib sources. Nothing about the mirrors is hard-coded here.
set -euo pipefail

out_sources=/etc/apt/sources.list.d/zandrel-src.sources
out_list=/etc/apt/sources.list.d/zandrel-src.list
[ -f "$out_sources" ] || [ -f "$out_list" ] && exit 0

tmp_sources=$(mktemp)
tmp_list=$(mktemp)
trap 'rm -f "$tmp_sources" "$tmp_list"' EXIT

# deb822 files: copy each stanza whose types hold "deb" but not yet "deb-src".
for f in /etc/apt/sources.list.d/*.sources; do
  [ -e "$f" ] || continue
  case "$f" in "$out_sources") continue ;; esac
  awk '
    function flush() {
      if (stanza != "" && isdeb && !hassrc) print stanza "\n"
      stanza = ""; isdeb = 0; hassrc = 0
    }
    /^[[:space:]]*$/ { flush(); next }
    /^[[:space:]]*#/ { next }
    /^Types:/ {
      if ($0 ~ /[[:space:]]deb([[:space:]]|$)/) isdeb = 1
      if ($0 ~ /deb-src/) hassrc = 1
      stanza = stanza "Types: deb-src\n"; next
    }
    { stanza = stanza $0 "\n" }
    END { flush() }
  ' "$f" >>"$tmp_sources"
done

# One-line files: turn each "deb" line into a "deb-src" line.
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -e "$f" ] || continue
  case "$f" in "$out_list") continue ;; esac
  sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$f" >>"$tmp_list"
done

[ -s "$tmp_sources" ] && install -m 0644 "$tmp_sources" "$out_sources"
[ -s "$tmp_list" ] && install -m 0644 "$tmp_list" "$out_list"
exit 0
