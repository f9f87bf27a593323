#!/usr/bin/env bash
# screenshot.sh <quellora-executable> <output-folder>
# Starts Quellora on a virtual display, shoots the start-up hub, creates the default document
# through the hub, paints a few strokes with the mouse and shoots the main window.
# Needs xvfb-run, xdotool and ImageMagick's import.
set -euo pipefail
exe=$(realpath "$1"); out=$(realpath -m "$2")
mkdir -p "$out"

if [[ -z "${QUELLORA_SCREENSHOT_DISPLAY:-}" ]]; then
  export QUELLORA_SCREENSHOT_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi

home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
export XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/run
export XDG_DATA_HOME=$home/data # the recovery folder, so a run never sees another's copies
mkdir -p -m700 "$XDG_RUNTIME_DIR"

"$exe" &
pid=$!
sleep 4
window=$(xdotool search --sync --name '^Quellora$' | head -1)
import -window root "$out/hub-full.png"

# Create (the hub's default button) makes the "Default" template document; then fit it.
hub=$(xdotool search --sync --name '^Create / Open$' | head -1)
xdotool windowfocus --sync "$hub" key Return
sleep 1
xdotool windowfocus --sync "$window" key ctrl+0
sleep 1

eval "$(xdotool getwindowgeometry --shell "$window")"
stroke() { # x0 y0 x1 y1 x2 y2, relative to the window
  xdotool mousemove $((X + $1)) $((Y + $2)) mousedown 1
  xdotool mousemove $((X + $3)) $((Y + $4)); sleep 0.2
  xdotool mousemove $((X + $5)) $((Y + $6)); sleep 0.2
  xdotool mouseup 1
}
stroke 300 300 450 240 620 330
stroke 320 420 480 380 700 460
xdotool mousemove $((X + 560)) $((Y + 360))
sleep 1

import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/window.png"
convert "$out/hub-full.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/hub.png"
rm -f "$out/hub-full.png"
echo "wrote $out/window.png and $out/hub.png"
