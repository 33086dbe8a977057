// build_command.h - `glyph_atlas build`: from a font file to PREFIX.png,
// PREFIX.json and PREFIX.fnt.
#pragma once

#include <string>
#include <vector>

#include "atlas_build.h"

struct build_request {
    std::vector<std::string> font_paths;  // fallback order
    std::vector<int> faces;  // font index in a collection, per font in turn; 0 for the rest
    std::string prefix;      // output path without extension; "" for the first font's stem here
    std::vector<std::string> texts;       // whose shaped glyphs go in
    std::vector<std::string> text_files;  // the same, read from UTF-8 files
    bool quiet = false;  // no progress and no summary
    atlas_options atlas;
};

int build_command(const build_request &req);
// Runs the build and returns the exit status: 0 when all three files were
// written, also when some code points are in no font (stderr names or counts
// them); 1 when the input fails (unreadable or non-font file, no such face,
// an unreadable text file, no glyph, too many glyphs for the largest atlas)
// or the output cannot be written; then no file is left behind. Messages go
// to stderr, one line each.
