// atlas_file.h - an atlas as `glyph_atlas build` writes it, read back for
// drawing: PREFIX.json (metrics, glyph rectangles and plane boxes, kerning)
// and the RGB (or, for an mtsdf atlas, RGBA) PNG it names.
//
// Lengths are output pixels at the atlas's own pixel size (atlas.px) unless
// marked as texels; y points down throughout, as in the file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct atlas_file_glyph {
    uint32_t codepoint;
    double advance;                   // pixels
    bool has_box;                     // false for a glyph without an outline (space)
    int x, y, w, h;                   // texels: the glyph's rectangle in the atlas, y down
    double left, top, right, bottom;  // pixels: the rectangle's outer edges relative to the
                                      // pen on the baseline, y down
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

    std::vector<atlas_file_glyph> glyphs;                     // by ascending code point
    std::map<std::pair<uint32_t, uint32_t>, double> kerning;  // (first, second) -> pixels

    const atlas_file_glyph *find(uint32_t codepoint) const;
    // The glyph of codepoint, or nullptr when the atlas lacks it.

    double kern(uint32_t first, uint32_t second) const;
    // The adjustment added to first's advance when second follows it; 0 when
    // the pair has none.
};

constexpr int atlas_file_max_side = 16384;  // texels, either side of the atlas

int atlas_file_load(const std::string &json_path, atlas_file *out, std::string *error);
// Reads the JSON at json_path and the PNG it names (relative to the JSON's
// folder) and checks that they belong together: every field the renderers
// need is present with a sensible value, the PNG's size is the one the JSON
// states, and every glyph rectangle lies inside it. 0 on success; -1 with a
// one-line reason in *error (naming the file) otherwise, *out then partly filled.
