// layout.h - where each glyph of a text goes when drawn from an atlas at a
// given pixel size: the placement that the CPU renderer and the page share, so
// that their images can be compared pixel for pixel.
//
// At N pixels every length of the atlas is multiplied by k = N / atlas px. With
// a margin M = ceil(N / 4) the image is ceil(widest line's advance) + 2M wide
// and lines * ceil(line height * k) + 2M high; line i's pen starts at
// x = M on the baseline y = M + i * ceil(line height * k) + ascender * k (y
// down), so every line keeps the whole-pixel band the height counts for it.
// A glyph's quad is the pen plus its plane box times k, in floating point: no
// snapping to whole pixels. The pen then moves by (advance + kerning with the
// next glyph) * k. page.cpp's script repeats this arithmetic in the same order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atlas_file.h"
#include "shape.h"

struct layout_quad {
    double x0, y0, x1, y1;  // output pixels, y down: the quad's edges
    int tx, ty, tw, th;     // texels: the glyph's rectangle, mapped linearly onto the quad
};

struct layout_text {
    int width, height;  // output pixels
    std::vector<layout_quad> quads;
    std::vector<uint32_t>
        missing;  // code points the atlas lacks, each once, in order of appearance
};

constexpr int layout_min_px = 1;
constexpr int layout_max_px = 4096;
constexpr int layout_max_side = 16384;  // output pixels, either side of the image
// Output pixels that the quads of one text may cover in all, counted once per
// quad: twice the largest image, so that drawing costs what an image of the
// largest size filled with text costs, not what the text's length allows.
constexpr double layout_max_drawn = (double)((int64_t)2 * layout_max_side * layout_max_side);

void layout_pixels(double lo, double hi, int limit, int *first, int *end);
// The pixels first .. end - 1 along one axis whose centres (i + 0.5) lie in
// [lo, hi), as a GPU rasterises a quad, kept within 0..limit; none (first =
// end) when the span misses the image or is empty or not a number.

// A shaped glyph, placed at the atlas's own size.
struct layout_glyph {
    size_t glyph;  // position in atlas_file::glyphs
    double x, y;   // pixels at atlas.px: where its pen sits, from the line's start on the
                   // baseline, y down (offsets included)
};

struct layout_line {
    std::vector<layout_glyph> glyphs;  // left to right
    double advance;                    // pixels at atlas.px
};

bool layout_shape(const atlas_file &atlas, const shape_fonts &shaper, const std::string &utf8,
                  std::vector<layout_line> *lines, std::vector<uint32_t> *missing);
// Shapes each line of utf8 (shape_text_line) with the atlas's fonts, which
// the shaper must hold in their order: HarfBuzz's advances and offsets in
// each glyph's own font units times that font's scale. A cluster that needs
// a glyph the atlas lacks (a ligature, a joining form, in an atlas built by
// code point) is placed as its characters' own glyphs with their advances,
// where the atlas has them all. Otherwise a character no font has is left out
// (no glyph, no advance) and a glyph the atlas lacks keeps its advance but is
// not listed; either adds the cluster's first code point to *missing, once.
// False only when the shaper runs out of memory.

std::vector<uint32_t> layout_decode(const std::string &utf8);
// The code points of utf8 as the layout reads them: an invalid or truncated
// sequence decodes as one U+FFFD per byte it skips.

int layout_run(const atlas_file &atlas, const std::string &utf8, int px, layout_text *out,
               std::string *error, const shape_fonts *shaper = nullptr);
// Lays out utf8 (a newline starts a new line; an invalid byte decodes as
// U+FFFD) at px pixels.
//
// Without a shaper, by code point: each code point's glyph, the pen moved by
// its advance and the atlas's kerning. Code points the atlas lacks are left
// out as if absent from the text, so kerning joins their neighbours, and are
// listed in out->missing.
//
// With a shaper: the lines of layout_shape, each glyph's quad at its place
// times N / atlas.px from the line's start.
//
// 0 on success; -1 with a one-line reason in *error when px is outside
// layout_min_px..layout_max_px, the image would be larger than
// layout_max_side on a side, its quads would cover more than
// layout_max_drawn pixels, or the shaper runs out of memory.
