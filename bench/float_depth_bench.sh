#!/usr/bin/env bash
# A 1080p OpenEXR sequence rendered in float (--depth 32) against 16 bits
# (--depth 16): wall time (median of REPEATS) and peak memory, Tessavane with
# a map, EXR in and out. Prints a Markdown table. Needs ffmpeg to make the
# first picture and GNU time for the memory (skipped without it).
#
#   bench/float_depth_bench.sh [BUILD_DIR] [REPEATS] [FRAMES]
set -euo pipefail

build=${1:-build}
repeats=${2:-3}
frames=${3:-24}
fx="$(cd "$build" && pwd)/bin/fxhost"
[[ -x $fx ]] || { echo "float_depth_bench: $fx is not built" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "float_depth_bench: needs ffmpeg; skipped" >&2; exit 0; }
gnutime=/usr/bin/time
[[ -x $gnutime ]] || gnutime=""

work=$(mktemp -d "${TMPDIR:-/tmp}/fxhost_floatbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=24 -frames:v "$frames" \
  -start_number 1 -pix_fmt rgb48be in_%04d.png
ffmpeg -nostdin -v error -y -f lavfi -i gradients=size=1920x1080 -frames:v 1 map.png
# The sequence as OpenEXR halves, written by fxhost itself.
"$fx" render tessavane -q -i in_%04d.png -o in_%04d.exr --frames "1-$frames" \
  --set "Displacement Amount=0"
mkdir -p out

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
args=(tessavane -q -i in_%04d.exr -o out/o_%04d.exr --frames "1-$frames"
      --set "Map Layer=map.png" --set "Displacement Amount=400")

echo "| --depth | wall (s) | frames/s | peak memory (MB) |"
echo "|---|---|---|---|"
# No --depth renders the halves in float and writes halves; --depth 32 writes
# 32-bit floats.
for depth in 16 none 32; do
  more=()
  [[ $depth == none ]] || more=(--depth "$depth")
  walls=()
  for ((r = 0; r < repeats; r++)); do
    t0=$(now)
    "$fx" render "${args[@]}" "${more[@]}"
    t1=$(now)
    walls+=("$(echo "$t1 - $t0" | bc -l)")
  done
  wall=$(median "${walls[@]}")
  mem="-"
  if [[ -n $gnutime ]]; then
    kb=$("$gnutime" -f '%M' "$fx" render "${args[@]}" "${more[@]}" 2>&1 >/dev/null | tail -1)
    mem=$((kb / 1024))
  fi
  printf '| %s | %.2f | %.1f | %s |\n' "$depth" "$wall" "$(echo "$frames / $wall" | bc -l)" "$mem"
done
