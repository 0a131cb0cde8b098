#!/usr/bin/env bash
# Draws Norvu's icon (a note page with a spark) at 512 px and scales it down.
# Needs ImageMagick's own convert (Debian package imagemagick).
set -euo pipefail
cd "$(dirname "$0")"
IM=/usr/bin/convert
$IM -size 512x512 xc:none \
  -fill '#2f5fd0' -draw 'roundrectangle 24,24 488,488 96,96' \
  -fill '#ffffff' -draw 'roundrectangle 132,96 380,416 28,28' \
  -fill '#2f5fd0' -draw 'roundrectangle 172,176 340,196 10,10' \
  -draw 'roundrectangle 172,236 340,256 10,10' \
  -draw 'roundrectangle 172,296 280,316 10,10' \
  -fill '#f3a384' -draw 'polygon 372,300 390,354 444,372 390,390 372,444 354,390 300,372 354,354' \
  master.png
$IM master.png -resize 32x32 -depth 8 -strip PNG32:32x32.png
$IM master.png -resize 128x128 -depth 8 -strip PNG32:128x128.png
$IM master.png -resize 256x256 -depth 8 -strip PNG32:128x128@2x.png
$IM master.png -define icon:auto-resize=256,128,64,48,32,16 icon.ico
rm master.png
