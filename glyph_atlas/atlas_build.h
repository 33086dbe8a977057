// atlas_build.h - the atlas of a font's chosen glyphs: their distance fields,
// generated in parallel, packed into one RGB image, and the metrics a
// renderer needs to place them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <stb_truetype.h>

#include "charset.h"

struct atlas_options {
    int px = 32;            // pixel height, as stbtt_ScaleForPixelHeight takes it
    float range = 4.0f;     // distance range in texels
    int border = 4;         // empty texels around every glyph's outline box
    charset chars;          // the code points asked for
    int threads = 1;        // fields generated in parallel
    int max_size = 4096;    // largest atlas side in texels, a power of two
    bool progress = false;  // a glyphs-done line on stderr while fields are made
};

struct atlas_glyph {
    uint32_t codepoint;
    int index;        // glyph index in the font
    int advance;      // font units
    bool has_field;   // false for a glyph without outline (space)
    int x, y, w, h;   // the field's rectangle in the atlas, texels, y down
    int translate_x;  // output pixel x of the field's first column
    int translate_y;  // output pixel y (up) of its lowest row
};

struct atlas_kern {
    uint32_t first, second;  // code points
    int amount;              // font units, added to the advance of first
};

struct atlas {
    float scale;  // stbtt_ScaleForPixelHeight(font, px): output pixels per font unit
    int units_per_em;
    int ascent, descent, line_gap;    // font units, as stb_truetype reports them
    int width, height;                // texels
    std::vector<unsigned char> rgb;   // width * height texels of r, g, b, top row first
    std::vector<atlas_glyph> glyphs;  // ascending code points
    std::vector<atlas_kern> kerning;  // ascending (first, second)
    std::vector<uint32_t> missing;    // code points asked for that the font lacks
    size_t malformed = 0;             // glyphs kept without outline, as unreadable or with an
                                      // inverted box
};

// What the metric files say about where the atlas came from.
struct atlas_names {
    std::string font_file;  // the font's file name, without folders
    int face;               // its index in a collection, else 0
    std::string family;     // the font's family name, or the file's stem
    std::string png_file;   // the atlas image's file name, beside the metric files
};

// The largest atlas side the search for what an oversized set would need
// goes up to, a power of two.
constexpr int atlas_largest_side_log2 = 16;
constexpr int atlas_largest_side = 1 << atlas_largest_side_log2;

struct atlas_too_large {
    size_t glyphs;      // glyphs asked for that the font has
    int width, height;  // the smallest atlas that holds them; 0 when none up to atlas_largest_side
};

std::vector<uint32_t> atlas_mapped_codes(const stbtt_fontinfo *font);
// Every code point from 0 to U+10FFFF that the font maps to a glyph other
// than 0, ascending.

int atlas_build(atlas *out, const stbtt_fontinfo *font, size_t file_size, const atlas_options &opt,
                atlas_too_large *too_large);
// Generates, packs and measures the glyphs of opt.chars; file_size is the
// length of the image the font points into. 0 on success; -1
// when no code point asked for has a glyph; -2 when the rectangles do not
// fit in opt.max_size (then *too_large says what they would need). The font
// is only read, from every worker thread at once.

uint8_t atlas_encode(float v);
// The texel byte of one channel value of a field: v clamped to [0, 1], NaN as
// 0, then 255 v rounded half up, all in single precision.

// One glyph's field exactly as atlas_build makes it, for callers that place
// the glyphs themselves (the library's dynamic atlas).
struct atlas_field {
    std::vector<unsigned char> bytes;      // w * h texels of r, g, b, top row first
    int w = 0, h = 0;                      // texels
    int translate_x = 0, translate_y = 0;  // as in atlas_glyph
};

// Results of atlas_glyph_field.
enum atlas_field_result {
    atlas_field_made = 1,        // *out holds the field
    atlas_field_empty = 0,       // the glyph draws nothing (a space)
    atlas_field_malformed = -1,  // refused by the font check or with an inverted box
    atlas_field_too_large = -2,  // wider than max_w or taller than max_h texels
};

int atlas_glyph_field(const stbtt_fontinfo *font, int index, const atlas_options &opt, int max_w,
                      int max_h, atlas_field *out);
// Makes the field of glyph index with opt's px, range, border (and the rest
// of what shapes a field) into *out, unless the field's predicted size passes
// max_w x max_h texels, which is refused before any work is done. Reads the
// font only, so many threads may call it at once.
