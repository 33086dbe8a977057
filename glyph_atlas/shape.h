// shape.h - a line of text turned into positioned glyphs: Unicode's
// bidirectional algorithm (FriBiDi) for the order of right-to-left runs,
// runs itemised by script, direction and the fonts that cover them, and each
// run shaped by HarfBuzz's own OpenType code (GSUB, GPOS kerning and mark
// placement; no hinting, so positions are exact font units).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct shape_glyph {
    int font;            // position of its font in the fallback list
    uint32_t index;      // glyph index in that font; 0 where no font has the character
    uint32_t cluster;    // the first code point (index into the line's code points) it came from
    int32_t x_advance;   // font units of its font: how far the pen moves after it
    int32_t x_offset;    // font units: where it sits relative to the pen, x right
    int32_t y_offset;    // font units, y up
    bool rtl;            // from a right-to-left run
};

struct shape_run {
    int font;
    uint32_t script;  // ISO 15924 tag as HarfBuzz spells it ('Arab', 'Latn', ...)
    bool rtl;
    uint32_t start, end;  // code points [start, end) of the line, in logical order
};

struct shape_line {
    std::vector<uint32_t> codes;      // the line's code points, logical order
    std::vector<shape_run> runs;      // visual order, left to right
    std::vector<shape_glyph> glyphs;  // visual order, left to right: the runs' glyphs in turn
};

class shape_fonts {
  public:
    shape_fonts();
    ~shape_fonts();
    shape_fonts(const shape_fonts &) = delete;
    shape_fonts &operator=(const shape_fonts &) = delete;

    bool add(const unsigned char *data, size_t size, int face, std::string *error);
    // Appends a font to the fallback list. The bytes are read in place and
    // must outlive this object. False, with a reason in *error, when HarfBuzz
    // finds no such face or a face without glyphs.

    size_t size() const;
    unsigned units_per_em(int font) const;
    bool has(int font, uint32_t codepoint) const;
    // Whether the font maps codepoint to a glyph of its own.

    struct impl;

  private:
    std::unique_ptr<impl> p;
    friend bool shape_text_line(const shape_fonts &, const std::vector<uint32_t> &, shape_line *);
};

bool shape_text_line(const shape_fonts &fonts, const std::vector<uint32_t> &codes,
                     shape_line *out);
// Shapes one line of code points (no line breaks inside) with the fonts in
// fallback order. Each grapheme cluster goes to the first font that maps all
// of its characters (default-ignorable ones aside), else the first that maps
// its first; one no font maps gets glyph 0 of the font before it. Characters
// of no script of their own (spaces, punctuation, marks) stay with the run
// before them where its font maps them. The paragraph direction is that of
// the first strong character. False only when HarfBuzz or FriBiDi cannot
// allocate.

std::vector<uint32_t> shape_decode(const std::string &utf8);
// The code points of utf8: an invalid or truncated sequence decodes as one
// U+FFFD per byte it skips.

std::string shape_font_digest(const unsigned char *data, size_t size);
// What an atlas records to recognise the font file it was built from:
// "fnv1a64:" and 16 hex digits of FNV-1a over the whole file, then ":" and
// its size in bytes. It tells a different file from the right one, not a
// forgery from it.

std::vector<std::vector<uint32_t>> shape_split_lines(const std::vector<uint32_t> &codes);
// The lines of codes, split at each newline (U+000A), which no line keeps; a
// carriage return before it goes too.
