// layout.cpp - pen positions, kerning and the image size of a text.
#include "layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "util.h"

std::vector<uint32_t> layout_decode(const std::string &utf8)
{
    std::vector<uint32_t> cps;
    const char *s = utf8.data();
    size_t left = utf8.size();
    while (left > 0) {
        uint_least32_t cp = 0;
        const size_t used = grapheme_decode_utf8(s, left, &cp);
        s += used;
        left -= used;
        cps.push_back((uint32_t)cp);
    }
    return cps;
}

// The first pixel column (or row) whose centre lies at or past edge, kept
// within 0..limit; an edge far outside the image is clamped before it is
// converted to int.
static int first_centre_at(double edge, int limit)
{
    const double i = std::ceil(edge - 0.5);
    if (!(i > 0.0))
        return 0;
    return i < (double)limit ? (int)i : limit;
}

void layout_pixels(double lo, double hi, int limit, int *first, int *end)
{
    *first = first_centre_at(lo, limit);
    *end = std::max(*first, first_centre_at(hi, limit));
    if (!(hi > lo))
        *end = *first;
}

int layout_run(const atlas_file &atlas, const std::string &utf8, int px, layout_text *out,
               std::string *error)
{
    if (px < layout_min_px || px > layout_max_px) {
        *error = "--px " + std::to_string(px) + " is outside " + std::to_string(layout_min_px) +
                 ".." + std::to_string(layout_max_px);
        return -1;
    }
    const double k = (double)px / atlas.px;
    const double margin = std::ceil((double)px / 4.0);
    const double line_step = std::ceil(atlas.line_height * k);

    out->quads.clear();
    out->missing.clear();
    double widest = 0.0;  // pixels: the longest line's advance
    double pen_x = margin;
    int line = 0;
    const atlas_file_glyph *prev = nullptr;  // the last glyph drawn on this line
    std::unordered_set<uint32_t> reported;   // out->missing, for lookups

    for (const uint32_t cp : layout_decode(utf8)) {
        if (cp == '\n') {
            widest = std::max(widest, pen_x - margin);
            pen_x = margin;
            line++;
            prev = nullptr;
            continue;
        }
        const atlas_file_glyph *g = atlas.find(cp);
        if (g == nullptr) {
            if (reported.insert(cp).second)
                out->missing.push_back(cp);
            continue;
        }
        if (prev != nullptr)
            pen_x += atlas.kern(prev->codepoint, g->codepoint) * k;
        if (g->has_box) {
            const double baseline = margin + (double)line * line_step + atlas.ascender * k;
            out->quads.push_back({ pen_x + g->left * k, baseline + g->top * k, pen_x + g->right * k,
                                   baseline + g->bottom * k, g->x, g->y, g->w, g->h });
        }
        pen_x += g->advance * k;
        prev = g;
    }
    widest = std::max(widest, pen_x - margin);

    // Sizes are checked as doubles: a long text at 4096 px would overflow an
    // int, and an absurd advance in the file overflows even a double.
    const double w = std::ceil(widest) + 2.0 * margin;
    const double h = (double)(line + 1) * line_step + 2.0 * margin;
    if (!(w <= (double)layout_max_side) || !(h <= (double)layout_max_side)) {
        char size[64];
        std::snprintf(size, sizeof size, "%.0f x %.0f", w, h);
        *error = std::string("the image would be ") + size + " pixels, more than " +
                 std::to_string(layout_max_side) + " on a side";
        return -1;
    }
    out->width = (int)w;
    out->height = (int)h;

    // What the renderer will visit, quad by quad, within the image.
    double drawn = 0.0;
    for (const layout_quad &q : out->quads) {
        int i0, i1, j0, j1;
        layout_pixels(q.x0, q.x1, out->width, &i0, &i1);
        layout_pixels(q.y0, q.y1, out->height, &j0, &j1);
        drawn += (double)(i1 - i0) * (double)(j1 - j0);
    }
    if (drawn > layout_max_drawn) {
        char count[64];
        std::snprintf(count, sizeof count, "%.0f", drawn);
        *error = std::string("the text's glyphs would cover ") + count + " pixels, more than " +
                 std::to_string((int64_t)layout_max_drawn);
        return -1;
    }
    return 0;
}
