// library_internal.h - what the library's objects hold behind their public
// handles: the checked font and an atlas in the forms the internals take.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <stb_truetype.h>

#include "atlas_build.h"
#include "atlas_file.h"
#include "glyph_atlas/glyph_atlas.h"

namespace glyph_atlas {

struct font::data {
    std::vector<unsigned char> bytes;  // the whole file; info points into it
    stbtt_fontinfo info;
    int face = 0;
    std::string name;       // the path as given to open, for messages
    std::string file_name;  // without folders; "" when opened from memory
    std::string path;       // the absolute path it was read from; "" when opened from memory
    std::string family;
};

struct atlas::data {
    atlas_file drawn;                 // what layout and the renderer read
    std::vector<atlas_glyph> glyphs;  // the public view of drawn.glyphs
    size_t coded = 0;                 // glyphs[0 .. coded) have a code point, ascending
    // mtsdf only: each page's r, g, b and a interleaved, as texels() gives
    // them (drawn keeps the alpha apart, as the renderer reads it).
    std::vector<std::vector<unsigned char>> interleaved;
    std::vector<atlas::font_record> records;  // drawn.fonts, as fonts() gives them
    atlas_notes notes;
    font_metrics metrics = {};
    // Only for an atlas from build_atlas: what the metric files are written
    // from (made's pages keep their sizes; the texels are in drawn).
    bool built = false;
    ::atlas made;
    ::atlas_options options;
    atlas_names names;
};

// The internal options of a field, checked: px, range, border and what the
// build of the tool supports. ok() when *out may be used.
status field_options_check(const field_options &in, ::atlas_options *out);

// The plane box of a field placed as the generator places it.
inline plane_box plane_of(int translate_x, int translate_y, int w, int h)
{
    return { (double)translate_x - 0.5, -((double)(translate_y + h) - 0.5),
             (double)(translate_x + w) - 0.5, -((double)translate_y - 0.5) };
}

inline status fail(status_code code, std::string message)
{
    return { code, std::move(message) };
}

}  // namespace glyph_atlas
