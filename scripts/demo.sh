#!/usr/bin/env bash
# Builds everything, writes the example pictures into build/examples and
# renders both effects on them into out/.
#   BUILD_DIR  build folder (default: build)
#   JOBS       parallel build jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh
build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$jobs"

fx="$build/bin/fxhost"
ex="$build/examples"
"$build/bin/make_examples" "$ex"
mkdir -p out

echo "== Tessavane: the card displaced by the gradient of a radial blob"
"$fx" render tessavane -i "$ex/card.png" -o out/tessavane_blob.png \
  --set "Map Layer=$ex/blob.png" --set "Displacement Amount=1500"

echo "== Tessavane: the same with a wavy map, turned by 90 degrees"
"$fx" render tessavane -i "$ex/card.png" -o out/tessavane_waves.png \
  --set "Map Layer=$ex/waves.png" --set "Displacement Amount=800" --set "Angle=90" \
  --set "Smooth Map Layer=5x5" --set "Antialiasing=on"

echo "== Orrelin: the card moved along a three-segment mask, held back where the ramp is dark"
"$fx" render orrelin -i "$ex/card.png" -o out/orrelin_path.png \
  --mask "M 40 300 L 200 80 L 420 280 L 600 60" --set Path=1 \
  --set "Map Layer=$ex/ramp.png" --set "Displacement Amount=30" --set "Map Time Scale=20" \
  --set "Layer Tiling=Mirrored Tile"

echo "== Orrelin: 12 frames, Displacement Amount keyframed from 0 to 100 (examples/flow.json)"
"$fx" render --job examples/flow.json -i "$ex/card.png" -o 'out/flow_%04d.png'

echo "== Done: pictures in out/"
ls out
