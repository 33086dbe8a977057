// atlas_file.h - an atlas as `glyph_atlas build` writes it, read back for
// drawing: PREFIX.json (metrics, glyph rectangles and plane boxes, kerning)
// and the RGB (or, for an mtsdf atlas, RGBA) PNG it names.
//
// Lengths are output pixels at the atlas's own pixel size (atlas.px) unless
// marked as texels; y points down throughout, as in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

constexpr uint32_t atlas_file_no_code_point = 0xFFFFFFFF;

struct atlas_file_glyph {
    uint32_t codepoint;  // the (lowest) code point mapped to it, else atlas_file_no_code_point
    int font;            // position of its font in atlas_file::fonts; 0 in older atlases
    uint32_t index;      // glyph index in that font
    double advance;                   // pixels
    bool has_box;                     // false for a glyph without an outline (space)
    int x, y, w, h;                   // texels: the glyph's rectangle in the atlas, y down
    double left, top, right, bottom;  // pixels: the rectangle's outer edges relative to the
                                      // pen on the baseline, y down
};

// A font the atlas was built from, as its JSON records it.
struct atlas_file_font {
    std::string file;    // the file name
    std::string path;    // where it was read from when the atlas was built
    std::string digest;  // shape_font_digest of the file
    int face;
    double scale;  // output pixels per font unit at px
};

struct atlas_file {
    // Font metrics, pixels.
    double ascender;     // above the baseline, positive
    double descender;    // below the baseline, negative
    double line_height;  // baseline to baseline

    double px;              // the pixel height the fields were generated at
    double distance_range;  // texels: a texel value spans distances -R/2 .. +R/2

    int width, height;               // texels
    std::vector<unsigned char> rgb;  // width * height texels of r, g, b, top row first
    bool true_distance = false;      // an mtsdf atlas: its PNG's alpha holds the true distance
    std::vector<unsigned char> alpha;  // width * height bytes of it, top row first; else empty
    std::vector<unsigned char> png;  // the PNG file as it is, for pages that inline it
    std::string png_path;            // where it was read from

    // The fonts, in fallback order; empty in an atlas written before they
    // were recorded (version 1), which is laid out by code point.
    std::vector<atlas_file_font> fonts;
    // Version 1: by ascending code point. Later: by ascending (font, index).
    std::vector<atlas_file_glyph> glyphs;
    std::vector<std::pair<uint32_t, size_t>> codes;           // code point -> glyphs[i], ascending
    std::map<std::pair<uint32_t, uint32_t>, double> kerning;  // (first, second) -> pixels

    const atlas_file_glyph *find(uint32_t codepoint) const;
    // The glyph of codepoint, or nullptr when the atlas lacks it.

    const atlas_file_glyph *find_glyph(int font, uint32_t index) const;
    // The glyph of that index in that font, or nullptr (always in version 1).

    double kern(uint32_t first, uint32_t second) const;
    // The adjustment added to first's advance when second follows it; 0 when
    // the pair has none.
};

// What the JSON's "generator" and "version" say; a reader refuses others,
// whose layout it cannot know.
constexpr const char *atlas_file_generator = "glyph_atlas";
constexpr int atlas_file_version = 2;  // 2: glyphs by font and index, the fonts recorded

// Bounds on what an atlas may hold. The writer makes nothing beyond them, so
// a file past one was not written by it and is refused before it costs memory.
constexpr int atlas_file_max_side = 16384;              // texels, either side of the atlas
constexpr int atlas_file_max_px = 1024;                 // atlas.px
constexpr double atlas_file_max_range = 256.0;          // atlas.distance_range, texels
constexpr size_t atlas_file_max_glyphs = (size_t)1 << 17;  // glyph records
constexpr size_t atlas_file_max_kerning = (size_t)1 << 19;  // kerning pairs
// Room for the most glyphs and pairs above as the writer lays them out, at
// about 400 and 82 bytes each; such a file takes the reader some 750 MB.
constexpr size_t atlas_file_max_json = (size_t)96 << 20;  // bytes of JSON

double atlas_file_max_length(double px);
// The largest magnitude, in pixels, of any length in an atlas made at px:
// each is a 16-bit font value times the scale (at most px per font unit, the
// scale being px over ascent - descent, a whole number of units), plus at most
// an atlas side of texels. Bounding every length by it keeps every product
// the layout and the renderer form finite.

int atlas_file_load(const std::string &json_path, atlas_file *out, std::string *error);
// Reads the JSON at json_path and the PNG it names (a regular file beside the
// JSON) and checks that they belong together: every field the renderers need
// is present with a sensible value, the PNG is 8-bit RGB of the size the JSON
// states, and every glyph rectangle lies inside it. Both files are read with a
// size bound. 0 on success; -1 with a one-line reason in *error (naming the
// file) otherwise, *out then partly filled. Throws nothing but std::bad_alloc.

int atlas_file_parse(const std::string &json_name, const std::string &text, atlas_file *out,
                     std::string *png_name, std::string *error);
// The JSON part of atlas_file_load: checks text (named json_name in messages)
// and fills *out but for the image, and *png_name with the PNG's file name,
// which has no folder in it. 0 or -1 as above.

int atlas_file_decode_png(const std::string &png_name, atlas_file *out, std::string *error);
// The PNG part of atlas_file_load: checks the bytes in out->png (named png_name
// in messages) against the size atlas_file_parse read and decodes them into
// out->rgb. 0 or -1 as above.
