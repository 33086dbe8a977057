// layout.cpp - pen positions, kerning and the image size of a text.
#include "layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "util.h"

std::vector<uint32_t> layout_decode(const std::string &utf8)
{
    return shape_decode(utf8);
}

bool layout_shape(const atlas_file &atlas, const shape_fonts &shaper, const std::string &utf8,
                  std::vector<layout_line> *lines, std::vector<uint32_t> *missing)
{
    std::unordered_set<uint32_t> reported;
    auto lacks = [&](uint32_t cp) {
        if (reported.insert(cp).second)
            missing->push_back(cp);
    };
    lines->clear();
    for (const std::vector<uint32_t> &codes : shape_split_lines(shape_decode(utf8))) {
        shape_line shaped;
        if (!shape_text_line(shaper, codes, &shaped))
            return false;
        layout_line line = { {}, 0.0 };
        // Clusters in logical order, to find where each one's characters end.
        std::vector<uint32_t> starts;
        for (const shape_glyph &s : shaped.glyphs)
            starts.push_back(s.cluster);
        std::sort(starts.begin(), starts.end());
        const std::vector<shape_glyph> &glyphs = shaped.glyphs;
        for (size_t i = 0; i < glyphs.size();) {
            size_t j = i + 1;
            while (j < glyphs.size() && glyphs[j].cluster == glyphs[i].cluster)
                j++;
            const uint32_t first = glyphs[i].cluster;
            const auto next = std::upper_bound(starts.begin(), starts.end(), first);
            const uint32_t end = next == starts.end() ? (uint32_t)codes.size() : *next;

            // A cluster whose shaped glyphs are all in the atlas is drawn as
            // shaped. One that needs a glyph the atlas lacks (a ligature or a
            // joining form in an atlas built by code point) is drawn as its
            // characters' own glyphs, each with its advance, where the atlas
            // has them all; otherwise each missing glyph is left out.
            bool complete = true, fallback = true;
            for (size_t g = i; g < j; g++)
                complete = complete && glyphs[g].index != 0 &&
                           atlas.find_glyph(glyphs[g].font, glyphs[g].index) != nullptr;
            std::vector<const atlas_file_glyph *> own;
            for (uint32_t c = first; c < end && !complete; c++) {
                own.push_back(atlas.find(codes[c]));
                fallback = fallback && own.back() != nullptr;
            }
            if (!complete && fallback) {
                if (glyphs[i].rtl)
                    std::reverse(own.begin(), own.end());
                for (const atlas_file_glyph *g : own) {
                    line.glyphs.push_back({ (size_t)(g - atlas.glyphs.data()), line.advance, 0.0 });
                    line.advance += g->advance;
                }
                i = j;
                continue;
            }
            for (; i < j; i++) {
                const shape_glyph &s = glyphs[i];
                if (s.index == 0) {
                    lacks(codes[s.cluster]);
                    continue;
                }
                // Font units to pixels at the atlas's size, as the file's
                // advances are.
                const double scale = atlas.fonts[(size_t)s.font].scale;
                const atlas_file_glyph *g = atlas.find_glyph(s.font, s.index);
                if (g == nullptr)
                    lacks(codes[s.cluster]);
                else
                    line.glyphs.push_back({ (size_t)(g - atlas.glyphs.data()),
                                            line.advance + (double)s.x_offset * scale,
                                            -((double)s.y_offset * scale) });
                line.advance += (double)s.x_advance * scale;
            }
        }
        lines->push_back(std::move(line));
    }
    return true;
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
               std::string *error, const shape_fonts *shaper)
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

    if (shaper != nullptr) {
        std::vector<layout_line> lines;
        if (!layout_shape(atlas, *shaper, utf8, &lines, &out->missing)) {
            *error = "out of memory while shaping the text";
            return -1;
        }
        for (size_t i = 0; i < lines.size(); i++) {
            const double baseline = margin + (double)i * line_step + atlas.ascender * k;
            for (const layout_glyph &lg : lines[i].glyphs) {
                const atlas_file_glyph &g = atlas.glyphs[lg.glyph];
                if (!g.has_box)
                    continue;
                const double x = margin + lg.x * k, y = baseline + lg.y * k;
                out->quads.push_back({ x + g.left * k, y + g.top * k, x + g.right * k,
                                       y + g.bottom * k, g.x, g.y, g.w, g.h });
            }
            widest = std::max(widest, lines[i].advance * k);
        }
        line = (int)lines.size() - 1;
    }
    for (const uint32_t cp : shaper != nullptr ? std::vector<uint32_t>() : layout_decode(utf8)) {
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
