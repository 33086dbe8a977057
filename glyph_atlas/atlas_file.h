// atlas_file.h - an atlas as `glyph_atlas build` writes it, read back for
// drawing: PREFIX.json (metrics, glyph rectangles and plane boxes, kerning)
// and the RGB PNG pages it names, each read only when asked for.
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
    int page;                         // the page holding the rectangle
};

// One texture of the atlas.
struct atlas_file_page {
    std::string file;                // its name in the JSON
    std::string path;                // where it is read from
    int width = 0, height = 0;       // texels, as the JSON states them
    bool loaded = false;             // rgb and png hold the file
    std::vector<unsigned char> rgb;  // width * height texels of r, g, b, top row first
    std::vector<unsigned char> png;  // the PNG file as it is, for pages that inline it
};

struct atlas_file {
    // Font metrics, pixels.
    double ascender;     // above the baseline, positive
    double descender;    // below the baseline, negative
    double line_height;  // baseline to baseline

    double px;              // the pixel height the fields were generated at
    double distance_range;  // texels: a texel value spans distances -R/2 .. +R/2

    std::vector<atlas_file_page> pages;  // at least one
    std::string json_path;               // where the JSON was read from

    std::vector<atlas_file_glyph> glyphs;                     // by ascending code point
    std::map<std::pair<uint32_t, uint32_t>, double> kerning;  // (first, second) -> pixels

    const atlas_file_glyph *find(uint32_t codepoint) const;
    // The glyph of codepoint, or nullptr when the atlas lacks it.

    double kern(uint32_t first, uint32_t second) const;
    // The adjustment added to first's advance when second follows it; 0 when
    // the pair has none.
};

constexpr int atlas_file_max_side = 16384;  // texels, either side of a page
constexpr int atlas_file_max_pages = 4096;

int atlas_file_read(const std::string &json_path, atlas_file *out, std::string *error);
// Reads the JSON at json_path and checks it: every field the renderers need
// is present with a sensible value and every glyph rectangle lies inside its
// page. Page paths are taken relative to the JSON's folder; no page is read.
// 0 on success; -1 with a one-line reason in *error (naming the file)
// otherwise, *out then partly filled.

int atlas_file_load_pages(atlas_file *atlas, const std::vector<bool> &wanted, std::string *error);
// Reads every page k with wanted[k] (missing entries are not wanted) and
// checks that its PNG has the size the JSON states. 0 on success; -1 with a
// one-line reason in *error.

int atlas_file_load(const std::string &json_path, atlas_file *out, std::string *error);
// atlas_file_read, then every page.
