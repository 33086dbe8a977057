// atlas_build.h - the atlas of a font's chosen glyphs: their distance fields,
// generated in parallel, packed into one RGB image or, when they do not fit
// one, onto several pages, and the metrics a renderer needs to place them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <stb_truetype.h>

#include "atlas_file.h"
#include "charset.h"

// What the atlas's texels hold: three pseudo-distance channels (msdf), or
// those and the true signed distance in alpha (mtsdf), encoded alike.
enum class atlas_type {
    msdf,
    mtsdf
};

// What repairs the fields after they are evaluated: the generator's clash
// repair alone (clash, msdf_genGlyph's fields exactly), or then also every
// texel cell whose interpolated median would draw a false edge against the
// true distance (full).
enum class atlas_correction {
    clash,
    full
};

const char *atlas_type_name(atlas_type type);
// "msdf" or "mtsdf": the name every metric file gives the atlas's type.

const char *atlas_correction_name(atlas_correction correction);
// "clash" or "full", as the command line and the JSON spell them.

// A glyph by its index in one of the atlas's fonts.
struct atlas_glyph_ref {
    int font;   // position in the fallback list
    int index;  // glyph index in that font
    bool operator<(const atlas_glyph_ref &o) const
    {
        return font != o.font ? font < o.font : index < o.index;
    }
    bool operator==(const atlas_glyph_ref &o) const { return font == o.font && index == o.index; }
};

struct atlas_options {
    int px = 32;            // pixel height, as stbtt_ScaleForPixelHeight takes it
    float range = 4.0f;     // distance range in texels
    int border = 4;         // empty texels around every glyph's outline box
    charset chars;          // the code points asked for
    std::vector<atlas_glyph_ref> shaped;  // glyphs asked for by index (what shaping texts gave)
    int threads = 1;        // fields generated in parallel
    int max_size = 4096;    // largest side of one page in texels, a power of two
    int max_pages = 64;     // most pages a set may take
    // While the fields are made, called with (done, total) now and then from
    // the calling thread, and once with (total, total); none when empty.
    std::function<void(size_t done, size_t total)> progress;
    atlas_type type = atlas_type::msdf;
    atlas_correction correction = atlas_correction::clash;
};

struct atlas_glyph {
    uint32_t codepoint;  // for a glyph of atlas::shaped, atlas_no_code_point
    int font;            // position of its font in the fallback list
    int index;           // glyph index in the font
    int advance;      // font units
    bool has_field;   // false for a glyph without outline (space)
    int page;         // the page holding the field
    int x, y, w, h;   // the field's rectangle on its page, texels, y down
    int translate_x;  // output pixel x of the field's first column
    int translate_y;  // output pixel y (up) of its lowest row
};

struct atlas_kern {
    uint32_t first, second;  // code points
    int amount;              // font units, added to the advance of first
    int font = 0;            // the font of both glyphs
};

constexpr uint32_t atlas_no_code_point = 0xFFFFFFFF;

// One font's metrics, all at the same pixel height.
struct atlas_font_metrics {
    float scale;  // stbtt_ScaleForPixelHeight(font, px): output pixels per font unit
    int units_per_em;
    int ascent, descent, line_gap;  // font units, as stb_truetype reports them
};

// One texture of the atlas.
struct atlas_page {
    int width, height;               // texels
    std::vector<unsigned char> rgb;  // width * height texels of atlas::channels bytes, top row first
};

// What the font says about itself beyond its advances, in font units, y up.
struct atlas_font_info {
    bool bold = false, italic = false;  // OS/2 fsSelection or head macStyle
    bool has_cap_height = false, has_x_height = false;
    int cap_height = 0, x_height = 0;  // OS/2, else the top of H's and x's outline
    bool has_underline = false;
    int underline_position = 0;   // post: the underline's top, above the baseline (negative below)
    int underline_thickness = 0;  // post
};

// Code points with a glyph that one atlas holds at most: more than any real
// font maps (65,535 glyphs at most, a few shared), few enough that the JSON of
// them and of the kerning pairs below stays within atlas_file_max_json.
constexpr size_t atlas_max_glyphs = atlas_file_max_glyphs;

// Kerning pairs an atlas keeps at most (Lato, class-kerned, has 270,672 among
// all its code points), and steps the walk over the font's pair tables may
// take (a step is a probe of a binary search or an entry read; a real font's
// walk takes a few million). Past either, the pairs
// found so far are kept, in code point order, and the atlas says so.
constexpr size_t atlas_kerning_max_pairs = atlas_file_max_kerning;
constexpr uint64_t atlas_kerning_max_steps = (uint64_t)1 << 27;

enum class atlas_kerning_cut {
    none,
    pairs,  // more pairs than atlas_kerning_max_pairs
    steps,  // the tables took more than atlas_kerning_max_steps to read
};

struct atlas {
    // The first font's metrics, which place the lines.
    float scale;  // stbtt_ScaleForPixelHeight(font, px): output pixels per font unit
    int units_per_em;
    int ascent, descent, line_gap;         // font units, as stb_truetype reports them; a
                                           // negative line gap as 0
    atlas_font_info info;                  // the first font's
    std::vector<atlas_font_metrics> fonts;  // every font's, in fallback order
    int channels = 3;                  // bytes per texel: 3 (r, g, b) or 4 (and the true distance)
    std::vector<atlas_page> pages;     // one, unless the set does not fit one of max_size
    std::vector<atlas_glyph> glyphs;   // one per code point asked for that a font has, ascending;
                                       // code points of one glyph share its rectangle
    std::vector<atlas_glyph> shaped;   // the glyphs of options.shaped that no code point above
                                       // has, ascending (font, index); packed after those
    std::vector<atlas_kern> kerning;   // ascending (first, second), pairs within one font
    atlas_kerning_cut kerning_cut = atlas_kerning_cut::none;
    uint32_t kerning_cut_at = 0;  // the first code point whose pairs were not all kept
    std::vector<uint32_t> missing;    // code points asked for that no font has
    size_t malformed = 0;             // glyphs kept without outline, as unreadable or with an
                                      // inverted box
};

// One font the atlas was built from, as the JSON records it so that a
// renderer can find it again and shape with it.
struct atlas_font_file {
    std::string file;    // the file name, without folders
    std::string path;    // the absolute path it was read from
    std::string digest;  // shape_font_digest of its bytes
    int face;            // its index in a collection, else 0
    std::string family;  // its family name, or the file's stem
};

// What the metric files say about where the atlas came from.
struct atlas_names {
    std::string font_file;  // the first font's file name, without folders
    int face;               // its index in a collection, else 0
    std::string family;     // its family name, or the file's stem
    std::vector<std::string> png_files;  // each page's image file name, beside the metric files
    std::vector<atlas_font_file> fonts;  // every font, in fallback order
};

// The largest atlas side the search for what an oversized set would need
// goes up to, a power of two.
constexpr int atlas_largest_side_log2 = 16;
constexpr int atlas_largest_side = 1 << atlas_largest_side_log2;

struct atlas_too_large {
    size_t glyphs;      // glyphs asked for that the font has
    int width, height;  // the smallest single atlas that holds them; 0 when none up to
                        // atlas_largest_side
    bool pages;         // true when they fit pages of max_size but more than max_pages of them
};

std::vector<uint32_t> atlas_mapped_codes(const stbtt_fontinfo *font);
// Every code point from 0 to U+10FFFF that the font maps to a glyph other
// than 0, ascending.

// A loaded font and the length of the image it points into.
struct atlas_source {
    const stbtt_fontinfo *font;
    size_t file_size;
};

int atlas_build(atlas *out, const std::vector<atlas_source> &fonts, const atlas_options &opt,
                atlas_too_large *too_large);
// Generates, packs and measures the glyphs of opt.chars, each code point's
// from the first font that maps it, and those of opt.shaped. 0 on success;
// -1 when no glyph asked for is in the fonts; -2 when the rectangles do not
// fit opt.max_pages pages of opt.max_size, or one of them fits no page (then
// *too_large says what they would need); -3 when more than atlas_max_glyphs
// code points have a glyph (then too_large->glyphs counts them). The fonts
// are only read, from every worker thread at once.

int atlas_build(atlas *out, const stbtt_fontinfo *font, size_t file_size, const atlas_options &opt,
                atlas_too_large *too_large);
// The same with one font.

atlas_font_info atlas_read_font_info(const stbtt_fontinfo *font, size_t file_size);
// Style flags and line metrics from the font's OS/2, head and post tables,
// every read checked against file_size.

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
