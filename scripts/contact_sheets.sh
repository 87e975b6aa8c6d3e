#!/usr/bin/env bash
# Renders the contact sheets of docs/tessavane.md and docs/orrelin.md: the
# bundled example card under a range of values of each parameter, one row a
# parameter, the other parameters as in the examples of docs/fxhost_render.md. Run it again
# whenever renders change; a test compares its output with the sheets in
# docs/pictures/.
#   scripts/contact_sheets.sh [BUILD_DIR [OUT_DIR]]   (default build, docs/pictures)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
outdir=$(realpath -m "${2:-docs/pictures}")
fx="$build/bin/fxhost"
sheet="$build/bin/make_contact_sheet"
for tool in "$fx" "$sheet" "$build/bin/make_examples"; do
  [[ -x $tool ]] || { echo "contact_sheets.sh: $tool is not built" >&2; exit 1; }
done
mkdir -p "$outdir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ex="$work/examples"
"$build/bin/make_examples" "$ex" > /dev/null
# A map smaller than the card, so that Stretch, Tile and Center differ.
"$fx" render tessavane -q -i "$ex/blob.png" -o "$ex/blob_small.png" \
  --set "Displacement Amount=0" --resolution third

cells=()
n=0
# cell PLUGIN ARGS...: one render of the card into the next cell.
cell() {
  local plugin=$1
  shift
  n=$((n + 1))
  local out="$work/cell_$n.png"
  "$fx" render "$plugin" -q -i "$ex/card.png" -o "$out" "$@"
  cells+=("$out")
}
blank() { cells+=("-"); }
# hdr PLUGIN ARGS...: one float render of hdr.exr (values up to 16) into the
# next cell, an OpenEXR file that the sheet shows through sRGB at kStops.
hdr() {
  local plugin=$1
  shift
  n=$((n + 1))
  local out="$work/cell_$n.exr"
  "$fx" render "$plugin" -q -i "$ex/hdr.exr" -o "$out" "$@"
  cells+=("$out")
}
kStops=-2

# Tessavane: 8 rows of 5.
tess=(--set "Map Layer=$ex/blob.png" --set "Displacement Amount=1500")
for v in 0 500 1500 3000 6000; do cell tessavane "${tess[@]}" --set "Displacement Amount=$v"; done
for v in 0 45 90 180 270; do cell tessavane "${tess[@]}" --set "Angle=$v"; done
for v in 50%,50% 270,180 370,180 320,130 320,230; do
  cell tessavane "${tess[@]}" --set "Map Layer=$ex/waves.png" --set "Offset=$v"
done
for v in self "$ex/blob.png" "$ex/waves.png" "$ex/ramp.png" none; do
  cell tessavane "${tess[@]}" --set "Map Layer=$v"
done
for v in Stretch Tile Center; do
  cell tessavane "${tess[@]}" --set "Map Layer=$ex/blob_small.png" --set "Map Behaviour=$v"
done
blank; blank
waves=(--set "Map Layer=$ex/waves.png" --set "Displacement Amount=800")
for v in None 3x3 5x5 7x7 9x9; do cell tessavane "${waves[@]}" --set "Smooth Map Layer=$v"; done
for v in off on; do
  cell tessavane "${waves[@]}" --set "Smooth Map Layer=None" --set "Antialiasing=$v"
done
blank; blank; blank
hdr tessavane --set "Displacement Amount=0"
hdr tessavane "${tess[@]}"
hdr tessavane --set "Map Layer=self" --set "Displacement Amount=300"
hdr tessavane --set "Map Layer=self" --set "Displacement Amount=300" --depth 16
blank
"$sheet" --exposure $kStops "$outdir/tessavane_sheet.png" 5 3 "${cells[@]}"

# Orrelin: 8 rows of 5.
cells=()
orr=(--mask "M 40 300 L 200 80 L 420 280 L 600 60"
     --mask "M 80 250 C 180 40 300 40 340 180 S 470 330 580 110"
     --set Path=1 --set "Map Layer=$ex/ramp.png" --set "Displacement Amount=30"
     --set "Map Time Scale=20" --set "Layer Tiling=Mirrored Tile")
for v in 0 10 30 60 100; do cell orrelin "${orr[@]}" --set "Displacement Amount=$v"; done
for v in 0 10 20 50 100; do cell orrelin "${orr[@]}" --set "Map Time Scale=$v"; done
for v in self "$ex/ramp.png" "$ex/blob.png" "$ex/waves.png" none; do
  cell orrelin "${orr[@]}" --set "Map Layer=$v"
done
for v in Stretch Tile Center; do
  cell orrelin "${orr[@]}" --set "Map Layer=$ex/blob_small.png" --set "Map Behaviour=$v"
done
blank; blank
for v in None Tile "Mirrored Tile"; do
  cell orrelin "${orr[@]}" --set "Displacement Amount=60" --set "Layer Tiling=$v"
done
blank; blank
for v in "Continue path" Normalized Loop "Ping pong"; do
  cell orrelin "${orr[@]}" --set "Displacement Amount=150" --set "Path Behaviour=$v"
done
blank
for v in none 1 2; do cell orrelin "${orr[@]}" --set "Path=$v"; done
blank; blank
hdr orrelin "${orr[@]}" --set "Displacement Amount=0"
hdr orrelin "${orr[@]}"
hdr orrelin "${orr[@]}" --set "Map Layer=self"
hdr orrelin "${orr[@]}" --set "Map Layer=self" --depth 16
blank
"$sheet" --exposure $kStops "$outdir/orrelin_sheet.png" 5 3 "${cells[@]}"
echo "contact sheets written to $outdir"
