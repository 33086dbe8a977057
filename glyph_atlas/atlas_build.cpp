// atlas_build.cpp - generation and packing: the glyphs' fields in parallel,
// their rectangles packed with stb_rect_pack, the atlas composed, and the
// metrics and kerning pairs collected.
#include "atlas_build.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <stb_rect_pack.h>

#include "font_check.h"
#include "font_file.h"
#include "msdf_c/msdf.h"
#include "parallel.h"
#include "sfnt.h"

namespace {

// Empty texels between two rectangles of the atlas.
constexpr int spacing = 1;

// A generated field, quantised; empty for a glyph without outline.
struct field {
    std::vector<unsigned char> bytes;  // w * h texels of r, g, b (and a), top row first
    int w = 0, h = 0;
    int translate_x = 0, translate_y = 0;
    bool ok = false;
};

}  // namespace

const char *atlas_type_name(atlas_type type)
{
    return type == atlas_type::mtsdf ? "mtsdf" : "msdf";
}

const char *atlas_correction_name(atlas_correction correction)
{
    return correction == atlas_correction::clash ? "clash" : "full";
}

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
    for (uint32_t c = 0; c <= sfnt_last_code_point; c++)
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
    const bool alpha = opt.type == atlas_type::mtsdf;
    float *true_field = nullptr;
    const int correction = opt.correction == atlas_correction::full ? msdf_correction_true
                                                                    : msdf_correction_clash;
    if (!msdf_genGlyphTrue(&r, alpha ? &true_field : nullptr, &local, index, (uint32_t)opt.border,
                           scale, range, correction, &heap))
        return f;
    // A field of no texels (a zero-width outline without border) has no
    // rectangle to draw from.
    if (r.width <= 0 || r.height <= 0) {
        heap.free(r.rgb, heap.ctx);
        if (true_field)
            heap.free(true_field, heap.ctx);
        return f;
    }
    f.ok = true;
    f.w = r.width;
    f.h = r.height;
    f.translate_y = r.yOffset;
    // The generator's first column, which its result leaves out.
    msdf_FieldBox box = {};
    msdf_fieldBox(&box, &local, index, (uint32_t)opt.border, scale);  // accepted: r was made
    f.translate_x = box.translateX;
    const size_t texels = (size_t)r.width * (size_t)r.height;
    const size_t channels = alpha ? 4 : 3;
    f.bytes.resize(texels * channels);
    for (size_t i = 0; i < texels; i++) {
        for (size_t c = 0; c < 3; c++)
            f.bytes[i * channels + c] = atlas_encode(r.rgb[i * 3 + c]);
        if (alpha)
            f.bytes[i * channels + 3] = atlas_encode(true_field[i]);
    }
    heap.free(r.rgb, heap.ctx);
    if (true_field)
        heap.free(true_field, heap.ctx);
    return f;
}

// Packs the rectangles into a width x height atlas; true when all fit. Each
// rectangle takes `spacing` more texels to its right and below, and so does
// the target, so that a rectangle may touch the atlas's right and bottom edges.
static bool pack(std::vector<stbrp_rect> &rects, int width, int height)
{
    // stb_rect_pack would sort a null list; none fits anywhere.
    if (rects.empty())
        return true;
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

// One page of packed rectangles.
struct packed_page {
    int width, height;
    std::vector<stbrp_rect> rects;  // in the order given
};

// Whether the first n rectangles fit one side x side page; if so they are
// left packed.
static bool prefix_fits(std::vector<stbrp_rect> &rects, size_t n, int side)
{
    std::vector<stbrp_rect> head(rects.begin(), rects.begin() + (long)n);
    if (!pack(head, side, side))
        return false;
    std::copy(head.begin(), head.end(), rects.begin());
    return true;
}

// Packs the rectangles onto pages of at most opt.max_size a side. While the
// rest do not fit one page, a full max_size page takes the longest run of
// them, in the order given (code points), that it holds, found by halving;
// so a page holds neighbouring code points and a text of one script needs
// few pages. A set that fits one page packs exactly as before, into the
// smallest size that holds it. The order alone decides,
// so the pages do not depend on the thread count. False, with *too_large
// filled, when a rectangle fits no page or the set takes more than
// opt.max_pages.
static bool pack_pages(std::vector<stbrp_rect> rects, const atlas_options &opt,
                       std::vector<packed_page> *pages, atlas_too_large *too_large)
{
    pages->clear();
    too_large->pages = false;
    const std::vector<stbrp_rect> all = rects;
    const int side = opt.max_size;
    bool fits = true;
    for (const stbrp_rect &r : rects)
        fits = fits && r.w <= side + spacing && r.h <= side + spacing;
    const uint64_t page_area = (uint64_t)(side + spacing) * (uint64_t)(side + spacing);
    while (fits) {
        packed_page page;
        // Alone, the set takes the smallest page that holds it. Among several
        // every page has the full size: BMFont readers take scaleW and scaleH
        // for every page.
        const bool last = pages->empty()
                              ? first_fit(rects, side, false, &page.width, &page.height)
                              : pack(rects, side, side);
        if (last) {
            if (!pages->empty())
                page.width = page.height = side;
            page.rects = std::move(rects);
            pages->push_back(std::move(page));
            return true;
        }
        for (stbrp_rect &r : rects)
            r.was_packed = 0;
        if (pages->size() + 1 >= (size_t)opt.max_pages)
            break;
        // No run longer than the page's area can hold; one rectangle always fits.
        size_t lo = 1, hi = 0;
        for (uint64_t area = 0; hi < rects.size(); hi++) {
            area += (uint64_t)rects[hi].w * (uint64_t)rects[hi].h;
            if (area > page_area)
                break;
        }
        while (lo < hi) {
            const size_t mid = lo + (hi - lo + 1) / 2;
            if (prefix_fits(rects, mid, side))
                lo = mid;
            else
                hi = mid - 1;
        }
        prefix_fits(rects, lo, side);
        page.rects.assign(rects.begin(), rects.begin() + (long)lo);
        page.width = page.height = side;
        pages->push_back(std::move(page));
        rects.erase(rects.begin(), rects.begin() + (long)lo);
    }
    // One page asked for, or a rectangle larger than a page: what one atlas
    // would need. Otherwise the pages ran out.
    too_large->pages = fits && opt.max_pages > 1;
    rects = all;
    oversize(rects, side, too_large);
    return false;
}

// Style flags and line metrics from OS/2, head and post; see the header.
atlas_font_info atlas_read_font_info(const stbtt_fontinfo *font, size_t file_size)
{
    atlas_font_info info;
    const unsigned char *data = font->data;
    const int size = file_size > (size_t)INT32_MAX ? INT32_MAX : (int)file_size;
    size_t off = 0, len = 0;
    auto s16 = [&](size_t at) { return (int)sfnt_s16(data + at); };
    // OS/2: fsSelection at 62 (bit 0 italic, bit 5 bold); from version 2 on,
    // sxHeight at 86 and sCapHeight at 88.
    if (font_file_table(font, size, "OS/2", &off, &len) && len >= 64) {
        const unsigned selection = sfnt_u16(data + off + 62);
        info.italic = (selection & 1) != 0;
        info.bold = (selection & 32) != 0;
        if (sfnt_u16(data + off) >= 2 && len >= 90) {
            info.x_height = s16(off + 86);
            info.cap_height = s16(off + 88);
            info.has_x_height = info.x_height > 0;
            info.has_cap_height = info.cap_height > 0;
        }
    }
    // head: macStyle at 44 (bit 0 bold, bit 1 italic).
    if (font_file_table(font, size, "head", &off, &len) && len >= 46) {
        const unsigned style = sfnt_u16(data + off + 44);
        info.bold = info.bold || (style & 1) != 0;
        info.italic = info.italic || (style & 2) != 0;
    }
    // post: underlinePosition at 8, underlineThickness at 10.
    if (font_file_table(font, size, "post", &off, &len) && len >= 12) {
        info.underline_position = s16(off + 8);
        info.underline_thickness = s16(off + 10);
        info.has_underline = info.underline_thickness > 0;
    }
    // Fonts before OS/2 version 2 state neither height: the tops of H and x
    // are what it would have said.
    stbtt_fontinfo local = *font;
    for (auto [code, has, value] : { std::make_tuple('H', &info.has_cap_height, &info.cap_height),
                                     std::make_tuple('x', &info.has_x_height, &info.x_height) }) {
        const int index = stbtt_FindGlyphIndex(&local, code);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (!*has && index != 0 && font_check_glyph(&local, index) == 0 &&
            stbtt_GetGlyphBox(&local, index, &x0, &y0, &x1, &y1) && y1 > 0) {
            *has = true;
            *value = y1;
        }
    }
    return info;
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
// glyph's box alone, as the generator sizes it; false for a glyph that draws
// nothing. Exact for every glyph with an outline that fits an atlas, so
// packing these predicts the atlas before any field exists. The glyph must be
// one that glyph_drawable accepts.
static bool predict_field(const stbtt_fontinfo *font, int index, int border, float scale, int *w,
                          int *h)
{
    int ix0 = 0, iy0 = 0, ix1 = 0, iy1 = 0;
    if (stbtt_IsGlyphEmpty(font, index) || !stbtt_GetGlyphBox(font, index, &ix0, &iy0, &ix1, &iy1))
        return false;
    // A field wider or taller than the largest atlas is predicted at that
    // side, which is enough to refuse the set; so is one the generator
    // refuses for its size (glyph_drawable has ruled out a negative side).
    const int side = atlas_largest_side;
    msdf_FieldBox box;
    if (!msdf_fieldBox(&box, font, index, (uint32_t)border, scale)) {
        *w = *h = side;
        return true;
    }
    if (box.width <= 0 || box.height <= 0)
        return false;
    *w = std::min(box.width, side);
    *h = std::min(box.height, side);
    return true;
}

// ---------------------------------------------------------------------------
// Kerning
//
// stb_truetype answers one pair at a time, walking every lookup and subtable
// of GPOS for it: asked about every pair of chosen glyphs, a font with many
// lookups or glyphs costs hours. The walk below gives, for one first glyph,
// stb's answer for every second glyph at once, in the same order of lookups
// and subtables and with the same binary searches, so that each amount is
// exactly what stb_truetype says. A lookup or subtable that appears again
// (the same offset) cannot change an answer the first appearance left open,
// so each is visited once; coverage is searched, not scanned; what a pair
// set or a class definition says about the chosen glyphs is read once and
// kept. Pairs are made per glyph and expanded to code points only as kept.

namespace {

// A pair-adjustment subtable as stb_truetype reads it.
struct pair_subtable {
    size_t off;
    size_t coverage;
    // 1: pairs listed per first glyph; 2: pairs by class; 0: any other
    // format, which ends stb's search with 0 for every first glyph it covers.
    unsigned kind;
};

// One step of the walk: a binary-search probe, a pair or class entry read.
struct step_budget {
    uint64_t left;
    bool spend(uint64_t n)
    {
        if (n > left) {
            left = 0;
            return false;
        }
        left -= n;
        return true;
    }
};

// Steps a binary search over n entries takes at most.
uint64_t search_steps(unsigned n)
{
    uint64_t k = 1;
    while (n > 0) {
        n >>= 1;
        k++;
    }
    return k;
}

}  // namespace

// stb_truetype's coverage search: the coverage index of glyph, or -1.
static int32_t coverage_index(const sfnt_view &f, size_t cov, int glyph)
{
    if (!f.has(cov, 4))
        return -1;
    const unsigned format = f.u16(cov), count = f.u16(cov + 2);
    if (format != 1 && format != 2)
        return -1;
    const size_t entry = format == 1 ? 2 : 6;
    if (!f.has(cov + 4, entry * count))
        return -1;
    int32_t l = 0, r = (int32_t)count - 1;
    while (l <= r) {
        const int32_t m = (l + r) >> 1;
        const size_t at = cov + 4 + entry * (size_t)m;
        const int lo = (int)f.u16(at), hi = format == 1 ? lo : (int)f.u16(at + 2);
        if (glyph < lo)
            r = m - 1;
        else if (glyph > hi)
            l = m + 1;
        else
            return format == 1 ? m : (int32_t)f.u16(at + 4) + glyph - lo;
    }
    return -1;
}

// stb_truetype's class of glyph in a class definition: -1 for a format it
// does not read, 0 for a glyph it does not list.
static int32_t glyph_class(const sfnt_view &f, size_t cd, int glyph)
{
    if (!f.has(cd, 2))
        return -1;
    const unsigned format = f.u16(cd);
    if (format == 1) {
        if (!f.has(cd, 6))
            return -1;
        const int start = (int)f.u16(cd + 2), count = (int)f.u16(cd + 4);
        if (glyph >= start && glyph < start + count)
            return f.has(cd + 6 + 2 * (size_t)(glyph - start), 2)
                       ? (int32_t)f.u16(cd + 6 + 2 * (size_t)(glyph - start))
                       : -1;
        return 0;
    }
    if (format == 2) {
        if (!f.has(cd, 4))
            return -1;
        const unsigned count = f.u16(cd + 2);
        if (!f.has(cd + 4, 6 * (size_t)count))
            return -1;
        int32_t l = 0, r = (int32_t)count - 1;
        while (l <= r) {
            const int32_t m = (l + r) >> 1;
            const size_t at = cd + 4 + 6 * (size_t)m;
            if (glyph < (int)f.u16(at))
                r = m - 1;
            else if (glyph > (int)f.u16(at + 2))
                l = m + 1;
            else
                return (int32_t)f.u16(at + 4);
        }
        return 0;
    }
    return -1;
}

// The pair-adjustment subtables of GPOS in the order stb_truetype visits
// them, each once. The font passed the font check, which walked the same
// lists inside the table.
static std::vector<pair_subtable> gpos_pair_subtables(const sfnt_view &f, const sfnt_table &gpos)
{
    std::vector<pair_subtable> out;
    auto keep = [&](uint64_t sub) {
        if (!f.has(sub, 4))
            return true;
        pair_subtable t = { sub, sub + f.u16(sub + 2), 0 };
        const unsigned format = f.u16(sub);
        if ((format == 1 || format == 2) && f.has(sub, 8) && f.u16(sub + 4) == 4 &&
            f.u16(sub + 6) == 0)
            t.kind = format;
        out.push_back(t);
        return true;
    };
    uint64_t walk = 0;
    sfnt_gpos_pair_subtables(f.data, gpos, (uint64_t)font_check_max_gpos_walk, &walk, keep);
    return out;
}

namespace {

// The walk over GPOS for the chosen glyphs, with what it has read kept.
struct gpos_walk {
    sfnt_view f;
    std::vector<pair_subtable> subtables;
    const std::vector<char> *chosen;  // by glyph index
    const std::vector<int> *chosen_list;
    step_budget *budget;
    // Pair set offset -> (second glyph, amount) for the chosen second glyphs
    // that stb's binary search in it finds, each once.
    std::unordered_map<size_t, std::vector<std::pair<int, int>>> pair_sets;
    // Class subtable -> the chosen glyphs of each second class.
    std::unordered_map<size_t, std::vector<std::vector<int>>> classes;
    // (class subtable, first class) -> the second classes with an amount and members.
    std::map<std::pair<size_t, int32_t>, std::vector<std::pair<unsigned, int>>> rows;
    std::vector<uint32_t> decided;  // by glyph index: the walk that last decided it
    uint32_t walk_id = 0;

    bool read_pair_set(size_t set, std::vector<std::pair<int, int>> *out);
    bool read_classes(const pair_subtable &t, std::vector<std::vector<int>> *out);
    bool read_row(const pair_subtable &t, int32_t class1,
                  std::vector<std::pair<unsigned, int>> *out);
    bool row_of(int first, std::vector<std::pair<int, int>> *row);
};

}  // namespace

bool gpos_walk::read_pair_set(size_t set, std::vector<std::pair<int, int>> *out)
{
    if (!f.has(set, 2))
        return true;
    const unsigned count = f.u16(set);
    if (!f.has(set + 2, 4 * (size_t)count))
        return true;
    if (!budget->spend((uint64_t)count * search_steps(count)))
        return false;
    std::unordered_set<int> found;
    for (unsigned k = 0; k < count; k++) {
        const int second = (int)f.u16(set + 2 + 4 * (size_t)k);
        if (!(*chosen)[(size_t)second] || !found.insert(second).second)
            continue;
        // The entry stb's search lands on, which in a list out of order
        // may be another or none.
        int32_t l = 0, r = (int32_t)count - 1;
        while (l <= r) {
            const int32_t m = (l + r) >> 1;
            const int straw = (int)f.u16(set + 2 + 4 * (size_t)m);
            if (second < straw)
                r = m - 1;
            else if (second > straw)
                l = m + 1;
            else {
                out->emplace_back(second, f.s16(set + 2 + 4 * (size_t)m + 2));
                break;
            }
        }
    }
    return true;
}

bool gpos_walk::read_classes(const pair_subtable &t, std::vector<std::vector<int>> *out)
{
    const unsigned class2_count = f.u16(t.off + 14);
    const size_t class_def2 = t.off + f.u16(t.off + 10);
    if (!budget->spend((uint64_t)chosen_list->size() * 16 + class2_count))
        return false;
    out->assign(class2_count, {});
    for (int g : *chosen_list) {
        const int32_t c = glyph_class(f, class_def2, g);
        // A class past the count gives 0, like no pair.
        if (c >= 0 && (unsigned)c < class2_count)
            (*out)[(size_t)c].push_back(g);
    }
    return true;
}

bool gpos_walk::read_row(const pair_subtable &t, int32_t class1,
                         std::vector<std::pair<unsigned, int>> *out)
{
    const unsigned class2_count = f.u16(t.off + 14);
    const size_t row = t.off + 16 + 2 * (size_t)class1 * class2_count;
    if (!budget->spend(class2_count))
        return false;
    if (!f.has(row, 2 * (size_t)class2_count))
        return true;
    const std::vector<std::vector<int>> &members = classes[t.off];
    for (unsigned c = 0; c < class2_count; c++) {
        const int amount = f.s16(row + 2 * (size_t)c);
        if (amount != 0 && !members[c].empty())
            out->emplace_back(c, amount);
    }
    return true;
}

// The non-zero amounts stb_truetype gives first against every chosen glyph,
// as (second glyph, amount); false when the budget ran out.
bool gpos_walk::row_of(int first, std::vector<std::pair<int, int>> *row)
{
    walk_id++;
    auto decide = [&](int second, int amount) {
        if (decided[(size_t)second] == walk_id)
            return;
        decided[(size_t)second] = walk_id;
        if (amount != 0)
            row->emplace_back(second, amount);
    };
    for (const pair_subtable &t : subtables) {
        if (!budget->spend(search_steps(65535)))
            return false;
        const int32_t ci = coverage_index(f, t.coverage, first);
        if (ci < 0)
            continue;
        if (t.kind == 1) {
            if (!f.has(t.off, 10) || ci >= (int32_t)f.u16(t.off + 8))
                return true;  // stb answers 0 for every second glyph
            if (!f.has(t.off + 10 + 2 * (size_t)ci, 2))
                return true;
            const size_t set = t.off + f.u16(t.off + 10 + 2 * (size_t)ci);
            auto it = pair_sets.find(set);
            if (it == pair_sets.end()) {
                std::vector<std::pair<int, int>> pairs;
                if (!read_pair_set(set, &pairs))
                    return false;
                it = pair_sets.emplace(set, std::move(pairs)).first;
            }
            if (!budget->spend(it->second.size()))
                return false;
            for (const auto &p : it->second)
                decide(p.first, p.second);
            continue;  // a second glyph not in the set is looked up further on
        }
        if (t.kind == 2 && f.has(t.off, 16)) {
            const int32_t class1 = glyph_class(f, t.off + f.u16(t.off + 8), first);
            if (class1 < 0 || class1 >= (int32_t)f.u16(t.off + 12))
                return true;
            if (classes.find(t.off) == classes.end() && !read_classes(t, &classes[t.off]))
                return false;
            const auto key = std::make_pair(t.off, class1);
            auto it = rows.find(key);
            if (it == rows.end()) {
                std::vector<std::pair<unsigned, int>> r;
                if (!read_row(t, class1, &r))
                    return false;
                it = rows.emplace(key, std::move(r)).first;
            }
            const std::vector<std::vector<int>> &members = classes[t.off];
            for (const auto &c : it->second) {
                if (!budget->spend(members[c.first].size()))
                    return false;
                for (int second : members[c.first])
                    decide(second, c.second);
            }
        }
        // Every other covering subtable ends stb's search for every pair.
        return true;
    }
    return true;
}

// The kerning pairs among the chosen glyphs, with stb_truetype's amounts, in
// ascending (first, second) code point order, at most atlas_kerning_max_pairs
// of them. The first glyphs' rows come from the tables (the kern table's own
// pairs; GPOS walked as stb walks it), each made once, when the first code
// point of its glyph comes up.
static void collect_kerning(const stbtt_fontinfo *font, size_t file_size, atlas *a)
{
    a->kerning.clear();
    if (!font->gpos && !font->kern)
        return;

    // Glyph indices are 16-bit; several code points may share one glyph.
    constexpr size_t glyph_space = 65536;
    std::vector<std::vector<uint32_t>> codes_of(glyph_space);
    std::vector<char> chosen(glyph_space, 0);
    std::vector<int> chosen_list;  // distinct glyph indices, ascending
    for (const atlas_glyph &g : a->glyphs) {
        if (!chosen[(size_t)g.index])
            chosen_list.push_back(g.index);
        chosen[(size_t)g.index] = 1;
        codes_of[(size_t)g.index].push_back(g.codepoint);
    }
    std::sort(chosen_list.begin(), chosen_list.end());

    step_budget budget = { atlas_kerning_max_steps };
    // First glyph -> (second glyph, amount), made when first needed.
    std::unordered_map<int, std::vector<std::pair<int, int>>> glyph_rows;
    gpos_walk walk;
    if (font->gpos) {
        walk.f = { font->data, file_size };
        sfnt_table gpos;
        if (sfnt_find_table(walk.f, (uint64_t)font->fontstart, "GPOS", &gpos))
            walk.subtables = gpos_pair_subtables(walk.f, gpos);
        walk.chosen = &chosen;
        walk.chosen_list = &chosen_list;
        walk.budget = &budget;
        walk.decided.assign(glyph_space, 0);
    } else {
        const int n = stbtt_GetKerningTableLength(font);
        std::vector<stbtt_kerningentry> table((size_t)std::max(n, 0));
        const int got = n > 0 ? stbtt_GetKerningTable(font, table.data(), n) : 0;
        std::set<std::pair<int, int>> seen;
        for (int k = 0; k < got; k++) {
            const int g1 = table[(size_t)k].glyph1, g2 = table[(size_t)k].glyph2;
            if (g1 < 0 || g2 < 0 || (size_t)g1 >= glyph_space || (size_t)g2 >= glyph_space ||
                !chosen[(size_t)g1] || !chosen[(size_t)g2] || !seen.insert({ g1, g2 }).second)
                continue;
            // The amount stb_truetype's own lookup finds, which is what a
            // reader of the font through it gets.
            const int amount = stbtt_GetGlyphKernAdvance(font, g1, g2);
            if (amount != 0)
                glyph_rows[g1].emplace_back(g2, amount);
        }
    }

    // A first glyph's row as (second code point, amount), ascending.
    std::unordered_map<int, std::vector<std::pair<uint32_t, int>>> code_rows;
    for (const atlas_glyph &g : a->glyphs) {
        auto it = code_rows.find(g.index);
        if (it == code_rows.end()) {
            auto row = glyph_rows.find(g.index);
            if (row == glyph_rows.end()) {
                std::vector<std::pair<int, int>> r;
                if (font->gpos && !walk.row_of(g.index, &r)) {
                    a->kerning_cut = atlas_kerning_cut::steps;
                    a->kerning_cut_at = g.codepoint;
                    return;
                }
                row = glyph_rows.emplace(g.index, std::move(r)).first;
            }
            std::vector<std::pair<uint32_t, int>> codes;
            for (const auto &p : row->second)
                for (uint32_t c : codes_of[(size_t)p.first])
                    codes.emplace_back(c, p.second);
            std::sort(codes.begin(), codes.end());
            it = code_rows.emplace(g.index, std::move(codes)).first;
        }
        const size_t room = atlas_kerning_max_pairs - a->kerning.size();
        const size_t take = std::min(room, it->second.size());
        for (size_t k = 0; k < take; k++)
            a->kerning.push_back({ g.codepoint, it->second[k].first, it->second[k].second });
        if (take < it->second.size()) {
            a->kerning_cut = atlas_kerning_cut::pairs;
            a->kerning_cut_at = g.codepoint;
            return;
        }
    }
}

int atlas_build(atlas *out, const std::vector<atlas_source> &fonts, const atlas_options &opt,
                atlas_too_large *too_large)
{
    *out = atlas();
    for (const atlas_source &src : fonts) {
        atlas_font_metrics m = {};
        m.scale = stbtt_ScaleForPixelHeight(src.font, (float)opt.px);
        stbtt_GetFontVMetrics(src.font, &m.ascent, &m.descent, &m.line_gap);
        if ((size_t)src.font->head + 20 <= src.file_size)
            m.units_per_em = sfnt_u16(src.font->data + src.font->head + 18);
        // A negative line gap, which no font needs, could make the line height
        // negative; it counts as none, as in the systems that draw such fonts.
        m.line_gap = std::max(m.line_gap, 0);
        out->fonts.push_back(m);
    }
    if (fonts.empty())
        return -1;
    out->scale = out->fonts[0].scale;
    out->units_per_em = out->fonts[0].units_per_em;
    out->ascent = out->fonts[0].ascent;
    out->descent = out->fonts[0].descent;
    out->line_gap = out->fonts[0].line_gap;

    // Which code points have a glyph, and in which font. With "all", every
    // code point that some font maps.
    std::vector<uint32_t> codes = opt.chars.codes;
    if (opt.chars.all) {
        codes.clear();
        for (const atlas_source &src : fonts) {
            const std::vector<uint32_t> mapped = atlas_mapped_codes(src.font);
            std::vector<uint32_t> merged;
            std::set_union(codes.begin(), codes.end(), mapped.begin(), mapped.end(),
                           std::back_inserter(merged));
            codes = std::move(merged);
        }
    }
    auto glyph_of = [&](int f, int index) {
        atlas_glyph g = {};
        g.codepoint = atlas_no_code_point;
        g.font = f;
        g.index = index;
        stbtt_GetGlyphHMetrics(fonts[(size_t)f].font, index, &g.advance, nullptr);
        return g;
    };
    for (uint32_t c : codes) {
        int f = 0, index = 0;
        for (; f < (int)fonts.size() && index == 0; f++)
            index = stbtt_FindGlyphIndex(fonts[(size_t)f].font, (int)c);
        if (index == 0) {
            out->missing.push_back(c);
            continue;
        }
        atlas_glyph g = glyph_of(f - 1, index);
        g.codepoint = c;
        out->glyphs.push_back(g);
    }
    // Glyphs by index that no code point brought in, each once.
    std::vector<atlas_glyph_ref> have;
    for (const atlas_glyph &g : out->glyphs)
        have.push_back({ g.font, g.index });
    std::sort(have.begin(), have.end());
    std::vector<atlas_glyph_ref> shaped = opt.shaped;
    std::sort(shaped.begin(), shaped.end());
    shaped.erase(std::unique(shaped.begin(), shaped.end()), shaped.end());
    for (const atlas_glyph_ref &r : shaped) {
        if (r.font < 0 || r.font >= (int)fonts.size() || r.index <= 0 ||
            r.index >= fonts[(size_t)r.font].font->numGlyphs ||
            std::binary_search(have.begin(), have.end(), r))
            continue;
        out->shaped.push_back(glyph_of(r.font, r.index));
    }
    if (out->glyphs.empty() && out->shaped.empty())
        return -1;
    if (out->glyphs.size() > atlas_max_glyphs) {
        too_large->glyphs = out->glyphs.size();
        return -3;
    }

    out->info = atlas_read_font_info(fonts[0].font, fonts[0].file_size);

    // Every glyph has a slot: the code points' first, then the shaped ones.
    const size_t slots = out->glyphs.size() + out->shaped.size();
    auto slot = [&](size_t k) -> atlas_glyph & {
        return k < out->glyphs.size() ? out->glyphs[k] : out->shaped[k - out->glyphs.size()];
    };

    // Code points that map to one glyph share its rectangle: the first of
    // them, in code point order, stands for all. The shaped glyphs are each
    // one no code point has.
    std::vector<size_t> first_of(slots);
    {
        std::unordered_map<uint64_t, size_t> seen;
        for (size_t k = 0; k < slots; k++) {
            const atlas_glyph &g = slot(k);
            first_of[k] = seen.emplace(((uint64_t)(uint32_t)g.font << 32) | (uint32_t)g.index, k)
                              .first->second;
        }
    }

    // A set too large for the atlas is refused before any field is made, and
    // before every field is held in memory at once.
    struct predicted {
        bool malformed;
        bool ok;  // a field is expected
        int w, h;
    };
    std::vector<predicted> sizes(slots);
    parallel_for(sizes.size(), opt.threads, nullptr, [&](size_t k) {
        predicted &p = sizes[k];
        const atlas_glyph &g = slot(k);
        const stbtt_fontinfo *font = fonts[(size_t)g.font].font;
        p.malformed = !glyph_drawable(font, g.index);
        p.ok = first_of[k] == k && !p.malformed &&
               predict_field(font, g.index, opt.border, out->fonts[(size_t)g.font].scale, &p.w,
                             &p.h);
    });
    for (const predicted &p : sizes)
        out->malformed += p.malformed;
    std::vector<stbrp_rect> rects;
    for (size_t k = 0; k < sizes.size(); k++)
        if (sizes[k].ok)
            rects.push_back(rect_of(k, sizes[k].w, sizes[k].h));
    std::vector<packed_page> pages;
    if (!pack_pages(rects, opt, &pages, too_large)) {
        too_large->glyphs = slots;
        return -2;
    }

    // The fields, in parallel into one slot per glyph. A glyph predicted to
    // draw nothing would get no field from the generator either.
    std::vector<field> fields(slots);
    parallel_for(fields.size(), opt.threads, opt.progress, [&](size_t k) {
        const atlas_glyph &g = slot(k);
        const float scale = out->fonts[(size_t)g.font].scale;
        const float range = opt.range / (64.0f * scale);
        if (sizes[k].ok)
            fields[k] = make_field(fonts[(size_t)g.font].font, g.index, opt, scale, range);
    });

    // Pack the fields as made, in slot order; glyphs without outline take no
    // rectangle.
    rects.clear();
    for (size_t k = 0; k < fields.size(); k++)
        if (fields[k].ok)
            rects.push_back(rect_of(k, fields[k].w, fields[k].h));
    if (!pack_pages(rects, opt, &pages, too_large)) {
        too_large->glyphs = slots;
        return -2;
    }

    // Compose: every field's rows go in unchanged, top row first.
    out->channels = opt.type == atlas_type::mtsdf ? 4 : 3;
    const size_t channels = (size_t)out->channels;
    out->pages.resize(pages.size());
    for (size_t p = 0; p < pages.size(); p++) {
        atlas_page &page = out->pages[p];
        page.width = pages[p].width;
        page.height = pages[p].height;
        page.rgb.assign((size_t)page.width * (size_t)page.height * channels, 0);
        for (const stbrp_rect &r : pages[p].rects) {
            field &f = fields[(size_t)r.id];
            atlas_glyph &g = slot((size_t)r.id);
            g.has_field = true;
            g.page = (int)p;
            g.x = r.x;
            g.y = r.y;
            g.w = f.w;
            g.h = f.h;
            g.translate_x = f.translate_x;
            g.translate_y = f.translate_y;
            for (int row = 0; row < f.h; row++)
                std::memcpy(
                    &page.rgb[((size_t)(g.y + row) * (size_t)page.width + (size_t)g.x) * channels],
                    &f.bytes[(size_t)row * (size_t)f.w * channels], (size_t)f.w * channels);
            std::vector<unsigned char>().swap(f.bytes);
        }
    }
    // Code points of one glyph: all of it but the code point.
    for (size_t k = 0; k < slots; k++)
        if (first_of[k] != k) {
            const uint32_t codepoint = slot(k).codepoint;
            slot(k) = slot(first_of[k]);
            slot(k).codepoint = codepoint;
        }

    // Kerning pairs only within one font: a pair across two has no amount.
    for (size_t f = 0; f < fonts.size(); f++) {
        atlas own;
        for (const atlas_glyph &g : out->glyphs)
            if (g.font == (int)f)
                own.glyphs.push_back(g);
        if (own.glyphs.empty())
            continue;
        collect_kerning(fonts[f].font, fonts[f].file_size, &own);
        for (atlas_kern k : own.kerning) {
            k.font = (int)f;
            out->kerning.push_back(k);
        }
        if (out->kerning_cut == atlas_kerning_cut::none) {
            out->kerning_cut = own.kerning_cut;
            out->kerning_cut_at = own.kerning_cut_at;
        }
    }
    std::sort(out->kerning.begin(), out->kerning.end(),
              [](const atlas_kern &x, const atlas_kern &y) {
                  return x.first != y.first ? x.first < y.first : x.second < y.second;
              });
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

int atlas_build(atlas *out, const stbtt_fontinfo *font, size_t file_size, const atlas_options &opt,
                atlas_too_large *too_large)
{
    return atlas_build(out, { { font, file_size } }, opt, too_large);
}
