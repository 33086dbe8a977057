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

// Effects drawn around the text, and the colours. Lengths are output pixels.
// Each effect reads a signed distance d from the field: the median of the
// three channels, or, for an mtsdf atlas, its alpha, the true distance, which
// stays a distance away from the edge where the median does not (round
// outline corners, a glow and a soft shadow that follow the outline).
// Everything is limited to the field's range: d reaches R / 2 texels, R * k / 2
// output pixels, beyond the edge.
struct render_color {
    double r, g, b, a;  // 0..1, not premultiplied
};

struct render_effects {
    render_color text = { 1, 1, 1, 1 };
    render_color background = { 0, 0, 0, 1 };  // opaque: the picture has no alpha
    double outline = 0;                         // width outside the edge; 0 for none
    render_color outline_color = { 0, 0, 0, 1 };
    bool shadow = false;
    double shadow_dx = 0, shadow_dy = 0;  // the shadow is the glyph moved by this, y down
    double shadow_softness = 0;           // its edge ramps over max(1, this) pixels
    render_color shadow_color = { 0, 0, 0, 0.5 };
    double glow = 0;  // the glow fades out over this distance from the edge; 0 for none
    render_color glow_color = { 1, 0.8, 0.2, 1 };

    bool plain() const;
    // White text on black with no effect: render_grey's picture.
};

std::vector<unsigned char> render_grey(const atlas_file &atlas, const layout_text &text, int px);
// text.width * text.height bytes, top row first: 255 * coverage rounded to
// nearest, white text on black. text must come from layout_run at px.

double render_coverage(const atlas_file &atlas, int tx, int ty, int tw, int th, double u, double v,
                       int px);
// The coverage, 0..1, of the glyph rectangle (tx, ty, tw, th) at texel point
// (u, v) of the atlas (texel i spans i .. i + 1), drawn at px pixels: the body
// of the fragment shader.

void render_layer_values(const atlas_file &atlas, int tx, int ty, int tw, int th, double u,
                         double v, int px, const render_effects &fx, double out[4]);
// The four coverages that text.frag.glsl writes at texel point (u, v) of the
// glyph rectangle: text, outline, shadow, glow (0..1 each).

std::vector<unsigned char> render_layers(const atlas_file &atlas, const layout_text &text, int px,
                                         const render_effects &fx);
// text.width * text.height pixels of four bytes, the coverages of every quad
// (widened by the shadow's offset and softness) combined by maximum, as the
// page's first pass draws them into an RGBA8 target.

std::vector<unsigned char> render_rgb(const atlas_file &atlas, const layout_text &text, int px,
                                      const render_effects &fx);
// The layers composed as compose.frag.glsl composes them: the background,
// then the shadow, the glow, the outline and the text over it, each by its
// coverage times its colour's alpha; three bytes a pixel.
