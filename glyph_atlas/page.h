// page.h - one self-contained HTML file that draws text from an atlas with
// WebGL 2: the atlas PNG and the metrics inlined, the shaders of
// text.vert.glsl and text.frag.glsl, the layout of layout.h redone in script,
// a slider for the size and a text box. It opens from disk with no server.
#pragma once

#include <string>

#include "atlas_file.h"
#include "layout.h"
#include "render.h"

// What the page needs to shape text typed into its box: HarfBuzz's
// WebAssembly build (npm's harfbuzzjs: hb.wasm, its loader hb.js and the
// wrapper hbjs.js) and the atlas's font files.
struct page_shaper {
    std::vector<unsigned char> wasm;
    std::string loader, wrapper;
    std::vector<const std::vector<unsigned char> *> fonts;  // the atlas's, in order
};

constexpr size_t page_max_embedded_fonts = 16u << 20;  // bytes of font files a page carries

std::string page_html(const atlas_file &atlas, const std::string &utf8, int px,
                      const std::vector<layout_line> *shaped,
                      const std::vector<uint32_t> &text_missing = {},
                      const page_shaper *shaper = nullptr,
                      const render_effects &fx = render_effects());
// The page, drawing utf8 at px pixels when opened: the lines of shaped
// (layout_shape's of utf8, with the code points it lacked in text_missing)
// where given, at any size; text typed into its box
// is shaped in the page where shaper is given (HarfBuzz for the glyphs and
// positions, a simplified bidirectional order: runs by script, neutral
// characters with the run before them), else laid out by code point, as an
// atlas without fonts always is. Its canvas has the size and
// placement of layout_run's image and sits at the page's top-left corner with
// no margin, one canvas pixel per CSS pixel whatever the device pixel ratio,
// so that a screenshot at scale factor 1 compares with render_grey's image
// (render_rgb's with effects, which start as fx and have controls below the
// canvas).
