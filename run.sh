#!/usr/bin/env bash
# Builds the program and runs it in demo/, with DejaVu Sans Mono as its font
# unless demo/monospace.ttf is already there, then draws demo/atlas.png as a
# shader would into demo/atlas-preview.png. Also builds glyph_atlas and makes
# a printable-ASCII atlas of DejaVu Sans in demo/ (dejavu-sans.png, .json, .fnt),
# draws a line of text with it into demo/text.png and writes the WebGL page
# demo/text.html that draws the same. TR_JOBS caps the parallel jobs (default:
# every core).
set -euo pipefail
cd "$(dirname "$0")"
. tools/install-deps.sh
tr_install_deps

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target text_rendering preview glyph_atlas -j"${TR_JOBS:-$(nproc)}" >/dev/null

mkdir -p demo
[ -e demo/monospace.ttf ] || cp /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf demo/monospace.ttf

status=0
(cd demo && ../build/text_rendering) || status=$?
if [ "$status" -eq 0 ] && [ -f demo/atlas.png ]; then
    echo "wrote demo/atlas.png"
    build/preview demo/atlas.png demo/atlas-preview.png && echo "wrote demo/atlas-preview.png"
fi
build/glyph_atlas build /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -o demo/dejavu-sans || status=$?
if [ -f demo/dejavu-sans.json ]; then
    sample="Sphinx of black quartz, judge my vow"
    build/glyph_atlas render demo/dejavu-sans.json "$sample" --px 48 -o demo/text.png &&
        echo "wrote demo/text.png" || status=$?
    build/glyph_atlas page demo/dejavu-sans.json "$sample" --px 48 -o demo/text.html &&
        echo "wrote demo/text.html (open it in a browser)" || status=$?
fi
exit "$status"
