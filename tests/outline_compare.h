// outline_compare.h - one glyph drawn alone two ways at the same scale and
// placement: from a distance-field atlas built in memory, through the
// renderer's shader body, and by FreeType's anti-aliased rasteriser straight
// from the font's unhinted outline; and how far the two agree. Shared by the
// outline test and tools/outline_sweep, so it needs no test framework.
#ifndef TESTS_OUTLINE_COMPARE_H
#define TESTS_OUTLINE_COMPARE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "atlas_build.h"
#include "atlas_file.h"
#include "render.h"

// An atlas as the renderer reads it, from the build's result in memory: the
// same numbers the JSON would carry, without the files.
inline atlas_file outline_atlas_file(const atlas &a, const atlas_options &opt)
{
    atlas_file f;
    const double s = (double)a.scale;
    f.ascender = a.ascent * s;
    f.descender = a.descent * s;
    f.line_height = (a.ascent - a.descent + a.line_gap) * s;
    f.px = opt.px;
    f.distance_range = opt.range;
    f.width = a.width;
    f.height = a.height;
    f.rgb = a.rgb;
    for (const atlas_glyph &g : a.glyphs) {
        atlas_file_glyph r = {};
        r.codepoint = g.codepoint;
        r.advance = g.advance * s;
        r.has_box = g.has_field;
        if (g.has_field) {
            r.x = g.x;
            r.y = g.y;
            r.w = g.w;
            r.h = g.h;
            r.left = (double)g.translate_x - 0.5;
            r.top = -((double)(g.translate_y + g.h) - 0.5);
            r.right = (double)(g.translate_x + g.w) - 0.5;
            r.bottom = -((double)g.translate_y - 0.5);
        }
        f.glyphs.push_back(r);
    }
    return f;
}

struct outline_picture {
    int width = 0, height = 0;
    std::vector<unsigned char> px;  // width * height grey levels, top row first
};

// Where a glyph is drawn at px pixels: a picture that holds its quad with a
// margin, the pen on whole pixels (y down from the top).
struct outline_frame {
    int width, height;
    double pen_x, pen_y;
};

inline outline_frame outline_frame_of(const atlas_file &a, const atlas_file_glyph &g, int px)
{
    const double k = px / a.px;
    const int margin = 2;
    outline_frame fr;
    fr.pen_x = margin - std::floor(g.left * k);
    fr.pen_y = margin - std::floor(g.top * k);
    fr.width = (int)std::ceil((g.right - g.left) * k) + 2 * margin + 1;
    fr.height = (int)std::ceil((g.bottom - g.top) * k) + 2 * margin + 1;
    return fr;
}

// The glyph's quad drawn from the atlas at px pixels, pixel by pixel as the
// fragment shader draws it.
inline outline_picture outline_from_atlas(const atlas_file &a, const atlas_file_glyph &g, int px,
                                          const outline_frame &fr)
{
    outline_picture p;
    p.width = fr.width;
    p.height = fr.height;
    p.px.assign((size_t)fr.width * (size_t)fr.height, 0);
    const double k = px / a.px;
    const double x0 = fr.pen_x + g.left * k, x1 = fr.pen_x + g.right * k;
    const double y0 = fr.pen_y + g.top * k, y1 = fr.pen_y + g.bottom * k;
    for (int j = 0; j < fr.height; j++)
        for (int i = 0; i < fr.width; i++) {
            const double cx = i + 0.5, cy = j + 0.5;
            if (cx < x0 || cx >= x1 || cy < y0 || cy >= y1)
                continue;
            const double u = g.x + (cx - x0) * g.w / (x1 - x0);
            const double v = g.y + (cy - y0) * g.h / (y1 - y0);
            const double cov = render_coverage(a, g.x, g.y, g.w, g.h, u, v, px);
            p.px[(size_t)j * (size_t)fr.width + (size_t)i] =
                (unsigned char)std::lround(cov * 255.0);
        }
    return p;
}

struct outline_spans {
    outline_picture *pic;
};

inline void outline_span_sink(int y, int count, const FT_Span *spans, void *user)
{
    outline_picture *pic = static_cast<outline_spans *>(user)->pic;
    const int row = pic->height - 1 - y;  // spans count rows up from the bottom
    for (int s = 0; s < count; s++)
        for (int x = spans[s].x; x < spans[s].x + (int)spans[s].len; x++)
            pic->px[(size_t)row * (size_t)pic->width + (size_t)x] = spans[s].coverage;
}

// FreeType's rendering of glyph index of face, unhinted and in font units,
// at scale output pixels per font unit, with the pen where fr puts it.
// Returns false when FreeType cannot load the glyph.
inline bool outline_from_freetype(FT_Library lib, FT_Face face, unsigned index, double scale,
                                  const outline_frame &fr, outline_picture *out)
{
    out->width = fr.width;
    out->height = fr.height;
    out->px.assign((size_t)fr.width * (size_t)fr.height, 0);
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return false;
    FT_Outline *o = &face->glyph->outline;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || o->n_points == 0)
        return true;
    const double base_up = fr.height - fr.pen_y;  // the baseline, y up from the bottom
    for (int i = 0; i < o->n_points; i++) {
        o->points[i].x = (FT_Pos)std::lround(((double)o->points[i].x * scale + fr.pen_x) * 64.0);
        o->points[i].y = (FT_Pos)std::lround(((double)o->points[i].y * scale + base_up) * 64.0);
    }
    outline_spans t = { out };
    FT_Raster_Params params = {};
    params.source = o;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = outline_span_sink;
    params.user = &t;
    params.clip_box = { 0, 0, fr.width, fr.height };
    return FT_Outline_Render(lib, o, &params) == 0;
}

// |A & B| / |A | B| of the pixels at 128 or above; 1 when neither has any.
inline double outline_iou(const outline_picture &a, const outline_picture &b)
{
    size_t both = 0, either = 0;
    const size_t n = std::min(a.px.size(), b.px.size());
    for (size_t i = 0; i < n; i++) {
        both += a.px[i] >= 128 && b.px[i] >= 128;
        either += a.px[i] >= 128 || b.px[i] >= 128;
    }
    return either == 0 ? 1.0 : (double)both / (double)either;
}

#endif  // TESTS_OUTLINE_COMPARE_H
