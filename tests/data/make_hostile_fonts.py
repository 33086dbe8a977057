#!/usr/bin/python3
"""Writes the fonts under tests/data/hostile-fonts/: fonts that stb_truetype
reads correctly but that attack what glyph_atlas does with what it reads.

Usage: tests/data/make_hostile_fonts.py [OUT_DIR]

Each is a small subset of DejaVu Sans, or a font made from nothing, with one
value chosen the way an attacker would choose it: a family name that adds
lines to a BMFont file, a negative line gap, a character map that sends tens
of thousands of code points (or every one) onto a few kerned glyphs, and a
GPOS table whose lookups all share one subtable. glyph_atlas_test builds them.

Needs python3-fonttools (Debian).
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_bad_fonts import DEJAVU_SANS, move_to_end, save, write_fonts  # noqa: E402

from fontTools import subset  # noqa: E402
from fontTools.fontBuilder import FontBuilder  # noqa: E402
from fontTools.pens.ttGlyphPen import TTGlyphPen  # noqa: E402
from fontTools.ttLib import TTFont, newTable  # noqa: E402
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable  # noqa: E402
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0  # noqa: E402

CAPITALS = list(range(ord("A"), ord("Z") + 1))

# A BMFont reader takes each line as a record: this name, written raw into
# info face="...", would add a glyph and a second page.
INJECTED_FAMILY = ('Evil"\nchar id=65 x=0 y=0 width=999 height=999 xoffset=0 yoffset=0 '
                   'xadvance=999 page=0 chnl=15\npage id=1 file="../../etc/passwd"\r\x00end')


def subset_with_kerning(codes, keep_names=False):
    opts = subset.Options()
    opts.hinting = False
    opts.layout_features = ["kern"]
    opts.name_IDs = [1] if keep_names else []
    opts.notdef_outline = True
    opts.drop_tables += ["GSUB", "GDEF", "MATH", "FFTM", "post", "gasp"]
    font = TTFont(DEJAVU_SANS)
    sub = subset.Subsetter(opts)
    sub.populate(unicodes=codes)
    sub.subset(font)
    return font


def family_injection():
    font = subset_with_kerning([ord("A"), ord("B")], keep_names=True)
    name = font["name"]
    name.names = []
    name.setName(INJECTED_FAMILY, 1, 3, 1, 0x409)
    return save(font)


def line_gap_negative():
    font = subset_with_kerning([ord("A"), ord("V"), ord(" ")])
    font["hhea"].lineGap = -32768
    return save(font)


def many_codes_kerned():
    """62,000 code points from U+10000 on, mapped round robin onto the 26
    kerned capitals of DejaVu Sans (each capital also keeps its own)."""
    font = subset_with_kerning(CAPITALS)
    cmap = font.getBestCmap()
    names = [cmap[c] for c in CAPITALS]
    table = CmapSubtable.newSubtable(12)
    table.platformID, table.platEncID, table.language = 3, 10, 0
    table.cmap = {c: cmap[c] for c in CAPITALS}
    for k in range(62000):
        table.cmap[0x10000 + k] = names[k % 26]
    font["cmap"].tables = [table]
    return save(font)


def every_code_one_glyph():
    """The smallest door: a character map of format 13 sending every code
    point to one glyph without outline, which kerns against itself."""
    fb = FontBuilder(1024, isTTF=True)
    fb.setupGlyphOrder([".notdef", "blank"])
    fb.setupCharacterMap({})
    pen = TTGlyphPen(None)
    fb.setupGlyf({".notdef": pen.glyph(), "blank": pen.glyph()})
    fb.setupHorizontalMetrics({".notdef": (500, 0), "blank": (500, 0)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupMaxp()
    font = fb.font
    font["head"].created = font["head"].modified = 0  # the same bytes on every run
    kern = newTable("kern")
    kern.version = 0
    sub = KernTable_format_0()
    sub.version, sub.coverage, sub.format = 0, 1, 0
    sub.kernTable = {("blank", "blank"): -100}
    kern.kernTables = [sub]
    font["kern"] = kern
    data = save(font)
    # One format 13 group, U+0000-U+10FFFF to glyph 1, written by hand: the
    # whole character map is one Windows UCS-4 record.
    cmap = struct.pack(">HHHHI", 0, 1, 3, 10, 12) + struct.pack(">HHIIIIII", 13, 0, 28, 0, 1, 0, 0x10FFFF, 1)
    move_to_end(data, "cmap", cmap)
    return data


def gpos_shared_lookups():
    """Latin, Greek and Cyrillic of DejaVu Sans with a GPOS of 8,000 lookups
    that all point to one lookup, whose pair subtable covers every glyph id
    2,000 times over and kerns A V alone (by class). Reading every lookup's
    coverage range by range for first glyphs is 10^12 steps."""
    font = subset_with_kerning(list(range(0x20, 0x250)) + list(range(0x370, 0x500)))
    cmap = font.getBestCmap()
    a, v = font.getGlyphID(cmap[ord("A")]), font.getGlyphID(cmap[ord("V")])
    # 8,000 lookups of one subtable each: a kerning query's walk of 16,000,
    # within the font check's bound.
    lookups, ranges = 8000, 2000
    # Coverage: 2,000 ranges, each of every glyph id. stb's binary search
    # lands on one; a scan of the ranges for first glyphs visits 131 million
    # glyph ids per lookup.
    cov = struct.pack(">HH", 2, ranges) + struct.pack(">HHH", 0, 0xFFFF, 0) * ranges
    # PairPos format 2, xAdvance of the first glyph only: A is first class 1,
    # V second class 1, and that pair alone has an amount.
    class1 = struct.pack(">HHHHH", 2, 1, a, a, 1)
    class2 = struct.pack(">HHHHH", 2, 1, v, v, 1)
    head = 16 + 2 * 2 * 2
    subtable = (struct.pack(">HHHHHHHH", 2, head + 20, 4, 0, head, head + 10, 2, 2) +
                struct.pack(">hhhh", 0, 0, 0, -150) + class1 + class2 + cov)
    lookup = struct.pack(">HHHH", 2, 0, 1, 8) + subtable
    lookup_at = 2 + 2 * lookups  # from the lookup list
    lookup_list = struct.pack(">H", lookups) + struct.pack(">H", lookup_at) * lookups + lookup
    # Header, an empty script list at 10, an empty feature list at 12, the
    # lookup list at 14.
    gpos = struct.pack(">HHHHH", 1, 0, 10, 12, 14) + b"\0\0" + b"\0\0" + lookup_list
    data = save(font)
    move_to_end(data, "GPOS", gpos)
    return data


FONTS = {
    "family-injection.ttf": family_injection,
    "line-gap-negative.ttf": line_gap_negative,
    "many-codes-kerned.ttf": many_codes_kerned,
    "every-code-one-glyph.ttf": every_code_one_glyph,
    "gpos-shared-lookups.ttf": gpos_shared_lookups,
}


def main():
    write_fonts(FONTS, "hostile-fonts")


if __name__ == "__main__":
    main()
