#!/bin/sh
# Builds the release twice, from two fresh clones of HEAD, and compares the
# files of their dist/ byte for byte. The second build runs later, in a folder
# of another name and depth, with another umask, time zone and locale: none of
# these may reach the files.
#
#   tools/check-reproducible.sh        (make check-reproducible)
#
# Uncommitted changes are not built: a clone holds HEAD only.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build/reproducible
rm -rf "$work"
mkdir -p "$work"
# Each clone finds the time of its last commit itself.
unset SOURCE_DATE_EPOCH
[ -z "$(git -C "$root" status --porcelain)" ] ||
  echo "check-reproducible: building HEAD; uncommitted changes are left out"

build() {  # build FOLDER
  echo "check-reproducible: make dist in $1 (log: $1.log)"
  git clone -q "$root" "$1"
  if ! (cd "$1" && make dist) >"$1.log" 2>&1; then
    tail -30 "$1.log"
    exit 1
  fi
}
build "$work/a"
(umask 0002 && export TZ=America/Los_Angeles LC_ALL=C.UTF-8 && build "$work/second/clone-of-permina")

first=$work/a/dist
second=$work/second/clone-of-permina/dist
(cd "$first" && ls) >"$work/files-a"
(cd "$second" && ls) >"$work/files-b"
if ! cmp -s "$work/files-a" "$work/files-b"; then
  echo "check-reproducible: the builds wrote different files"
  diff "$work/files-a" "$work/files-b"
  exit 1
fi
same=1
while read -r name; do
  if cmp "$first/$name" "$second/$name"; then
    echo "same  $(sha256sum <"$first/$name" | cut -c1-64)  $name ($(wc -c <"$first/$name") bytes)"
  else
    same=0
  fi
done <"$work/files-a"
if [ $same = 0 ]; then
  echo "check-reproducible: the two builds differ (kept in $work)"
  exit 1
fi
echo "check-reproducible: two builds of $(git -C "$root" rev-parse --short HEAD) are identical"
rm -rf "$work"
