#!/usr/bin/env bash
# Takes docs/images/gegl_gimp_tessavane.png: GIMP 2.10 under Xvfb with Tools
# -> GEGL Operation open on Tessavane, over the example card, its controls
# made from the effect's registration. GIMP runs with a configuration folder
# of its own, so that its windows open where a first start puts them; the
# clicks below are at those places (a 1400x900 screen, GIMP 2.10's default
# theme), and the operation is picked by its row in the tool's list, as GIMP
# 2.10 with Debian 12's GEGL lists them. Look at the picture after taking it.
#
#   scripts/gimp_gegl_screenshot.sh [BUILD_DIR] [OUT.png]
set -euo pipefail
build=$(realpath "${1:-build}")
out=$(realpath -m "${2:-docs/images/gegl_gimp_tessavane.png}")
for tool in Xvfb xdotool import gimp-2.10; do
  command -v "$tool" > /dev/null || { echo "$0: $tool is not installed" >&2; exit 1; }
done

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp > /dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
"$build/bin/make_examples" "$tmp/ex" > /dev/null
GEGL_PATH="$build/gegl_operations:$(pkg-config --variable=pluginsdir gegl-0.4)" \
  GIMP2_DIRECTORY="$tmp/gimp" \
  gimp-2.10 --no-splash --no-data --no-fonts "$tmp/ex/card.png" > "$tmp/gimp.log" 2>&1 &
pids+=($!)

# The image window, then a moment for GIMP to settle.
xdotool search --sync --name "card" > /dev/null
sleep 5
click() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-2}"; }
click 560 112            # Tools
click 628 266            # GEGL Operation...
click 627 224            # the list of operations
click 559 631 8          # Tessavane (fxhost:tessavane); its preview renders
xdotool mousemove 1300 880
# The dialog and the image under it.
mkdir -p "$(dirname "$out")"
import -window root -crop 1080x720+190+95 +repage "$out"
echo "$out"
