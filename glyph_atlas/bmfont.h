// bmfont.h - the atlas's metrics as AngelCode BMFont files, text and XML.
#pragma once

#include <string>

#include "atlas_build.h"

std::string bmfont_text(const atlas &a, const atlas_options &opt, const atlas_names &names);
// The text file: info, common, one page line per page, the distance field's
// kind and range, the chars and the kerning pairs. Lengths are in texels,
// rounded to the nearest integer, halves up; a kerning pair that rounds to 0
// is left out.

std::string bmfont_xml(const atlas &a, const atlas_options &opt, const atlas_names &names);
// The XML file with the very values of bmfont_text, every string escaped.
