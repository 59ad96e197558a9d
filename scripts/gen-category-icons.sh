#!/usr/bin/env bash
# Redraws the category icons and their selection ring in resources/images/
# from the icon font of Debian's fonts-fork-awesome (installed by
# scripts/setup.sh). The pictures are committed, so the build does not need
# the font; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")/.."
font=/usr/share/fonts/truetype/fork-awesome/forkawesome-webfont.ttf
list=/usr/share/fonts-fork-awesome/icons.yml
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++20 -O1 -fPIC -Wall -Wextra scripts/gen-category-icons.cpp -o "$tmp/gen-category-icons" $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$tmp/gen-category-icons" "$font" "$list" resources/images
echo "wrote $(ls resources/images/tl2_category_icon_*.png | wc -l) category icons into resources/images/"
