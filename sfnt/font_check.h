// font_check.h - refuses font data that stb_truetype cannot read safely.
//
// stb_truetype trusts every offset and count in a font: it takes no length,
// reads wherever the tables point, and asserts (aborting the process) on
// formats it does not know. A font file is untrusted input, so before stb
// sees it, this module walks every structure that stb will read, the way stb
// reads it, bounded by the real lengths of the file and of each table:
//
//   1. at load (font_check_font): the table directory, head, hhea, maxp, hmtx,
//      loca, kern, GPOS, the cmap subtable that stb will choose, and for CFF
//      outlines the header, the INDEX and DICT structures, the private DICTs,
//      the subroutine INDEXes, the FDArray and the FDSelect; and a geometry
//      that gives a positive, finite scale;
//   2. after stbtt_InitFont (font_check_bind): stb's CFF buffers get their
//      real lengths, so that its own bounds checks work;
//   3. before each glyph's outline is read (font_check_glyph): that glyph,
//      by running stb's outline decoder on it with every read bounded, every
//      assert turned into a refusal and the work limited; and its box, which
//      sizes the field, against the font's pixel height.
//
// Each step mirrors the stb_truetype 1.26 code that Debian ships, line by
// line where it matters: what stb would read out of bounds, what would trip
// one of its asserts and what would overflow is refused; what stb reads
// safely, even if it makes little sense, is let through unchanged.
#pragma once

#include <cstddef>

#include <stb_truetype.h>

// Deepest nesting of composite glyphs accepted; the glyph itself is depth 0.
// Fonts nest accents on bases a few levels deep (4 at most in Debian's
// DejaVu, TeX Gyre and IPA Gothic fonts); a component that refers back to a
// glyph above it would recurse for ever, and is caught here.
constexpr int font_check_max_depth = 8;

// Most components one composite glyph may draw, counted over all levels (10
// at most in those fonts). Stops a tree of shared components from growing
// exponentially.
constexpr int font_check_max_components = 4096;

// Most charstring operators and operands one CFF glyph may execute,
// subroutines included (622 at most in TeX Gyre). Subroutine calls nest at
// most ten deep in stb, but each level can call the next many times over.
constexpr long font_check_max_charstring_ops = 1L << 20;

// Largest glyph box accepted, against the font's pixel height (ascent -
// descent in hhea, the span that stbtt_ScaleForPixelHeight maps onto the
// requested size): each side at most 8 spans, the area at most 16 spans
// squared. Over Debian's fonts (tools/glyph_extents) the tallest box is 4.27
// spans (a DejaVu Math TeX Gyre delimiter), the widest 3.69 (a Noto Sans
// Arabic ligature), the largest area 5.45 spans squared. A glyph's field is
// its box at scale, so at N pixels one field has at most (4N + 2 border)^2
// texels or so: its cost is bounded by the size asked for, not by the font.
constexpr long font_check_max_box_side = 8;
constexpr long font_check_max_box_area = 16;

// Most GPOS lookups and pair-adjustment subtables that stb_truetype may walk
// for one kerning query: it visits every lookup of the list, and every
// subtable of each pair-adjustment lookup, for every pair it is asked about,
// and a list may name one lookup many times over. At most 337 in Debian's
// fonts (Noto Sans Balinese).
constexpr long font_check_max_gpos_walk = 1L << 14;

int font_check_font(const unsigned char *file, size_t file_size, int offset);
// 0 when the font whose table directory is at offset in the file image can
// be handed to stbtt_InitFont, and every table that stb reads at load and for
// metrics, kerning and code point lookups lies inside the image and the
// table; -1 otherwise. Also -1 when stbtt_InitFont would refuse the font,
// and when one kerning query would walk more than font_check_max_gpos_walk
// lookups and subtables. The work is linear in the tables' lengths: a lookup
// or subtable that the lists name many times is checked once.

void font_check_bind(stbtt_fontinfo *info);
// Called after stbtt_InitFont succeeded on a font that font_check_font
// accepted: gives the CFF buffers in info their real lengths (stb gives the
// CFF table a fixed 512 MB). Nothing changes for TrueType outlines.

int font_check_glyph(const stbtt_fontinfo *info, int glyph);
// 0 when stb_truetype can read the box and outline of glyph safely, the
// outline has at most msdf_maxEdges edges (a contour without an edge counts
// as one) and msdf_maxContours contours, and the box is within font_check_max_box_side and
// font_check_max_box_area; -1 when the glyph must be treated as having no
// outline. info must come from font_check_font, stbtt_InitFont
// and font_check_bind. A glyph index past the font's glyphs is accepted
// (stb finds no outline for it) except in CFF, where stb asserts.
