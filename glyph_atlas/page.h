// page.h - one self-contained HTML file that draws text from an atlas with
// WebGL 2: the atlas PNG and the metrics inlined, the shaders of
// text.vert.glsl and text.frag.glsl, the layout of layout.h redone in script,
// a slider for the size and a text box. It opens from disk with no server.
#pragma once

#include <string>

#include "atlas_file.h"
#include "layout.h"

std::string page_html(const atlas_file &atlas, const std::string &utf8, int px,
                      const std::vector<layout_line> *shaped);
// The page, drawing utf8 at px pixels when opened: the lines of shaped
// (layout_shape's of utf8) where given, at any size; text typed into its box
// is laid out by code point, as an atlas without fonts always is. Its canvas has the size and
// placement of layout_run's image and sits at the page's top-left corner with
// no margin, one canvas pixel per CSS pixel whatever the device pixel ratio,
// so that a screenshot at scale factor 1 compares with render_grey's image.
