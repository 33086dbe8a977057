// bmfont.h - the atlas's metrics as an AngelCode BMFont text file.
#pragma once

#include <string>

#include "atlas_build.h"

std::string bmfont_text(const atlas &a, const atlas_options &opt, const atlas_names &names);
// The whole file: info, common, one page, the chars and the kerning pairs.
// Lengths are in texels, rounded to the nearest integer, halves up; a kerning
// pair that rounds to 0 is left out.
