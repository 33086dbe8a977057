#!/usr/bin/env bash
# Writes atlas_fuzz's seeds: fuzz/make_atlas_seeds.sh GLYPH_ATLAS OUT_DIR
#
# Each seed is an atlas that glyph_atlas build wrote, its JSON followed by its
# PNG (the target splits them at the PNG's signature): small sets at small
# sizes, so that every mutation stays cheap, from a font with GPOS kerning, a
# CFF font and one of a kern table; with and without border, and one whose
# glyphs have no outline at all.
set -euo pipefail
[ $# -eq 2 ] || { sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 2; }
tool=$1
out=$2
dejavu=/usr/share/fonts/truetype/dejavu
texgyre=/usr/share/texmf/fonts/opentype/public/tex-gyre
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

seed() {
    local name=$1
    shift
    "$tool" build "$@" --quiet -o "$work/$name"
    cat "$work/$name.json" "$work/$name.png" >"$out/$name.seed"
}
seed sans-kerned "$dejavu/DejaVuSans.ttf" --px 8 --chars 65,84,86,97,101,32
seed sans-latin "$dejavu/DejaVuSans.ttf" --px 6 --border 1 --chars 32-126
seed serif-wide "$dejavu/DejaVuSerif.ttf" --px 12 --range 8 --border 0 --chars 65-70,0xE9
seed cursor-cff "$texgyre/texgyrecursor-regular.otf" --px 8 --chars 65-90
seed spaces "$dejavu/DejaVuSans.ttf" --px 8 --chars 32,0xA0
