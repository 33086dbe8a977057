#!/usr/bin/python3
"""Writes the malformed fonts under tests/data/bad-fonts/.

Usage: tests/data/make_bad_fonts.py [OUT_DIR]

Each file is a small subset of a Debian font ("ciao m" and e-acute from DejaVu
Sans for TrueType outlines, "ciao m" from TeX Gyre Cursor for CFF outlines)
with one structure broken the way an attacker would break it. Before the font
check, each of them crashed, aborted or hung stb_truetype or the generator;
font_crash_test replays them all. The table or glyph that is broken is
usually moved to the end of the file first, so that reading past it is
reading past the file, where AddressSanitizer sees it.

Needs python3-fonttools (Debian).
"""
import io
import os
import struct
import sys

from fontTools import subset
from fontTools.misc.psCharStrings import T2CharString
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables import ttProgram
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphCoordinates

DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
TEXGYRE_CURSOR = "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrecursor-regular.otf"
TEXT = [ord(c) for c in "ciao m"]


def subset_font(path, codes):
    opts = subset.Options()
    opts.hinting = False
    opts.layout_features = []
    opts.name_IDs = []
    opts.notdef_outline = True
    opts.drop_tables += ["GSUB", "GDEF", "GPOS", "MATH", "FFTM", "name", "post", "gasp", "kern"]
    font = TTFont(path)
    sub = subset.Subsetter(opts)
    sub.populate(unicodes=codes)
    sub.subset(font)
    return font


def save(font):
    out = io.BytesIO()
    font.recalcTimestamp = False  # the same bytes on every run
    font.save(out)
    return bytearray(out.getvalue())


def tt_base():
    return subset_font(DEJAVU_SANS, TEXT + [0xE9])


def cff_base():
    return subset_font(TEXGYRE_CURSOR, TEXT)


# Raw access to a compiled font.

def records(data):
    """tag -> (record position, offset, length)"""
    n = struct.unpack_from(">H", data, 4)[0]
    out = {}
    for k in range(n):
        rec = 12 + 16 * k
        tag = bytes(data[rec:rec + 4]).decode("latin-1")
        off, length = struct.unpack_from(">II", data, rec + 8)
        out[tag] = (rec, off, length)
    return out


def table(data, tag):
    _, off, length = records(data)[tag]
    return off, length


def move_to_end(data, tag, body=None):
    """Appends the table (or body in its place) at the end of the file and
    points its record there; returns the table's new offset."""
    rec, off, length = records(data)[tag]
    if body is None:
        body = bytes(data[off:off + length])
    while len(data) % 4:
        data.append(0)
    new_off = len(data)
    data += body
    struct.pack_into(">II", data, rec + 8, new_off, len(body))
    return new_off


def u16(data, pos, value):
    struct.pack_into(">H", data, pos, value & 0xFFFF)


def u32(data, pos, value):
    struct.pack_into(">I", data, pos, value & 0xFFFFFFFF)


def chosen_cmap_subtable(data):
    """The absolute offset of the subtable stb_truetype chooses: the last
    Microsoft Unicode or Unicode-platform record."""
    off, _ = table(data, "cmap")
    n = struct.unpack_from(">H", data, off + 2)[0]
    chosen = None
    for k in range(n):
        platform, encoding, sub = struct.unpack_from(">HHI", data, off + 4 + 8 * k)
        if (platform == 3 and encoding in (1, 10)) or platform == 0:
            chosen = (off + 4 + 8 * k, off + sub)
    return chosen


def map_code(data, code, gid):
    """Maps the format 4 segment holding code (a segment of its own) to gid
    through idDelta alone."""
    _, sub = chosen_cmap_subtable(data)
    segcount = struct.unpack_from(">H", data, sub + 6)[0] // 2
    for k in range(segcount):
        start = struct.unpack_from(">H", data, sub + 16 + 2 * segcount + 2 * k)[0]
        end = struct.unpack_from(">H", data, sub + 14 + 2 * k)[0]
        if start <= code <= end:
            assert start == end
            u16(data, sub + 16 + 6 * segcount + 2 * k, 0)
            u16(data, sub + 16 + 4 * segcount + 2 * k, gid - start)
            return
    raise SystemExit(f"code {code:#x} not mapped")


def glyph_span(font, data, name):
    """Absolute start and end of a glyph's data in glyf."""
    gid = font.getGlyphID(name)
    loca_off, _ = table(data, "loca")
    glyf_off, _ = table(data, "glyf")
    if font["head"].indexToLocFormat == 0:
        a, b = struct.unpack_from(">HH", data, loca_off + 2 * gid)
        a, b = 2 * a, 2 * b
    else:
        a, b = struct.unpack_from(">II", data, loca_off + 4 * gid)
    return glyf_off + a, glyf_off + b


def glyf_at_end(font):
    """The compiled font with glyf moved to the end of the file."""
    data = save(font)
    move_to_end(data, "glyf")
    return data


# The fonts, one function per file: name -> bytes.

def cmap_records_past_table():
    data = save(tt_base())
    off = move_to_end(data, "cmap")
    u16(data, off + 2, 0xFFFF)  # encoding records run 512 KB past the file
    return data


def cmap_subtable_past_file():
    data = save(tt_base())
    rec, _ = chosen_cmap_subtable(data)
    u32(data, rec + 4, 0x40000000)
    return data


def cmap_format4_arrays_past_subtable():
    data = save(tt_base())
    move_to_end(data, "cmap")
    _, sub = chosen_cmap_subtable(data)
    u16(data, sub + 6, 0xFFFE)  # 32767 segments: the arrays lie past the file
    return data


def cmap_format4_glyph_array_past_subtable():
    data = save(tt_base())
    move_to_end(data, "cmap")
    _, sub = chosen_cmap_subtable(data)
    segcount = struct.unpack_from(">H", data, sub + 6)[0] // 2
    for k in range(segcount):
        start = struct.unpack_from(">H", data, sub + 16 + 2 * segcount + 2 * k)[0]
        end = struct.unpack_from(">H", data, sub + 14 + 2 * k)[0]
        if start <= ord("a") <= end:
            u16(data, sub + 16 + 6 * segcount + 2 * k, 0xFFF0)  # idRangeOffset
    return data


def cmap_format_unsupported():
    data = save(tt_base())
    _, sub = chosen_cmap_subtable(data)
    u16(data, sub, 2)  # high-byte mapping: stb asserts on every lookup
    return data


def loca_past_table():
    data = save(tt_base())
    move_to_end(data, "loca")
    u16(data, table(data, "maxp")[0] + 4, 0xFFFF)  # glyphs far past loca's entries
    map_code(data, ord("a"), 0xF000)
    return data


def glyf_offset_past_table():
    font = tt_base()
    data = glyf_at_end(font)
    gid = font.getGlyphID("a")
    loca_off, _ = table(data, "loca")
    u16(data, loca_off + 2 * gid, 0xFFF0)  # 'a' starts 128 KB into glyf, past its own end
    return data


def glyph_instructions_past_glyph():
    font = tt_base()
    data = glyf_at_end(font)
    g, _ = glyph_span(font, data, "a")
    contours = struct.unpack_from(">h", data, g)[0]
    u16(data, g + 10 + 2 * contours, 0xFFFF)  # instructionLength
    return data


def glyph_points_past_glyph():
    font = tt_base()
    data = glyf_at_end(font)
    g, _ = glyph_span(font, data, "a")
    contours = struct.unpack_from(">h", data, g)[0]
    u16(data, g + 10 + 2 * contours - 2, 0xFFFE)  # 65535 points
    return data


def glyph_end_points_decrease():
    font = tt_base()
    data = glyf_at_end(font)
    g, _ = glyph_span(font, data, "o")
    contours = struct.unpack_from(">h", data, g)[0]
    assert contours == 2
    # End points 'first, 0': one point is read, the contour that starts there
    # begins off-curve, and stb looks for its on-curve start one past its
    # vertex array.
    u16(data, g + 12, 0)
    ins = struct.unpack_from(">H", data, g + 14)[0]
    flags = g + 16 + ins
    data[flags] &= ~1 & 0xFF
    return data


def composite_self_reference():
    font = tt_base()
    data = save(font)
    g, _ = glyph_span(font, data, "eacute")
    u16(data, g + 12, font.getGlyphID("eacute"))  # first component: itself
    return data


def composite_offset_out_of_range():
    font = tt_base()
    glyph = font["glyf"]["eacute"]
    comp = glyph.components[1]
    comp.x, comp.y = 32767, 32767
    comp.transform = [[1.99993896484375, 0], [0, 1.99993896484375]]  # F2Dot14 0x7FFF
    font.recalcBBoxes = False
    return save(font)


def composite_point_matched():
    font = tt_base()
    data = save(font)
    g, _ = glyph_span(font, data, "eacute")
    flags = struct.unpack_from(">H", data, g + 10)[0]
    u16(data, g + 10, flags & ~2)  # arguments are point numbers
    return data


def cff_table(data):
    return table(data, "CFF ")


def cff_top_dict_span(data, cff_off):
    """Absolute start and end of the top DICT (the name INDEX holds one name)."""
    hdr = data[cff_off + 2]
    pos = cff_off + hdr
    count, offsize = struct.unpack_from(">HB", data, pos)
    last = int.from_bytes(data[pos + 3 + offsize * count:pos + 3 + offsize * (count + 1)], "big")
    pos = pos + 3 + offsize * (count + 1) + last - 1  # top DICT INDEX
    count, offsize = struct.unpack_from(">HB", data, pos)
    first = int.from_bytes(data[pos + 3:pos + 3 + offsize], "big")
    second = int.from_bytes(data[pos + 3 + offsize:pos + 3 + 2 * offsize], "big")
    base = pos + 3 + offsize * (count + 1) - 1
    return base + first, base + second


def charstrings_offset(font):
    font_compiled = save(font)
    reread = TTFont(io.BytesIO(bytes(font_compiled)))
    cff = reread["CFF "].cff
    top = cff.topDictIndex[0]
    return font_compiled, top.rawDict["CharStrings"]


def cff_index_past_table():
    data = save(cff_base())
    off = move_to_end(data, "CFF ")
    hdr = data[off + 2]
    u16(data, off + hdr, 0xFFFF)  # name INDEX of 65535 entries
    data[off + hdr + 2] = 4
    return data


def cff_charstring_offsets_past_table():
    data, cs = charstrings_offset(cff_base())
    off = move_to_end(data, "CFF ")
    rec, _, length = records(data)["CFF "]
    count, offsize = struct.unpack_from(">HB", data, off + cs)
    # A copy of the CharStrings INDEX without its data closes the table, so
    # every charstring it points to lies past the end of the file; the top
    # DICT's CharStrings operand (a 2-byte form) is pointed at the copy.
    header = bytes(data[off + cs:off + cs + 3 + offsize * (count + 1)])
    data += header
    struct.pack_into(">I", data, rec + 12, length + len(header))
    start, end = cff_top_dict_span(data, off)
    assert data[end - 1] == 17 and 247 <= data[end - 3] <= 250, "CharStrings operand not in 2-byte form"
    assert 108 <= length <= 1131
    data[end - 3] = 247 + (length - 108) // 256
    data[end - 2] = (length - 108) % 256
    return data


def cff_offsize_bad():
    data, cs = charstrings_offset(cff_base())
    off, _ = cff_table(data)
    data[off + cs + 2] = 0  # offSize 0
    return data


def cff_dict_operand_bad():
    data = save(cff_base())
    off, _ = cff_table(data)
    start, _ = cff_top_dict_span(data, off)
    data[start] = 255  # not a DICT operand: stb asserts on it
    return data


def cff_seek_past_end():
    data = save(cff_base())
    off, _ = cff_table(data)
    start, _ = cff_top_dict_span(data, off)
    # The DICT opens with two 3-byte entries (version, Notice); in their place
    # goes a CharStrings entry at 2^31 - 1, which stb finds first.
    assert data[start + 2] == 0 and data[start + 5] == 1
    data[start:start + 6] = b"\x1d\x7f\xff\xff\xff\x11"
    return data


def cff_glyph_past_charstrings():
    font = cff_base()
    data, cs = charstrings_offset(font)
    off, _ = cff_table(data)
    count = struct.unpack_from(">H", data, off + cs)[0]
    # One glyph more than the CharStrings INDEX holds, with its metrics, and
    # the space mapped to it.
    u16(data, table(data, "maxp")[0] + 4, count + 1)
    hmtx_off, hmtx_len = table(data, "hmtx")
    move_to_end(data, "hmtx", bytes(data[hmtx_off:hmtx_off + hmtx_len]) + b"\0\0")
    map_code(data, ord(" "), count)
    return data


def cff_hintmask_past_end():
    font = cff_base()
    top = font["CFF "].cff.topDictIndex[0]
    cs = top.CharStrings["a"]
    cs.decompile()
    # Twelve stem pairs, a drawn box, then a hint mask whose 3 mask bytes
    # would lie past the end of the charstring.
    program = []
    for k in range(12):
        program += [10 * k, 5]
    program += ["hstemhm", 100, 100, "rmoveto", 200, "hlineto", 200, "vlineto", -200, "hlineto"]
    glyph = T2CharString(program=program + ["endchar"], private=cs.private, globalSubrs=cs.globalSubrs)
    glyph.compile()
    glyph.bytecode = glyph.bytecode[:-1] + b"\x13"
    glyph.program = None
    top.CharStrings["a"] = glyph
    font.recalcBBoxes = False
    return save(font)


def geometry_negative_scale():
    font = tt_base()
    font["hhea"].ascent = 0
    font["hhea"].descent = 3
    return save(font)


def geometry_huge_field():
    font = tt_base()
    font["hhea"].ascent = 6  # 32 px over 6 units: 'c' becomes about 5000 x 6000 texels
    font["hhea"].descent = 0
    return save(font)


def outline_too_many_edges():
    font = tt_base()
    glyph = Glyph()
    glyph.numberOfContours = 1
    glyph.coordinates = GlyphCoordinates([(0, 0)] * 32000)
    glyph.flags = bytearray([1] * 32000)
    glyph.endPtsOfContours = [31999]
    glyph.program = ttProgram.Program()
    glyph.program.fromBytecode(b"")
    glyph.xMin = glyph.yMin = glyph.xMax = glyph.yMax = 0
    font["glyf"]["a"] = glyph
    font["glyf"].glyphs["a"] = glyph
    font.recalcBBoxes = False
    data = save(font)
    g, _ = glyph_span(font, data, "a")
    struct.pack_into(">hhhh", data, g + 2, 0, 0, 20000, 20000)  # a box of 268 x 268 pixels at 32
    return data


# Work: inputs that stb_truetype reads safely and that cost far more than
# their size, at load or per glyph.

def slow_wide_box():
    """A header box of 50,350 x 58,490 units over a pixel height of 1,200
    units: at 32 px the demo's 'a' gets a field of 1351 x 1568 texels."""
    font = tt_base()
    font["hhea"].ascent = 1000
    font["hhea"].descent = -200
    glyph = font["glyf"]["a"]
    glyph.xMin, glyph.yMin, glyph.xMax, glyph.yMax = -25175, -29245, 25175, 29245
    font.recalcBBoxes = False
    return save(font)


def slow_far_points():
    """A CFF 'a' with two small triangles 24,000 units apart, the rest of
    its outline unchanged: its box, which stb_truetype measures from the
    outline, is 20 pixel heights on a side."""
    font = cff_base()
    top = font["CFF "].cff.topDictIndex[0]
    cs = top.CharStrings["a"]
    cs.decompile()
    program = list(cs.program)
    assert program[-1] == "endchar"
    far = [-12000, -12000, "rmoveto", 40, 0, "rlineto", 0, 40, "rlineto",
           24000, 24000, "rmoveto", 40, 0, "rlineto", 0, 40, "rlineto"]
    # A width operand, if any, stays first; the triangles close the outline.
    glyph = T2CharString(program=program[:-1] + far + ["endchar"], private=cs.private,
                         globalSubrs=cs.globalSubrs)
    top.CharStrings["a"] = glyph
    font.recalcBBoxes = False
    return save(font)


def simple_glyph(coords, flags, ends):
    """A simple glyph of the given points, flags and contour end points, with
    no instructions."""
    glyph = Glyph()
    glyph.numberOfContours = len(ends)
    glyph.coordinates = GlyphCoordinates(coords)
    glyph.flags = bytearray(flags)
    glyph.endPtsOfContours = ends
    glyph.program = ttProgram.Program()
    glyph.program.fromBytecode(b"")
    return glyph


def quadratic_loops_glyph():
    """2,048 contours of one on-curve and one off-curve point, each a
    one-edge quadratic loop, on a grid inside an em."""
    coords, flags, ends = [], [], []
    for k in range(2048):
        x, y = 20 * (k % 64), 32 * (k // 64)
        coords += [(x, y), (x + 10, y + 28)]
        flags += [1, 0]
        ends.append(len(coords) - 1)
    return simple_glyph(coords, flags, ends)


def worst_admitted_glyph():
    """An 'a' at every bound the font check keeps: a box of 4 x 4 pixel
    heights (16 squared, the most area), 1,024 contours (the most), 2,048
    edges (the most): 1,023 one-edge quadratic loops on a grid over the box
    and one zigzag contour of 1,025 edges along its bottom."""
    font = tt_base()
    span = font["hhea"].ascent - font["hhea"].descent
    side = 4 * span
    coords, flags, ends = [], [], []
    for k in range(1023):
        x, y = (k % 32) * side // 32, (k // 32) * side // 32 + 200
        coords += [(x, y), (x + 40, y + 120)]
        flags += [1, 0]
        ends.append(len(coords) - 1)
    for k in range(1025):  # 1,025 points, closed by a line: 1,025 edges
        coords.append((k * side // 1024, 100 * (k % 2)))
        flags.append(1)
    ends.append(len(coords) - 1)
    glyph = simple_glyph(coords, flags, ends)
    font["glyf"]["a"] = glyph
    font["glyf"].glyphs["a"] = glyph
    data = save(font)
    g, _ = glyph_span(font, data, "a")
    struct.pack_into(">hhhh", data, g + 2, 0, 0, side, side)
    return data


def outline_quadratic_loops():
    font = tt_base()
    font["glyf"]["a"] = quadratic_loops_glyph()
    return save(font)


def cff_empty_contours():
    """A CFF 'a' of 2,048 one-edge cubic loops and 514,000 hmoveto that
    draw nothing, through a global subroutine of 1,000 of them; just under
    the font check's 2^20 charstring steps, and 2,048 edges."""
    font = cff_base()
    cff = font["CFF "].cff
    top = cff.topDictIndex[0]
    cs = top.CharStrings["a"]
    cs.decompile()
    gsubrs = cff.GlobalSubrs
    moves = T2CharString(program=[1, "hmoveto", -1, "hmoveto"] * 500 + ["return"],
                         private=cs.private, globalSubrs=gsubrs)
    gsubrs.append(moves)
    bias = 107 if len(gsubrs) < 1240 else 1131
    program = []
    for row in range(64):
        program += [-620 if row else 0, 20, "rmoveto"]
        for col in range(32):
            if col:
                program += [20, "hmoveto"]
            program += [4, 12, 8, 0, -12, -12, "rrcurveto"]
    program += [len(gsubrs) - 1 - bias, "callgsubr"] * 514
    top.CharStrings["a"] = T2CharString(program=program + ["endchar"], private=cs.private,
                                        globalSubrs=gsubrs)
    font.recalcBBoxes = False
    return save(font)


def composite_loops():
    """65,535 glyphs: the 2,048 loops, then 65,534 composites of it, each
    mapped from a code point of its own from U+20000 on."""
    from fontTools.fontBuilder import FontBuilder
    from fontTools.ttLib.tables._g_l_y_f import GlyphComponent
    names = [".notdef", "loops"] + [f"c{k}" for k in range(65533)]
    fb = FontBuilder(2048, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({0x20000 + k: names[k + 1] for k in range(65534)})
    loops = quadratic_loops_glyph()
    loops.recalcBounds(None)
    glyphs = {".notdef": Glyph(), "loops": loops}
    for name in names[2:]:
        comp = GlyphComponent()
        comp.glyphName, comp.x, comp.y, comp.flags = "loops", 0, 0, 0
        g = Glyph()
        g.numberOfContours = -1
        g.components = [comp]
        # The composite's box is the component's: no need to measure 65,534 times.
        g.xMin, g.yMin, g.xMax, g.yMax = loops.xMin, loops.yMin, loops.xMax, loops.yMax
        glyphs[name] = g
    fb.font.recalcBBoxes = False
    fb.setupGlyf(glyphs, calcGlyphBounds=False)
    fb.setupHorizontalMetrics({n: (1300, 0) for n in names})
    fb.setupHorizontalHeader(ascent=1901, descent=-483)
    fb.setupMaxp()
    fb.font["maxp"].numGlyphs = len(names)
    fb.font["maxp"].maxComponentElements = 1
    fb.font["maxp"].maxComponentDepth = 1
    fb.font["head"].created = fb.font["head"].modified = 0  # the same bytes on every run
    fb.font["head"].xMin, fb.font["head"].yMin = loops.xMin, loops.yMin
    fb.font["head"].xMax, fb.font["head"].yMax = loops.xMax, loops.yMax
    return save(fb.font)


def gpos_font(lookups, subtables, ranges):
    """The TrueType base with a GPOS table whose lookup list names one lookup
    `lookups` times; that lookup names one class-pair adjustment subtable
    `subtables` times, and the subtable's coverage has `ranges` ranges (format
    2), else lists 'c' (format 1). 'c' 'a' are kerned by -100."""
    font = tt_base()
    c, a = font.getGlyphID("c"), font.getGlyphID("a")
    header = struct.pack(">HHHHH", 1, 0, 0, 0, 10)
    lookup_list = struct.pack(">H", lookups) + struct.pack(">H", 2 + 2 * lookups) * lookups
    lookup = struct.pack(">HHH", 2, 0, subtables) + struct.pack(">H", 6 + 2 * subtables) * subtables
    # Pair positioning format 2: two classes on each side, 'c' and 'a' in class 1.
    values = struct.pack(">hhhh", 0, 0, 0, -100)
    class1 = struct.pack(">HHHHH", 2, 1, c, c, 1)
    class2 = struct.pack(">HHHHH", 2, 1, a, a, 1)
    at = 16 + len(values)
    sub = struct.pack(">HHHHHHHH", 2, at + 20, 4, 0, at, at + 10, 2, 2) + values + class1 + class2
    pair_set = b""
    if ranges:
        cov = struct.pack(">HH", 2, ranges) + b"".join(
            struct.pack(">HHH", g, g, k) for k, g in enumerate([c] + [2000 + k for k in range(ranges - 1)]))
    else:
        cov = struct.pack(">HHH", 1, 1, c)
    body = header + lookup_list + lookup + sub + pair_set + cov
    data = save(font)
    # A table of its own at the end, named in a new record.
    n = struct.unpack_from(">H", data, 4)[0]
    assert "GPOS" not in records(data)
    out = bytearray(data[:12 + 16 * n]) + bytearray(16) + bytearray(data[12 + 16 * n:])
    struct.pack_into(">H", out, 4, n + 1)
    for tag, (rec, off, length) in records(out).items():
        if tag != "\0\0\0\0":
            struct.pack_into(">I", out, rec + 8, off + 16)
    while len(out) % 4:
        out.append(0)
    rec = 12 + 16 * n
    out[rec:rec + 16] = b"GPOS" + struct.pack(">III", 0, len(out), len(body))
    out += body
    # Records sorted by tag, as readers may binary-search them.
    recs = sorted(bytes(out[12 + 16 * k:28 + 16 * k]) for k in range(n + 1))
    out[12:12 + 16 * (n + 1)] = b"".join(recs)
    return out


def gpos_shared_lookups():
    return gpos_font(32745, 32764, 0)


def gpos_shared_coverage_ranges():
    return gpos_font(32745, 32764, 2000)


FONTS = {
    "cmap-records-past-table.ttf": cmap_records_past_table,
    "cmap-subtable-past-file.ttf": cmap_subtable_past_file,
    "cmap-format4-arrays-past-subtable.ttf": cmap_format4_arrays_past_subtable,
    "cmap-format4-glyph-array-past-subtable.ttf": cmap_format4_glyph_array_past_subtable,
    "cmap-format-unsupported.ttf": cmap_format_unsupported,
    "loca-past-table.ttf": loca_past_table,
    "glyf-offset-past-table.ttf": glyf_offset_past_table,
    "glyph-instructions-past-glyph.ttf": glyph_instructions_past_glyph,
    "glyph-points-past-glyph.ttf": glyph_points_past_glyph,
    "glyph-end-points-decrease.ttf": glyph_end_points_decrease,
    "composite-self-reference.ttf": composite_self_reference,
    "composite-offset-out-of-range.ttf": composite_offset_out_of_range,
    "composite-point-matched.ttf": composite_point_matched,
    "cff-index-past-table.otf": cff_index_past_table,
    "cff-charstring-offsets-past-table.otf": cff_charstring_offsets_past_table,
    "cff-offsize-bad.otf": cff_offsize_bad,
    "cff-dict-operand-bad.otf": cff_dict_operand_bad,
    "cff-seek-past-end.otf": cff_seek_past_end,
    "cff-glyph-past-charstrings.otf": cff_glyph_past_charstrings,
    "cff-hintmask-past-end.otf": cff_hintmask_past_end,
    "geometry-negative-scale.ttf": geometry_negative_scale,
    "geometry-huge-field.ttf": geometry_huge_field,
    "outline-too-many-edges.ttf": outline_too_many_edges,
    "slow-wide-box.ttf": slow_wide_box,
    "slow-far-points.otf": slow_far_points,
    "outline-quadratic-loops.ttf": outline_quadratic_loops,
    "worst-admitted-glyph.ttf": worst_admitted_glyph,
    "cff-empty-contours.otf": cff_empty_contours,
    "composite-loops.ttf": composite_loops,
    "gpos-shared-lookups.ttf": gpos_shared_lookups,
    "gpos-shared-coverage-ranges.ttf": gpos_shared_coverage_ranges,
}


def write_fonts(fonts, folder):
    """Makes each font of the table into the folder given on the command line, else into folder beside this file."""
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), folder)
    os.makedirs(out_dir, exist_ok=True)
    for name, make in fonts.items():
        data = make()
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(bytes(data))
        print(f"{name}: {len(data)} bytes")


def main():
    write_fonts(FONTS, "bad-fonts")


if __name__ == "__main__":
    main()
