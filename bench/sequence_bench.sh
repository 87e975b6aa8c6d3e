#!/usr/bin/env bash
# Sequences and stills end to end, as a user runs them: fxhost's wall time
# against the sum of its frames' render times (also with one instance on
# every core, and Orrelin's on one thread), against the ffmpeg filter graph
# a user would write for a similar displacement, 4K stills per format, and
# the peak memory of a 4K 16-bit sequence. Prints a Markdown
# table. Needs ffmpeg (to make the inputs and for the comparison) and GNU
# time (for the peak memory); skips what it cannot run.
#
#   bench/sequence_bench.sh [BUILD_DIR] [REPEATS]
set -euo pipefail

build=${1:-build}
repeats=${2:-3}
fx="$(cd "$build" && pwd)/bin/fxhost"
if [[ ! -x "$fx" ]]; then
  echo "sequence_bench: $fx is not built" >&2
  exit 1
fi
if ! command -v ffmpeg >/dev/null; then
  echo "sequence_bench: ffmpeg is not installed; nothing to compare with, skipped" >&2
  exit 0
fi
gnutime=/usr/bin/time
[[ -x $gnutime ]] || gnutime=""

work=$(mktemp -d "${TMPDIR:-/tmp}/fxhost_seqbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

ff() { ffmpeg -nostdin -v error -y "$@"; }
echo "making the inputs in $work ..." >&2
ff -f lavfi -i testsrc2=size=1920x1080:rate=24 -frames:v 24 -start_number 1 in_%04d.png
ff -f lavfi -i gradients=size=1920x1080 -frames:v 1 map.png
ff -f lavfi -i testsrc2=size=3840x2160 -frames:v 1 still4k.png
ff -f lavfi -i gradients=size=3840x2160 -frames:v 1 map4k.png
ff -f lavfi -i testsrc2=size=3840x2160:rate=24 -frames:v 24 -start_number 1 -pix_fmt rgba64be deep_%04d.png
mkdir -p out

now() { date +%s.%N; }
# The median of the arguments.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# Runs fxhost REPEATS times with --stats; sets wall (s), pipeline (ms), render (ms), read (ms)
# to the run with the median wall time.
run_fx() {
  local walls=() lines=()
  for ((r = 0; r < repeats; r++)); do
    local t0 t1 total
    t0=$(now)
    total=$("$fx" render "$@" -q --stats 2>&1 | grep '^total:')
    t1=$(now)
    walls+=("$(echo "$t1 - $t0" | bc -l)")
    lines+=("$total")
  done
  wall=$(median "${walls[@]}")
  local i
  for i in "${!walls[@]}"; do
    if [[ ${walls[$i]} == "$wall" ]]; then
      pipeline=$(sed -E 's/.* frames in ([0-9.]+) ms.*/\1/' <<<"${lines[$i]}")
      render=$(sed -E 's/.* render ([0-9.]+) ms.*/\1/' <<<"${lines[$i]}")
      read=$(sed -E 's/.* read ([0-9.]+) ms.*/\1/' <<<"${lines[$i]}")
      write=$(sed -E 's/.* write ([0-9.]+) ms.*/\1/' <<<"${lines[$i]}")
      break
    fi
  done
}

tess=(tessavane --set "Map Layer=map.png" --set "Displacement Amount=40")
orre=(orrelin --mask "M 100 500 C 600 100 1300 900 1800 500" --set Path=1 --set "Map Layer=map.png")

echo "| run | wall s | frames' render s | wall / render | pipeline / render | write s (sum) |"
echo "|---|---|---|---|---|---|"
row() {
  printf '| %s | %.2f | %.2f | %.2f | %.2f | %.2f |\n' "$1" "$wall" "$(echo "$render / 1000" | bc -l)" \
    "$(echo "$wall * 1000 / $render" | bc -l)" "$(echo "$pipeline / $render" | bc -l)" \
    "$(echo "$write / 1000" | bc -l)"
}
# Each effect with the default renderers, then with one instance on every
# core (as before several were rendered at once): with several renderers a
# frame's render time is its instance's, on a share of the cores, so the
# one-instance sum is the one to hold the wall time against.
run_fx "${tess[@]}" -i in_%04d.png -o out/t_%04d.png --frames 1-24
tesswall=$wall
row "Tessavane, 24 x 1080p PNG"
run_fx "${tess[@]}" -i in_%04d.png -o out/t_%04d.png --frames 1-24 --renderers 1
tessone=$render
row "Tessavane, one instance"
run_fx "${orre[@]}" -i in_%04d.png -o out/o_%04d.png --frames 1-24
orrewall=$wall orrepipe=$pipeline
row "Orrelin, 24 x 1080p PNG"
run_fx "${orre[@]}" -i in_%04d.png -o out/o_%04d.png --frames 1-24 --renderers 1
orreone=$render
row "Orrelin, one instance"
run_fx "${orre[@]}" -i in_%04d.png -o out/o_%04d.png --frames 1-24 --threads 1
orreserial=$render
row "Orrelin, one thread"

# The user's graph: the map's horizontal and vertical gradients (Sobel,
# centred on 128) as displace's maps, PNG in and out.
graph="[1:v]format=gray,split[a][b];\
[a]convolution=0m='-1 0 1 -2 0 2 -1 0 1':0rdiv=1:0bias=128,format=rgb24[gx];\
[b]convolution=0m='-1 -2 -1 0 0 0 1 2 1':0rdiv=1:0bias=128,format=rgb24[gy];\
[0:v][gx][gy]displace=edge=mirror"
walls=()
for ((r = 0; r < repeats; r++)); do
  t0=$(now)
  ff -start_number 1 -i in_%04d.png -loop 1 -i map.png -filter_complex "$graph" -frames:v 24 \
    -start_number 1 out/ff_%04d.png
  t1=$(now)
  walls+=("$(echo "$t1 - $t0" | bc -l)")
done
ffwall=$(median "${walls[@]}")
printf '| ffmpeg graph (convolution x2 + displace), 24 x 1080p PNG | %.2f | | | | |\n' "$ffwall"
printf '\nTessavane / ffmpeg wall time: %.2f\n' "$(echo "$tesswall / $ffwall" | bc -l)"
printf 'Wall / one-instance renders: Tessavane %.2f, Orrelin %.2f\n' \
  "$(echo "$tesswall * 1000 / $tessone" | bc -l)" "$(echo "$orrewall * 1000 / $orreone" | bc -l)"
printf 'Orrelin, 24 one-thread renders (%.2f s) / all cores: pipeline %.2fx, wall %.2fx\n\n' \
  "$(echo "$orreserial / 1000" | bc -l)" "$(echo "$orreserial / $orrepipe" | bc -l)" \
  "$(echo "$orreserial / ($orrewall * 1000)" | bc -l)"

echo "| 4K still, Tessavane | wall s | read s | render s | write s | wall / (2 x render + read) |"
echo "|---|---|---|---|---|---|"
for ext in exr tif png; do
  run_fx tessavane --set "Map Layer=map4k.png" --set "Displacement Amount=40" -i still4k.png \
    -o "out/still.$ext"
  printf '| %s | %.2f | %.2f | %.2f | %.2f | %.2f |\n' "$ext" "$wall" "$(echo "$read / 1000" | bc -l)" \
    "$(echo "$render / 1000" | bc -l)" "$(echo "$write / 1000" | bc -l)" \
    "$(echo "$wall * 1000 / (2 * $render + $read)" | bc -l)"
done

if [[ -n $gnutime ]]; then
  echo
  for writers in 1 6; do
    rss=$($gnutime -f '%M' "$fx" render tessavane --set "Map Layer=map4k.png" -i deep_%04d.png \
      -o out/deep_%04d.png --frames 1-24 --depth 16 --writers $writers -q 2>&1 >/dev/null | tail -1)
    printf 'Peak resident memory, 24 x 4K 16-bit PNG, --writers %d: %.0f MB\n' "$writers" \
      "$(echo "$rss / 1024" | bc -l)"
  done
fi
