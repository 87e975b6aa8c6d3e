#!/usr/bin/env bash
# Takes docs/images/gegl_gimp_tessavane.png: GIMP 2.10 under Xvfb with Tools
# -> GEGL Operation open on Tessavane, over the example card, its controls
# made from the effect's registration. GIMP runs with a configuration folder
# of its own, so that its windows open where a first start puts them; the
# clicks below are at those places (a 1400x900 screen, GIMP 2.10's default
# theme), and the operation is picked by its row in the tool's list, as GIMP
# 2.10 with Debian 12's GEGL lists them. Look at the picture after taking it.
# With APPLIED.png, OK then applies Tessavane at its defaults and GIMP
# exports the image there, for comparing with `fxhost render tessavane`.
#
#   scripts/gimp_gegl_screenshot.sh [BUILD_DIR] [OUT.png] [APPLIED.png]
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

# A display number no other server holds, as Xvfb chooses it.
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3> "$tmp/display" > /dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$tmp/display")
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
click 628 266 0          # GEGL Operation...
# Its dialog, however long a loaded machine takes to draw it.
timeout 120 xdotool search --sync --name "GEGL Operation" > /dev/null
sleep 2
click 627 224            # the list of operations
click 559 631 8          # Tessavane (fxhost:tessavane); its preview renders
xdotool mousemove 1300 880
# The dialog and the image under it.
mkdir -p "$(dirname "$out")"
import -window root -crop 1080x720+190+95 +repage "$out"
echo "$out"

[ -n "${3:-}" ] || exit 0
applied=$(realpath -m "$3")
rm -f "$applied"
click 763 633 5 # OK
# Keys go to the window given the focus: there is no window manager.
xdotool windowfocus "$(xdotool search --name "card" | head -1)"
sleep 1
xdotool key ctrl+shift+e
xdotool windowfocus "$(xdotool search --sync --name "Export Image" | head -1)"
sleep 2
click 816 279 1 # the file's name
xdotool key ctrl+a
xdotool type --delay 20 "$applied"
xdotool key Return
xdotool windowfocus "$(xdotool search --sync --name "Export Image as PNG" | head -1)"
sleep 2
xdotool key Return
# Written once its size holds for a second.
size=-1
for _ in $(seq 60); do
  now=$(stat -c %s "$applied" 2> /dev/null || echo -1)
  [ "$now" -gt 0 ] && [ "$now" = "$size" ] && break
  size=$now
  sleep 1
done
[ -s "$applied" ] || { echo "$0: GIMP exported nothing" >&2; exit 1; }
echo "$applied"
