#!/usr/bin/env bash
# Draws the twelve tray pictures: one glyph per routing mode, in a dark shade for light taskbars and a light
# shade for dark ones, and an "on" variant with a green dot. Needs ImageMagick; run from anywhere.
set -euo pipefail
cd "$(dirname "$0")"

size=64
dot_x=49 dot_y=49

glyph() {  # mode colour -> the draw arguments in `args`
  local mode=$1 c=$2
  case $mode in
    smart)  # a target: the core picks the node
      args=(-fill none -stroke "$c" -strokewidth 6 -draw "circle 30,30 30,7" \
           -fill "$c" -stroke none -draw "circle 30,30 30,20") ;;
    global)  # a globe: everything goes through the tunnel
      args=(-fill none -stroke "$c" -strokewidth 5 -draw "circle 30,30 30,6" \
           -draw "ellipse 30,30 10,24 0,360" -draw "line 7,30 53,30" \
           -strokewidth 4 -draw "line 11,18 49,18" -draw "line 11,42 49,42") ;;
    split)  # a fork: some traffic goes direct
      args=(-fill none -stroke "$c" -strokewidth 6 -draw "line 30,56 30,32" \
           -draw "line 30,33 12,13" -draw "line 30,33 48,13" \
           -fill "$c" -stroke none -draw "circle 12,13 12,6" -draw "circle 48,13 48,6" -draw "circle 30,56 30,50") ;;
  esac
}

draw() {  # mode colour on output
  local mode=$1 colour=$2 on=$3 out=$4
  glyph "$mode" "$colour"
  convert -size ${size}x${size} xc:none "${args[@]}" PNG32:"$out.tmp.png"
  if [ "$on" = on ]; then
    # Clear a ring around the dot so it reads against the glyph on any taskbar colour.
    convert "$out.tmp.png" \( -size ${size}x${size} xc:none -fill black -draw "circle $dot_x,$dot_y $dot_x,$((dot_y - 15))" \) \
      -compose DstOut -composite \
      -fill "#22c55e" -stroke none -draw "circle $dot_x,$dot_y $dot_x,$((dot_y - 11))" PNG32:"$out"
    rm "$out.tmp.png"
  else
    mv "$out.tmp.png" "$out"
  fi
}

for mode in smart global split; do
  draw $mode "#262626" off "mode.$mode.off.png"
  draw $mode "#f5f5f5" off "mode.$mode.off.win.dark.png"
  draw $mode "#262626" on "mode.$mode.on.win.dot.png"
  draw $mode "#f5f5f5" on "mode.$mode.on.win.dark.dot.png"
done
