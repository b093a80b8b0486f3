#!/usr/bin/env bash
# The main job: installs what the build needs, builds the driver and the
# zemtiff host, makes the sample document and shows what the host reads in it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
ZEM_WINDOWS=0 bash scripts/deps.sh
build="build/run"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEM_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target zemtiff make_sample

sample="$build/sample.tif"
"$build/make_sample" "$sample"
zemtiff="$build/zemtiff"

show() {  # prints the command, then runs it
  echo
  echo "\$ zemtiff $*"
  "$zemtiff" "$@"
}

show pages "$sample" --list
show info "$sample"
show check "$sample"
show layout "$sample"
for page in 1 2 3; do
  show tags "$sample" "$page"
done
for page in 1 2 3; do
  show strips "$sample" "$page"
done
show dump "$sample" 2 "$build/page2.bin"
echo
echo "\$ zemtiff dump $sample 3 > page3.bin; od -A d -t x1 -N 48 page3.bin"
"$zemtiff" dump "$sample" 3 > "$build/page3.bin"
od -A d -t x1 -N 48 "$build/page3.bin"
show formats
