#!/usr/bin/env bash
# Many stills: one `fxhost render` per still from a shell loop against one
# run over the folder (-i in/ -o out/), at a few --threads counts, with the
# peak memory of the run (GNU time). The stills are the 640x360 test card
# displaced by Tessavane by a different amount each. Prints a Markdown table.
#
#   bench/stills_bench.sh [BUILD_DIR] [STILLS]
set -euo pipefail

build=${1:-build}
count=${2:-200}
fx="$(cd "$build" && pwd)/bin/fxhost"
examples="$(cd "$build" && pwd)/bin/make_examples"
for program in "$fx" "$examples"; do
  if [[ ! -x $program ]]; then
    echo "stills_bench: $program is not built" >&2
    exit 1
  fi
done
gnutime=/usr/bin/time
[[ -x $gnutime ]] || gnutime=""

work=$(mktemp -d "${TMPDIR:-/tmp}/fxhost_stillsbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "making $count stills in $work ..." >&2
"$examples" ex >/dev/null
cat >make.json <<EOF
{"plugin": "tessavane", "frames": "1-$count",
 "params": {"Map Layer": "ex/blob.png", "Displacement Amount": [[1, 0], [$count, 1500]]}}
EOF
mkdir in
"$fx" render --job make.json -i ex/card.png -o 'in/s_%04d.png' -q

effect=(tessavane --set "Map Layer=ex/waves.png" --set "Displacement Amount=800")
now() { date +%s.%N; }
seconds() { echo "$2 - $1" | bc -l; }

echo "| run | stills | wall s | stills/s | peak RSS MB |"
echo "|---|---|---|---|---|"
rm -rf out && mkdir out
t0=$(now)
for f in in/*.png; do
  "$fx" render "${effect[@]}" -i "$f" -o "out/${f#in/}" -q
done
t1=$(now)
wall=$(seconds "$t0" "$t1")
printf '| shell loop, one render per still | %d | %.2f | %.1f | |\n' "$count" "$wall" \
  "$(echo "$count / $wall" | bc -l)"

for threads in 1 4 0; do
  rm -rf out
  t0=$(now)
  if [[ -n $gnutime ]]; then
    rss=$("$gnutime" -f '%M' "$fx" render "${effect[@]}" -i in/ -o out/ -q --threads "$threads" \
      2>&1 >/dev/null | tail -1)
    rss=$(echo "$rss / 1024" | bc)
  else
    "$fx" render "${effect[@]}" -i in/ -o out/ -q --threads "$threads"
    rss=""
  fi
  t1=$(now)
  wall=$(seconds "$t0" "$t1")
  printf '| one run, --threads %s | %d | %.2f | %.1f | %s |\n' "$threads" "$count" "$wall" \
    "$(echo "$count / $wall" | bc -l)" "$rss"
done
