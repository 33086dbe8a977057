#!/bin/sh
# record-tool-files.sh GLYPH_ATLAS FONT OUT - the files glyph_atlas makes for a
# few fixed runs, as tests/data/recorded/ holds them: the text files of two
# builds (.json, BMFont text .fnt and XML) as they are, and in OUT/digests.txt
# the SHA-256 of every other file (the PNG pages, the mtsdf build, render's
# pictures and page's HTML), as sha256sum prints them. OUT must not exist; it
# is made only when every run succeeded, so a failed run leaves nothing
# behind. glyph_atlas_files_test runs this and compares OUT with the record
# line by line. To record again, after a change meant to move bytes:
#
#   font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
#   tools/record-tool-files.sh build/glyph_atlas $font /tmp/recorded &&
#       rm -r tests/data/recorded && mv /tmp/recorded tests/data/recorded
#
# The JSON holds FONT's path and digest: record with the font the test uses.
set -eu
if [ $# -ne 3 ]; then
    echo "usage: $0 GLYPH_ATLAS FONT OUT" >&2
    exit 2
fi
tool=$(realpath "$1")
font=$2
out=$3
if [ -e "$out" ]; then
    echo "$0: $out exists" >&2
    exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/record-tool-files.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Printable ASCII and two letters past it, with DejaVu Sans's GPOS kerning
# (A V, T o, ...): one page of several shelves, msdf and its mtsdf.
chars=32-126,0xE9,U+2014
"$tool" build "$font" -q --threads 4 --px 20 --chars "$chars" -o msdf
"$tool" build "$font" -q --threads 4 --px 20 --chars "$chars" --type mtsdf -o mtsdf
# The code points of a text of two lines, on two pages of 64 x 64.
printf 'AVA To\nquartz, WAVE\n' >text.txt
"$tool" build "$font" -q --threads 4 --px 20 --chars-file text.txt \
    --max-size 64 --max-pages 2 -o pages
line='Sphinx of black quartz,
AVA To'
"$tool" render msdf.json "$line" --px 40 -o render.png
"$tool" render mtsdf.json "$line" --px 40 --color '#FFEE88' --background '#203040' \
    --outline 2 --outline-color '#AA2200' --shadow 3,2 --shadow-softness 2 -o render-effects.png
"$tool" page msdf.json "$line" --px 40 -o page.html

mkdir "$work/record"
cp msdf.json msdf.fnt msdf.xml pages.json pages.fnt pages.xml "$work/record/"
sha256sum msdf.png mtsdf.png mtsdf.json mtsdf.fnt mtsdf.xml pages.png pages-1.png \
    render.png render-effects.png page.html >"$work/record/digests.txt"
cd - >/dev/null
mv "$work/record" "$out"
