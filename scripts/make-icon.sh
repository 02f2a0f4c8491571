#!/usr/bin/env bash
# Draws the launcher's icon and writes the resource script that puts it into
# the executable: one icon group (number 1, English (United States)) of seven
# 32-bit PNG images, 16 to 256 pixels, numbered 2 to 8.
#
# The picture: a rounded square in a coral gradient with a white ring at its
# centre. Change the values below and run this script again; commit what it
# writes (launcher/resources/icon/).
set -euo pipefail
cd "$(dirname "$0")/.."
out=launcher/resources/icon
mkdir -p "$out"

light='#FFA07A'     # top left of the gradient
deep='#F04E5C'      # bottom right
big=1024            # drawn once at this size, then scaled down for each image
margin=40           # transparent border around the square
corner=220          # corner radius of the square
ring_radius=250     # to the middle of the ring's stroke
ring_width=96

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
c=$((big / 2))
convert -size ${big}x${big} -define gradient:direction=SouthEast "gradient:${light}-${deep}" -alpha set \
  \( -size ${big}x${big} xc:none -fill white \
     -draw "roundrectangle $margin,$margin $((big - 1 - margin)),$((big - 1 - margin)) $corner,$corner" \) \
  -compose DstIn -composite \
  -compose Over -fill none -stroke white -strokewidth $ring_width \
  -draw "circle $c,$c $c,$((c - ring_radius))" \
  "$tmp/master.png"

sizes=(16 24 32 48 64 128 256)
{
  echo "// Written by scripts/make-icon.sh; change the script and run it again instead of editing."
  echo "// Icon group 1 with images 2 to 8; LANGUAGE 9, 1 is English (United States), 1033."
  echo "LANGUAGE 9, 1"
  echo
} >"$tmp/icon.rc"
id=2
entries=()
for s in "${sizes[@]}"; do
  png="$out/icon-$s.png"
  # -strip and no date chunks: the same script always writes the same bytes.
  convert "$tmp/master.png" -filter Lanczos -resize ${s}x${s} -strip \
    -define png:exclude-chunks=date,time "PNG32:$png"
  bytes=$(stat -c %s "$png")
  echo "$id 3 \"icon/icon-$s.png\"" >>"$tmp/icon.rc"
  # GRPICONDIRENTRY: width and height in one word (0 means 256), colour count
  # and reserved, planes, bits per pixel, size in bytes (a DWORD), image number.
  dim=$((s == 256 ? 0 : s))
  entries+=("  $((dim | dim << 8)), 0, 1, 32, ${bytes}L, $id")
  id=$((id + 1))
done
{
  echo
  echo "// GRPICONDIR: reserved, type 1 (icon), image count; then one entry per image."
  echo "1 14"
  echo "BEGIN"
  echo "  0, 1, ${#sizes[@]},"
  last=$((${#entries[@]} - 1))
  for i in "${!entries[@]}"; do
    if [ "$i" -lt "$last" ]; then echo "${entries[$i]},"; else echo "${entries[$i]}"; fi
  done
  echo "END"
} >>"$tmp/icon.rc"
mv "$tmp/icon.rc" "$out/icon.rc"
echo "wrote $out/icon.rc and ${#sizes[@]} images"
