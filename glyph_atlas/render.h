// render.h - text drawn from an atlas on the CPU, exactly as text.frag.glsl
// draws it on the GPU, so that the picture a user sees in the page and the
// PNG are the same up to the GPU's float rounding.
//
// Each output pixel whose centre lies inside a glyph's quad maps linearly onto
// the glyph's texel rectangle. The point is clamped to the centres of the
// rectangle's outermost texels, so that no neighbouring glyph bleeds in, and
// the atlas is sampled there bilinearly between texel centres (the GPU's
// LINEAR filtering). The median of the three channels m gives the coverage
// clamp((m - 0.5) * R * k + 0.5, 0, 1): m - 0.5 is a signed distance in units
// of the distance range R texels, and R * k turns it into output pixels, so
// the edge ramps over one output pixel at any size. Overlapping quads combine
// by maximum (the page's MAX blend equation).
#pragma once

#include <vector>

#include "atlas_file.h"
#include "layout.h"

std::vector<unsigned char> render_grey(const atlas_file &atlas, const layout_text &text, int px);
// text.width * text.height bytes, top row first: 255 * coverage rounded to
// nearest, white text on black. text must come from layout_run at px, and
// every page its quads name must be loaded.

double render_coverage(const atlas_file &atlas, int page, int tx, int ty, int tw, int th, double u,
                       double v, int px);
// The coverage, 0..1, of the glyph rectangle (tx, ty, tw, th) of the page at
// texel point (u, v) (texel i spans i .. i + 1), drawn at px pixels: the body
// of the fragment shader. The page must be loaded.
