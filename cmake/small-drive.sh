#!/usr/bin/env bash
# A small drive for tests that need a disk that fills up, or a folder that refuses writes: a tmpfs
# of the given size, mounted under <folder>/disk and linked in the prefix's dosdevices as drive
# <letter>, and the same files seen read-only through a bind mount under <folder>/read-only as
# drive <read-only letter>. A test writes its files through the first and runs from the second.
#   mount   <folder> <size> <letter> <read-only letter>
#   unmount <folder> <letter> <read-only letter>
# Mounting needs root (or the right to mount). Where it is refused the letters stay unmapped and
# "mount" still succeeds: the tests find no drive there and skip what needs it, saying so. Use it
# through zandrel_small_drive() in tests/CMakeLists.txt, which mounts before the test and
# unmounts after it, also when the test fails.
set -uo pipefail

: "${WINEPREFIX:?WINEPREFIX must be set}"
links=$WINEPREFIX/dosdevices

unmount() {
  local folder=$1 letter=$2 read_only=$3 dir
  rm -f "$links/$letter:" "$links/$read_only:"
  for dir in "$folder/read-only" "$folder/disk"; do
    # A program of a failed test may still hold a file there: then detach it lazily.
    if mountpoint -q "$dir"; then umount "$dir" 2>/dev/null || umount -l "$dir"; fi
  done
  rm -rf "$folder"
}

mount_drive() {
  local folder=$1 size=$2 letter=$3 read_only=$4 why
  unmount "$folder" "$letter" "$read_only"
  mkdir -p "$folder/disk" "$folder/read-only" "$links"
  if ! why=$(mount -t tmpfs -o "size=$size,mode=0777" zandrel-small-drive "$folder/disk" 2>&1); then
    echo "small drive $letter: not mounted, the tests that need it skip: ${why:-mount refused}"
    return 0
  fi
  ln -sfn "$folder/disk" "$links/$letter:"
  echo "small drive $letter: a tmpfs of $size at $folder/disk"
  if why=$({ mount --bind "$folder/disk" "$folder/read-only" &&
             mount -o remount,bind,ro "$folder/read-only"; } 2>&1); then
    ln -sfn "$folder/read-only" "$links/$read_only:"
    echo "read-only drive $read_only: the same files, refusing writes"
  else
    mountpoint -q "$folder/read-only" && umount "$folder/read-only"
    echo "read-only drive $read_only: not mounted, the tests that need it skip: $why"
  fi
}

case "${1:-} $#" in
  "mount 5") mount_drive "$2" "$3" "${4,,}" "${5,,}" ;;
  "unmount 4") unmount "$2" "${3,,}" "${4,,}" ;;
  *)
    echo "usage: $0 mount <folder> <size> <letter> <read-only letter>" >&2
    echo "       $0 unmount <folder> <letter> <read-only letter>" >&2
    exit 2
    ;;
esac
