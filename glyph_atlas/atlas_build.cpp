// atlas_build.cpp - generation and packing: the glyphs' fields in parallel,
// their rectangles packed with stb_rect_pack, the atlas composed, and the
// metrics and kerning pairs collected.
#include "atlas_build.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <stb_rect_pack.h>

#include "font_check.h"
#include "font_file.h"
#include "msdf_c/msdf.h"
#include "parallel.h"

namespace {

constexpr uint32_t last_code_point = 0x10FFFF;

// Empty texels between two rectangles of the atlas.
constexpr int spacing = 1;

// A generated field, quantised; empty for a glyph without outline.
struct field {
    std::vector<unsigned char> bytes;  // w * h texels of r, g, b, top row first
    int w = 0, h = 0;
    int translate_x = 0, translate_y = 0;
    bool ok = false;
};

}  // namespace

uint8_t atlas_encode(float v)
{
    float c = v;
    if (!(c > 0.0f))  // also catches NaN
        c = 0.0f;
    else if (c > 1.0f)
        c = 1.0f;
    return (uint8_t)(255.0f * c + 0.5f);
}

std::vector<uint32_t> atlas_mapped_codes(const stbtt_fontinfo *font)
{
    // stb_truetype has no enumeration of its character map; asking for every
    // code point is a binary search each, a few tens of milliseconds in all.
    std::vector<uint32_t> codes;
    for (uint32_t c = 0; c <= last_code_point; c++)
        if (stbtt_FindGlyphIndex(font, (int)c) != 0)
            codes.push_back(c);
    return codes;
}

// The field of a glyph that glyph_drawable accepted.
static field make_field(const stbtt_fontinfo *font, int index, const atlas_options &opt,
                        float scale, float range)
{
    field f;
    // Each call reads the font through its own copy of the record.
    stbtt_fontinfo local = *font;
    msdf_AllocCtx heap = font_file_heap();
    msdf_Result r;
    if (!msdf_genGlyph(&r, &local, index, (uint32_t)opt.border, scale, range, &heap))
        return f;
    // A field of no texels (a zero-width outline without border) has no
    // rectangle to draw from.
    if (r.width <= 0 || r.height <= 0) {
        heap.free(r.rgb, heap.ctx);
        return f;
    }
    f.ok = true;
    f.w = r.width;
    f.h = r.height;
    f.translate_y = r.yOffset;
    // The generator's first column: its origin truncated toward zero, less
    // the border, exactly as it sizes the field.
    int ix0 = 0, iy0 = 0, ix1 = 0, iy1 = 0;
    stbtt_GetGlyphBox(&local, index, &ix0, &iy0, &ix1, &iy1);
    f.translate_x = (int)((float)ix0 * scale) - opt.border;
    const size_t n = (size_t)r.width * (size_t)r.height * 3;
    f.bytes.resize(n);
    for (size_t i = 0; i < n; i++)
        f.bytes[i] = atlas_encode(r.rgb[i]);
    heap.free(r.rgb, heap.ctx);
    return f;
}

// Packs the rectangles into a width x height atlas; true when all fit. Each
// rectangle takes `spacing` more texels to its right and below, and so does
// the target, so that a rectangle may touch the atlas's right and bottom edges.
static bool pack(std::vector<stbrp_rect> &rects, int width, int height)
{
    stbrp_context ctx;
    std::vector<stbrp_node> nodes((size_t)width + spacing);
    stbrp_init_target(&ctx, width + spacing, height + spacing, nodes.data(), (int)nodes.size());
    return stbrp_pack_rects(&ctx, rects.data(), (int)rects.size()) == 1;
}

// Power-of-two sizes with width >= height, by increasing area and, for one
// area, squarest first; those that cannot hold the rectangles' total area or
// their widest or tallest one are left out.
static std::vector<std::pair<int, int>> candidate_sizes(const std::vector<stbrp_rect> &rects)
{
    uint64_t area = 0;
    int widest = 0, tallest = 0;
    for (const stbrp_rect &r : rects) {
        area += (uint64_t)r.w * (uint64_t)r.h;
        widest = std::max(widest, (int)r.w);
        tallest = std::max(tallest, (int)r.h);
    }
    std::vector<std::pair<int, int>> sizes;
    for (int k = 0; k <= 2 * atlas_largest_side_log2; k++) {
        for (int a = (k + 1) / 2; a <= k && a <= atlas_largest_side_log2; a++) {
            const int w = 1 << a, h = 1 << (k - a);
            if ((uint64_t)(w + spacing) * (uint64_t)(h + spacing) < area || w + spacing < widest ||
                h + spacing < tallest)
                continue;
            sizes.emplace_back(w, h);
        }
    }
    return sizes;
}

// The rectangle of glyph slot k's field of w x h texels, with the spacing.
static stbrp_rect rect_of(size_t k, int w, int h)
{
    stbrp_rect r = {};
    r.id = (int)k;
    r.w = w + spacing;
    r.h = h + spacing;
    return r;
}

// Packs the rectangles into the first candidate size that holds them all
// among those no wider than max_size (width >= height, so no taller either),
// or with beyond, among those wider; false when none does. The candidates
// come by area, not by width: a size past max_size may come before one within.
static bool first_fit(std::vector<stbrp_rect> &rects, int max_size, bool beyond, int *width,
                      int *height)
{
    for (const auto &s : candidate_sizes(rects)) {
        if ((s.first > max_size) != beyond)
            continue;
        if (pack(rects, s.first, s.second)) {
            *width = s.first;
            *height = s.second;
            return true;
        }
    }
    return false;
}

// What a set refused for max_size would need: the smallest candidate size
// beyond it that holds the rectangles; 0 x 0 when none does.
static void oversize(std::vector<stbrp_rect> &rects, int max_size, atlas_too_large *too_large)
{
    if (!first_fit(rects, max_size, true, &too_large->width, &too_large->height))
        too_large->width = too_large->height = 0;
}

// Whether glyph index may be drawn: stb_truetype reads it safely (the font
// check) and its box is not inverted. The generator sizes the field from the
// box that TrueType stores in the glyph's header, and orders the field's rows
// by it: a box with xMin > xMax or yMin > yMax, which no drawn outline has,
// gives a field placed off the outline or stored bottom row first. Either is
// a malformed glyph, kept without outline while the rest of the font is drawn.
static bool glyph_drawable(const stbtt_fontinfo *font, int index)
{
    if (font_check_glyph(font, index) != 0)
        return false;
    int ix0 = 0, iy0 = 0, ix1 = 0, iy1 = 0;
    return !stbtt_GetGlyphBox(font, index, &ix0, &iy0, &ix1, &iy1) || (ix0 <= ix1 && iy0 <= iy1);
}

// The size of the field the generator will make for glyph index, from the
// glyph's box alone, with the generator's own single-precision sizing; false
// for a glyph that draws nothing. Exact for every glyph with an outline that
// fits an atlas, so packing these predicts the atlas before any field exists.
// The glyph must be one that glyph_drawable accepts.
static bool predict_field(const stbtt_fontinfo *font, int index, int border, float scale, int *w,
                          int *h)
{
    int ix0 = 0, iy0 = 0, ix1 = 0, iy1 = 0;
    if (stbtt_IsGlyphEmpty(font, index) || !stbtt_GetGlyphBox(font, index, &ix0, &iy0, &ix1, &iy1))
        return false;
    const float fw = ceilf((float)(ix1 - ix0) * scale) + 2 * (float)border;
    const float fh = ceilf((float)(iy1 - iy0) * scale) + 2 * (float)border;
    if (!(fw > 0.0f && fh > 0.0f))
        return false;
    // A field wider or taller than the largest atlas is predicted at that
    // side, which is enough to refuse the set.
    const float side = (float)atlas_largest_side;
    *w = (int)std::min(fw, side);
    *h = (int)std::min(fh, side);
    return true;
}

static uint16_t read_u16(const unsigned char *p)
{
    return (uint16_t)(p[0] << 8 | p[1]);
}

// Marks every glyph that a pair-adjustment subtable of GPOS covers as a first
// glyph. stb_truetype looks a pair up only in lookups of type 2 and only
// under a covered first glyph, so no other glyph can start a kerning pair.
// Every read is checked against the end of the file image.
static void gpos_first_glyphs(const stbtt_fontinfo *font, size_t file_size,
                              std::vector<bool> *first)
{
    const unsigned char *data = font->data;
    const size_t gpos = (size_t)font->gpos;
    auto fits = [&](size_t off, size_t len) { return off <= file_size && len <= file_size - off; };
    if (!fits(gpos, 10) || read_u16(data + gpos) != 1 || read_u16(data + gpos + 2) != 0)
        return;
    const size_t list = gpos + read_u16(data + gpos + 8);
    if (!fits(list, 2))
        return;
    const unsigned lookups = read_u16(data + list);
    for (unsigned i = 0; i < lookups; i++) {
        if (!fits(list + 2 + 2 * (size_t)i, 2))
            return;
        const size_t lookup = list + read_u16(data + list + 2 + 2 * (size_t)i);
        if (!fits(lookup, 6) || read_u16(data + lookup) != 2)
            continue;
        const unsigned subtables = read_u16(data + lookup + 4);
        for (unsigned s = 0; s < subtables; s++) {
            if (!fits(lookup + 6 + 2 * (size_t)s, 2))
                break;
            const size_t sub = lookup + read_u16(data + lookup + 6 + 2 * (size_t)s);
            if (!fits(sub, 4))
                continue;
            const size_t cov = sub + read_u16(data + sub + 2);
            if (!fits(cov, 4))
                continue;
            const unsigned format = read_u16(data + cov), count = read_u16(data + cov + 2);
            if (format == 1) {
                for (unsigned g = 0; g < count && fits(cov + 4 + 2 * (size_t)g, 2); g++)
                    (*first)[read_u16(data + cov + 4 + 2 * (size_t)g)] = true;
            } else if (format == 2) {
                for (unsigned r = 0; r < count && fits(cov + 4 + 6 * (size_t)r, 4); r++) {
                    const unsigned lo = read_u16(data + cov + 4 + 6 * (size_t)r);
                    const unsigned hi = read_u16(data + cov + 4 + 6 * (size_t)r + 2);
                    for (unsigned g = lo; g <= hi; g++)
                        (*first)[g] = true;
                }
            }
        }
    }
}

// The kerning pairs among the chosen glyphs, with stb_truetype's amounts. The
// first glyphs worth asking about come from the tables (the kern table's
// pairs; GPOS's covered glyphs, each asked against every chosen glyph).
static std::vector<atlas_kern> collect_kerning(const stbtt_fontinfo *font, size_t file_size,
                                               const std::vector<atlas_glyph> &glyphs, int threads)
{
    std::vector<atlas_kern> pairs;
    if (!font->gpos && !font->kern)
        return pairs;

    // Glyph indices are 16-bit; several code points may share one glyph.
    constexpr size_t glyph_space = 65536;
    std::vector<std::vector<uint32_t>> codes_of(glyph_space);
    std::vector<int> chosen;  // distinct glyph indices, ascending
    for (const atlas_glyph &g : glyphs) {
        if (codes_of[(size_t)g.index].empty())
            chosen.push_back(g.index);
        codes_of[(size_t)g.index].push_back(g.codepoint);
    }
    std::sort(chosen.begin(), chosen.end());

    // (first glyph, second glyph, amount) in font units.
    struct glyph_pair {
        int first, second, amount;
    };
    std::vector<glyph_pair> found;
    if (font->gpos) {
        std::vector<bool> first(glyph_space, false);
        gpos_first_glyphs(font, file_size, &first);
        std::vector<int> firsts;
        for (int g : chosen)
            if (first[(size_t)g])
                firsts.push_back(g);
        std::vector<std::vector<glyph_pair>> per_first(firsts.size());
        parallel_for(firsts.size(), threads, false, "", [&](size_t k) {
            for (int second : chosen) {
                const int amount = stbtt_GetGlyphKernAdvance(font, firsts[k], second);
                if (amount != 0)
                    per_first[k].push_back({ firsts[k], second, amount });
            }
        });
        for (const auto &v : per_first)
            found.insert(found.end(), v.begin(), v.end());
    } else {
        const int n = stbtt_GetKerningTableLength(font);
        std::vector<stbtt_kerningentry> table((size_t)std::max(n, 0));
        const int got = n > 0 ? stbtt_GetKerningTable(font, table.data(), n) : 0;
        for (int k = 0; k < got; k++) {
            const int a = table[(size_t)k].glyph1, b = table[(size_t)k].glyph2;
            if (a < 0 || b < 0 || (size_t)a >= glyph_space || (size_t)b >= glyph_space ||
                codes_of[(size_t)a].empty() || codes_of[(size_t)b].empty())
                continue;
            // The amount stb_truetype's own lookup finds, which is what a
            // reader of the font through it gets.
            const int amount = stbtt_GetGlyphKernAdvance(font, a, b);
            if (amount != 0)
                found.push_back({ a, b, amount });
        }
    }

    for (const glyph_pair &p : found)
        for (uint32_t a : codes_of[(size_t)p.first])
            for (uint32_t b : codes_of[(size_t)p.second])
                pairs.push_back({ a, b, p.amount });
    std::sort(pairs.begin(), pairs.end(), [](const atlas_kern &x, const atlas_kern &y) {
        return x.first != y.first ? x.first < y.first : x.second < y.second;
    });
    pairs.erase(std::unique(pairs.begin(), pairs.end(),
                            [](const atlas_kern &x, const atlas_kern &y) {
                                return x.first == y.first && x.second == y.second;
                            }),
                pairs.end());
    return pairs;
}

int atlas_build(atlas *out, const stbtt_fontinfo *font, size_t file_size, const atlas_options &opt,
                atlas_too_large *too_large)
{
    *out = atlas();
    out->scale = stbtt_ScaleForPixelHeight(font, (float)opt.px);
    stbtt_GetFontVMetrics(font, &out->ascent, &out->descent, &out->line_gap);
    out->units_per_em = 0;
    if ((size_t)font->head + 20 <= file_size)
        out->units_per_em = read_u16(font->data + font->head + 18);

    // Which code points have a glyph.
    const std::vector<uint32_t> codes = opt.chars.all ? atlas_mapped_codes(font) : opt.chars.codes;
    for (uint32_t c : codes) {
        const int index = stbtt_FindGlyphIndex(font, (int)c);
        if (index == 0) {
            out->missing.push_back(c);
            continue;
        }
        atlas_glyph g = {};
        g.codepoint = c;
        g.index = index;
        stbtt_GetGlyphHMetrics(font, index, &g.advance, nullptr);
        out->glyphs.push_back(g);
    }
    if (out->glyphs.empty())
        return -1;

    const float scale = out->scale;
    const float range = opt.range / (64.0f * scale);

    // A set too large for the atlas is refused before any field is made, and
    // before every field is held in memory at once.
    struct predicted {
        bool malformed;
        bool ok;  // a field is expected
        int w, h;
    };
    std::vector<predicted> sizes(out->glyphs.size());
    parallel_for(sizes.size(), opt.threads, false, "", [&](size_t k) {
        predicted &p = sizes[k];
        const int index = out->glyphs[k].index;
        p.malformed = !glyph_drawable(font, index);
        p.ok = !p.malformed && predict_field(font, index, opt.border, scale, &p.w, &p.h);
    });
    for (const predicted &p : sizes)
        out->malformed += p.malformed;
    std::vector<stbrp_rect> rects;
    for (size_t k = 0; k < sizes.size(); k++)
        if (sizes[k].ok)
            rects.push_back(rect_of(k, sizes[k].w, sizes[k].h));
    int width = 0, height = 0;
    if (!first_fit(rects, opt.max_size, false, &width, &height)) {
        too_large->glyphs = out->glyphs.size();
        oversize(rects, opt.max_size, too_large);
        return -2;
    }

    // The fields, in parallel into one slot per glyph. A glyph predicted to
    // draw nothing would get no field from the generator either.
    std::vector<field> fields(out->glyphs.size());
    parallel_for(fields.size(), opt.threads, opt.progress, "fields", [&](size_t k) {
        if (sizes[k].ok)
            fields[k] = make_field(font, out->glyphs[k].index, opt, scale, range);
    });

    // Pack the fields as made, in code point order; glyphs without outline
    // take no rectangle.
    rects.clear();
    for (size_t k = 0; k < fields.size(); k++)
        if (fields[k].ok)
            rects.push_back(rect_of(k, fields[k].w, fields[k].h));
    if (!first_fit(rects, opt.max_size, false, &width, &height)) {
        too_large->glyphs = out->glyphs.size();
        oversize(rects, opt.max_size, too_large);
        return -2;
    }

    // Compose: every field's rows go in unchanged, top row first.
    out->width = width;
    out->height = height;
    out->rgb.assign((size_t)width * (size_t)height * 3, 0);
    for (const stbrp_rect &r : rects) {
        const field &f = fields[(size_t)r.id];
        atlas_glyph &g = out->glyphs[(size_t)r.id];
        g.has_field = true;
        g.x = r.x;
        g.y = r.y;
        g.w = f.w;
        g.h = f.h;
        g.translate_x = f.translate_x;
        g.translate_y = f.translate_y;
        for (int row = 0; row < f.h; row++)
            std::memcpy(&out->rgb[((size_t)(g.y + row) * (size_t)width + (size_t)g.x) * 3],
                        &f.bytes[(size_t)row * (size_t)f.w * 3], (size_t)f.w * 3);
    }

    out->kerning = collect_kerning(font, file_size, out->glyphs, opt.threads);
    return 0;
}

int atlas_glyph_field(const stbtt_fontinfo *font, int index, const atlas_options &opt, int max_w,
                      int max_h, atlas_field *out)
{
    if (!glyph_drawable(font, index))
        return atlas_field_malformed;
    const float scale = stbtt_ScaleForPixelHeight(font, (float)opt.px);
    int w = 0, h = 0;
    if (!predict_field(font, index, opt.border, scale, &w, &h))
        return atlas_field_empty;
    if (w > max_w || h > max_h)
        return atlas_field_too_large;
    field f = make_field(font, index, opt, scale, opt.range / (64.0f * scale));
    if (!f.ok)
        return atlas_field_empty;
    out->bytes = std::move(f.bytes);
    out->w = f.w;
    out->h = f.h;
    out->translate_x = f.translate_x;
    out->translate_y = f.translate_y;
    return atlas_field_made;
}
