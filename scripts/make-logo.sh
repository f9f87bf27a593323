#!/usr/bin/env bash
# Regenerates src/resources/logo.png (2000x2000, 8-bit RGB, no alpha) and the Windows
# icon src/resources/quellora.ico (16..256 px, 32-bit) from scripts/logo/quellora-logo.svg.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick; only run when the logo changes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
svg="$root/scripts/logo/quellora-logo.svg"
res="$root/src/resources"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

rsvg-convert -w 2000 -h 2000 "$svg" -o "$tmp/logo-rgba.png"
convert "$tmp/logo-rgba.png" -alpha off -depth 8 -define png:color-type=2 "$res/logo.png"

# Each size is drawn from the vector source so small icons stay sharp.
frames=()
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$svg" -o "$tmp/icon-$size.png"
  convert "$tmp/icon-$size.png" -alpha set -define png:color-type=6 "$tmp/icon-$size-rgba.png"
  frames+=("$tmp/icon-$size-rgba.png")
done
convert "${frames[@]}" "$res/quellora.ico"
