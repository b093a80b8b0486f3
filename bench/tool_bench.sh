#!/usr/bin/env bash
# The zemtiff tool's jobs side by side with their peers (libtiff's tiffsplit,
# tiffcp, tiffset and tiffinfo; tifffile), on documents this script makes,
# pinned to one core. Each round runs every job and its peer back to back
# under hyperfine, the order of the two swapped every other round; the
# summary gives the median of the rounds' medians, the ratio zemtiff / peer,
# and for split and compact the bytes each side wrote (wchar of
# /proc/PID/io) over the bytes of its outputs. Where a zemtiff command
# promises that what it wrote is on the disk when it ends (compact, extract,
# split, set), its peer flushes its output too (sync FILE, or sync -f for
# split's folder), so that both sides do the same job.
#
#   bash bench/tool_bench.sh [--full] [--rounds N] [--runs N] [--dir DIR] [--zemtiff PATH] [--core N]
#
# --full uses the 1 GB documents (2,000 pages of 512 KiB); the default is
# 2,000 pages of 64 KiB (128 MB). DIR (default $TMPDIR or /tmp) must have
# room for about three times the large document.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
full=0 rounds=3 runs=3 core=0
dir="${TMPDIR:-/tmp}/zemtiff_tool_bench"
zemtiff="$here/../build/bench/zemtiff"
while [ $# -gt 0 ]; do
  case "$1" in
    --full) full=1 ;;
    --rounds) rounds="$2"; shift ;;
    --runs) runs="$2"; shift ;;
    --dir) dir="$2"; shift ;;
    --zemtiff) zemtiff="$2"; shift ;;
    --core) core="$2"; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
for tool in hyperfine tiffsplit tiffcp tiffset tiffinfo taskset; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: bash scripts/deps.sh installs it" >&2; exit 1; }
done
[ -x "$zemtiff" ] || { echo "no zemtiff at $zemtiff: build build/bench (Release) first" >&2; exit 1; }
zemtiff="$(cd "$(dirname "$zemtiff")" && pwd)/$(basename "$zemtiff")"
python=/usr/bin/python3  # Debian's, which has python3-tifffile
"$python" -c "import tifffile" || { echo "python3-tifffile is missing" >&2; exit 1; }

mkdir -p "$dir/docs" "$dir/results"
cd "$dir"
big_strip=$((64 * 1024))
[ "$full" = 1 ] && big_strip=$((512 * 1024))
make_doc() {  # NAME PAGES STRIP_BYTES
  [ -f "docs/$1" ] || "$python" "$here/make_documents.py" "docs/$1" "$2" "$3"
}
make_doc one.tif 1 64
make_doc small2500.tif 2500 64
make_doc small5000.tif 5000 64
make_doc small10k.tif 10000 64
make_doc pages500.tif 500 64
make_doc pages25k.tif 25000 64
make_doc pages50k.tif 50000 64
make_doc pages100k.tif 100000 64
make_doc big500.tif 500 "$big_strip"
make_doc big1000.tif 1000 "$big_strip"
make_doc big2000.tif 2000 "$big_strip"

tifffile_pages="$python -c 'import sys, tifffile; print(len(tifffile.TiffFile(sys.argv[1]).pages))'"

# name | prepare | zemtiff command | peer command | outputs (a glob, for the bytes written)
jobs=(
  "split_10k|rm -rf out; mkdir out|$zemtiff split docs/small10k.tif out/p|tiffsplit docs/small10k.tif out/p && sync -f out|out/*"
  "split_big|rm -rf out; mkdir out|$zemtiff split docs/big2000.tif out/p|tiffsplit docs/big2000.tif out/p && sync -f out|out/*"
  "extract_big|rm -f out.tif|$zemtiff extract docs/big2000.tif 1000 out.tif|tiffcp docs/big2000.tif,999 out.tif && sync out.tif|"
  "compact_big|cp docs/big2000.tif work.tif; rm -f out.tif; sync work.tif|$zemtiff compact work.tif|tiffcp work.tif out.tif && sync out.tif|"
  "set_1000_of_100k|cp docs/pages100k.tif work.tif; sync work.tif|$zemtiff set work.tif 1000 ImageDescription benchmark|tiffset -d 999 -s 270 benchmark work.tif && sync work.tif|"
  "info_100k||$zemtiff info docs/pages100k.tif|tiffinfo docs/pages100k.tif|"
  "pages_100k||$zemtiff pages docs/pages100k.tif|$tifffile_pages docs/pages100k.tif|"
  "scale_split_2500|rm -rf out; mkdir out|$zemtiff split docs/small2500.tif out/p|tiffsplit docs/small2500.tif out/p && sync -f out|"
  "scale_split_5000|rm -rf out; mkdir out|$zemtiff split docs/small5000.tif out/p|tiffsplit docs/small5000.tif out/p && sync -f out|"
  "scale_pages_25k||$zemtiff pages docs/pages25k.tif|$tifffile_pages docs/pages25k.tif|"
  "scale_pages_50k||$zemtiff pages docs/pages50k.tif|$tifffile_pages docs/pages50k.tif|"
  "scale_compact_500|cp docs/big500.tif work.tif; rm -f out.tif; sync work.tif|$zemtiff compact work.tif|tiffcp work.tif out.tif && sync out.tif|"
  "scale_compact_1000|cp docs/big1000.tif work.tif; rm -f out.tif; sync work.tif|$zemtiff compact work.tif|tiffcp work.tif out.tif && sync out.tif|"
  "pages_one_page||$zemtiff pages docs/one.tif|tiffinfo docs/one.tif|"
  "set_one_page|cp docs/one.tif work.tif; sync work.tif|$zemtiff set work.tif 1 ImageDescription benchmark|tiffset -s 270 benchmark work.tif && sync work.tif|"
  "set_10_of_500|cp docs/pages500.tif work.tif; sync work.tif|$zemtiff set work.tif 10 ImageDescription benchmark|tiffset -d 9 -s 270 benchmark work.tif && sync work.tif|"
  "set_10_of_50k|cp docs/pages50k.tif work.tif; sync work.tif|$zemtiff set work.tif 10 ImageDescription benchmark|tiffset -d 9 -s 270 benchmark work.tif && sync work.tif|"
)

for ((round = 1; round <= rounds; round++)); do
  for job in "${jobs[@]}"; do
    IFS='|' read -r name prepare ours peer outputs <<<"$job"
    names=(-n zemtiff -n peer) commands=("$ours" "$peer")
    if ((round % 2 == 0)); then names=(-n peer -n zemtiff) commands=("$peer" "$ours"); fi
    prep=()
    [ -n "$prepare" ] && prep=(--prepare "$prepare")
    # hyperfine and everything it starts run on the one core.
    taskset -c "$core" hyperfine --style none --warmup 1 --runs "$runs" "${prep[@]}" \
      --export-json "results/$name.$round.json" "${names[@]}" "${commands[@]}" >/dev/null
    echo "round $round: $name" >&2
  done
done

# Bytes written: each command once more, in a shell that reports the
# counts of what it ran (a child's counts join its parent's when it ends).
written() {  # PREPARE COMMAND OUTPUTS -> "wchar output_bytes"
  eval "$1"
  local io
  io=$(sh -c "$2 >/dev/null; cat /proc/\$\$/io")
  local w
  w=$(awk '/^wchar/ {print $2}' <<<"$io")
  local o
  o=$(eval "du -cb $3" | tail -1 | cut -f1)
  echo "$w $o"
}
: >results/written.txt
for job in "${jobs[@]}"; do
  IFS='|' read -r name prepare ours peer outputs <<<"$job"
  case "$name" in
    split_10k | split_big) echo "$name zemtiff $(written "$prepare" "$ours" "out/*")" >>results/written.txt
                           echo "$name peer $(written "$prepare" "$peer" "out/*")" >>results/written.txt ;;
    compact_big) echo "$name zemtiff $(written "$prepare" "$ours" "work.tif")" >>results/written.txt
                 echo "$name peer $(written "$prepare" "$peer" "out.tif")" >>results/written.txt ;;
  esac
done

"$python" - "$dir/results" "$rounds" <<'PY'
import json, os, statistics, sys
folder, rounds = sys.argv[1], int(sys.argv[2])
names = sorted({f.split(".")[0] for f in os.listdir(folder) if f.endswith(".json")}, key=lambda n: (n.startswith("scale") or n.startswith("set_10"), n))
print(f"{'job':24} {'zemtiff':>12} {'peer':>12} {'ratio':>7}")
for name in names:
    ours, peer = [], []
    for r in range(1, rounds + 1):
        path = os.path.join(folder, f"{name}.{r}.json")
        if not os.path.exists(path):
            continue
        for result in json.load(open(path))["results"]:
            (ours if result["command"] == "zemtiff" else peer).append(result["median"])
    o, p = statistics.median(ours), statistics.median(peer)
    print(f"{name:24} {o * 1000:10.2f}ms {p * 1000:10.2f}ms {o / p:7.2f}")
print()
print(f"{'bytes written':24} {'side':8} {'written':>14} {'outputs':>14} {'ratio':>6}")
for line in open(os.path.join(folder, "written.txt")):
    name, side, w, o = line.split()
    print(f"{name:24} {side:8} {int(w):14d} {int(o):14d} {int(w) / max(int(o), 1):6.2f}")
PY
