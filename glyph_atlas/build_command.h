// build_command.h - `glyph_atlas build`: from a font file to PREFIX.png,
// PREFIX.json and PREFIX.fnt.
#pragma once

#include <string>

#include "atlas_build.h"

struct build_request {
    std::string font_path;
    std::string prefix;  // output path without extension; "" for the font's stem here
    int face = 0;        // font index in a collection
    bool quiet = false;  // no progress and no summary
    atlas_options atlas;
};

int build_command(const build_request &req);
// Runs the build and returns the exit status: 0 when all three files were
// written, 1 when the input fails (unreadable or non-font file, no such face,
// no glyph, too many glyphs for the largest atlas) or the output cannot be
// written; then no file is left behind. Messages go to stderr, one line each.
