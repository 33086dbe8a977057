// font_check.cpp - walking what stb_truetype will read, with the bounds and
// the asserts it does not have.
//
// The mirrors below follow stb_truetype.h (1.26) function by function and
// keep its names after the prefix, so the two can be read side by side.
// Offsets are 64-bit here: no sum of two 32-bit fields can wrap.
#include "font_check.h"

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "msdf_c/msdf.h"
#include "sfnt.h"

namespace {

// The sizes stb reads from the fixed-layout tables, in bytes: head up to
// indexToLocFormat, hhea up to numberOfHMetrics, maxp up to numGlyphs.
constexpr uint64_t head_size = 54;
constexpr uint64_t hhea_size = 36;
constexpr uint64_t maxp_size = 6;

// The range of unitsPerEm that the OpenType format allows.
constexpr uint32_t min_units_per_em = 16;
constexpr uint32_t max_units_per_em = 16384;

// stb gives the CFF table a buffer of 512 MB; stbtt__new_buf asserts below 1 GB.
constexpr uint64_t stb_cff_view = 512u * 1024u * 1024u;
constexpr uint64_t stb_buf_limit = 0x40000000;

// A well-formed format 4 subtable maps each of the 65,536 BMP code points at
// most once; more than that means overlapping segments.
constexpr uint64_t max_format4_codes = 65536;

// Pair-positioning entries checked per font, all lookups together; a GPOS
// table can point many lookups at one large subtable.
constexpr uint64_t max_gpos_entries = 1u << 22;

// An outline coordinate must survive stb's conversion to a 16-bit vertex:
// out of that range the conversion from float is undefined, and wraps from
// int. One unit short of the limit on both sides, so that a last-bit
// difference in the float sums cannot matter.
constexpr float max_coordinate = 32767.0f;

// As stbtt__find_table: the first record with the tag. stb takes a table at
// offset 0 for a missing one, and so does this.
bool find_table(const sfnt_view &file, uint64_t fontstart, const char *tag, sfnt_table *t)
{
    return sfnt_find_table(file, fontstart, tag, t) && t->off != 0;
}

//-----------------------------------------------------------------------------
// Code point lookup: the subtable stbtt_FindGlyphIndex reads
//-----------------------------------------------------------------------------

// Every glyph the subtable can hand out must be one the font has: stb's
// metrics read hmtx at that index without a check.
bool check_format4(const unsigned char *file, const sfnt_table &cmap, uint64_t sub,
                   uint32_t num_glyphs)
{
    if (!sfnt_inside(cmap, sub, 14))
        return false;
    const uint64_t segcount = sfnt_u16(file + sub + 6) >> 1;
    const uint64_t search_range = sfnt_u16(file + sub + 8) >> 1;
    const uint64_t entry_selector = sfnt_u16(file + sub + 10);
    const uint64_t range_shift = sfnt_u16(file + sub + 12) >> 1;
    // endCount, the pad, startCount, idDelta, idRangeOffset.
    if (!sfnt_inside(cmap, sub, 14 + 2 + segcount * 8))
        return false;

    // stb's binary search trusts the three search fields. Its last segment
    // index is rangeShift plus every halving of searchRange, when each step
    // moves up; every read on the way is below that index.
    uint64_t item_max = range_shift;
    uint64_t half = search_range;
    for (uint64_t k = 0; k < entry_selector && half > 0; k++) {
        half >>= 1;
        item_max += half;
    }
    if (item_max >= segcount)
        return false;

    const uint64_t end_count = sub + 14;
    const uint64_t start_count = end_count + segcount * 2 + 2;
    const uint64_t id_delta = end_count + segcount * 4 + 2;
    const uint64_t id_range_offset = end_count + segcount * 6 + 2;
    uint64_t codes = 0;
    for (uint64_t item = 0; item < segcount; item++) {
        const uint32_t start = sfnt_u16(file + start_count + 2 * item);
        const uint32_t last = sfnt_u16(file + end_count + 2 * item);
        if (start > last)
            continue;  // no code point reaches past the first comparison
        codes += last - start + 1;
        if (codes > max_format4_codes)
            return false;
        const uint32_t offset = sfnt_u16(file + id_range_offset + 2 * item);
        if (offset == 0) {
            // glyph = (code + idDelta) mod 65536: the largest is at the end
            // of the run unless the run wraps past 65535, which reaches 65535.
            const uint32_t first = (start + sfnt_u16(file + id_delta + 2 * item)) & 0xffff;
            const uint32_t top = first + (last - start) > 0xffff ? 0xffff : first + (last - start);
            if (top >= num_glyphs)
                return false;
        } else {
            const uint64_t base = id_range_offset + 2 * item + offset;
            if (!sfnt_inside(cmap, base, 2 * ((uint64_t)last - start + 1)))
                return false;
            for (uint32_t k = 0; k <= last - start; k++)
                if (sfnt_u16(file + base + 2 * k) >= num_glyphs)
                    return false;
        }
    }
    return true;
}

bool check_format12(const unsigned char *file, const sfnt_table &cmap, uint64_t sub,
                    uint32_t format, uint32_t num_glyphs)
{
    if (!sfnt_inside(cmap, sub, 16))
        return false;
    const uint64_t ngroups = sfnt_u32(file + sub + 12);
    if (!sfnt_inside(cmap, sub, 16 + 12 * ngroups))
        return false;
    for (uint64_t k = 0; k < ngroups; k++) {
        const unsigned char *g = file + sub + 16 + 12 * k;
        const uint64_t start_char = sfnt_u32(g), end_char = sfnt_u32(g + 4),
                       start_glyph = sfnt_u32(g + 8);
        if (start_char > end_char)
            continue;
        const uint64_t top = format == 12 ? start_glyph + (end_char - start_char) : start_glyph;
        if (top >= num_glyphs)
            return false;
    }
    return true;
}

// As stbtt_InitFont: the last encoding record for Unicode (Microsoft BMP or
// full repertoire, or any Unicode-platform record) wins.
bool check_cmap(const unsigned char *file, const sfnt_table &cmap, uint32_t num_glyphs)
{
    if (!sfnt_inside(cmap, cmap.off, 4))
        return false;
    const uint64_t num_records = sfnt_u16(file + cmap.off + 2);
    if (!sfnt_inside(cmap, cmap.off + 4, 8 * num_records))
        return false;
    uint64_t sub = 0;
    for (uint64_t k = 0; k < num_records; k++) {
        const unsigned char *rec = file + cmap.off + 4 + 8 * k;
        const uint32_t platform = sfnt_u16(rec), encoding = sfnt_u16(rec + 2);
        if ((platform == STBTT_PLATFORM_ID_MICROSOFT &&
             (encoding == STBTT_MS_EID_UNICODE_BMP || encoding == STBTT_MS_EID_UNICODE_FULL)) ||
            platform == STBTT_PLATFORM_ID_UNICODE)
            sub = cmap.off + sfnt_u32(rec + 4);
    }
    if (sub == 0 || !sfnt_inside(cmap, sub, 2))
        return false;

    const uint32_t format = sfnt_u16(file + sub);
    switch (format) {
    case 0: {
        if (!sfnt_inside(cmap, sub, 6))
            return false;
        const uint64_t bytes = sfnt_u16(file + sub + 2);
        if (bytes <= 6)
            return true;  // stb maps nothing
        if (!sfnt_inside(cmap, sub, bytes))
            return false;
        for (uint64_t k = 6; k < bytes; k++)
            if (file[sub + k] >= num_glyphs)
                return false;
        return true;
    }
    case 6: {
        if (!sfnt_inside(cmap, sub, 10))
            return false;
        const uint64_t count = sfnt_u16(file + sub + 8);
        if (!sfnt_inside(cmap, sub, 10 + 2 * count))
            return false;
        for (uint64_t k = 0; k < count; k++)
            if (sfnt_u16(file + sub + 10 + 2 * k) >= num_glyphs)
                return false;
        return true;
    }
    case 4: return check_format4(file, cmap, sub, num_glyphs);
    case 12:
    case 13: return check_format12(file, cmap, sub, format, num_glyphs);
    default: return false;  // stb asserts on every lookup
    }
}

//-----------------------------------------------------------------------------
// Kerning: what stbtt_GetGlyphKernAdvance and stbtt_GetKerningTable read
//-----------------------------------------------------------------------------

bool check_kern(const unsigned char *file, const sfnt_table &kern)
{
    if (!sfnt_inside(kern, kern.off, 4))
        return false;
    if (sfnt_u16(file + kern.off + 2) < 1)
        return true;
    if (!sfnt_inside(kern, kern.off, 12))
        return false;
    if (sfnt_u16(file + kern.off + 8) != 1)
        return true;
    return sfnt_inside(kern, kern.off + 18, 6 * (uint64_t)sfnt_u16(file + kern.off + 10));
}

// The largest coverage index a coverage table can give, or -1 for none; the
// table must hold every entry stb's binary search may visit.
bool check_coverage(const unsigned char *file, const sfnt_table &gpos, uint64_t cov,
                    int64_t *max_index)
{
    *max_index = -1;
    if (!sfnt_inside(gpos, cov, 2))
        return false;
    const uint32_t format = sfnt_u16(file + cov);
    if (format != 1 && format != 2)
        return true;  // stb finds no coverage
    if (!sfnt_inside(gpos, cov, 4))
        return false;
    const uint64_t count = sfnt_u16(file + cov + 2);
    if (format == 1) {
        if (!sfnt_inside(gpos, cov + 4, 2 * count))
            return false;
        *max_index = (int64_t)count - 1;
        return true;
    }
    if (!sfnt_inside(gpos, cov + 4, 6 * count))
        return false;
    for (uint64_t k = 0; k < count; k++) {
        const unsigned char *r = file + cov + 4 + 6 * k;
        const int64_t start = sfnt_u16(r), end = sfnt_u16(r + 2), first = sfnt_u16(r + 4);
        if (start <= end && first + end - start > *max_index)
            *max_index = first + end - start;
    }
    return true;
}

bool check_class_def(const unsigned char *file, const sfnt_table &gpos, uint64_t cd)
{
    if (!sfnt_inside(gpos, cd, 2))
        return false;
    const uint32_t format = sfnt_u16(file + cd);
    if (format == 1)
        return sfnt_inside(gpos, cd, 6) &&
               sfnt_inside(gpos, cd + 6, 2 * (uint64_t)sfnt_u16(file + cd + 4));
    if (format == 2)
        return sfnt_inside(gpos, cd, 4) &&
               sfnt_inside(gpos, cd + 4, 6 * (uint64_t)sfnt_u16(file + cd + 2));
    return true;  // stb gives up on the pair
}

// One pair-adjustment subtable at t, as stbtt__GetGlyphGPOSInfoAdvance reads
// it for any pair; *entries counts the pair sets' entries checked so far.
// Checked coverage tables by offset, with their largest index: subtables
// may share one.
using coverage_memo = std::unordered_map<uint64_t, int64_t>;

bool check_pair_subtable(const unsigned char *file, const sfnt_table &gpos, uint64_t t,
                         coverage_memo *coverages, uint64_t *entries)
{
    if (!sfnt_inside(gpos, t, 4))
        return false;
    const uint64_t cov = t + sfnt_u16(file + t + 2);
    auto known = coverages->find(cov);
    int64_t max_index;
    if (known != coverages->end()) {
        max_index = known->second;
    } else {
        if (!check_coverage(file, gpos, cov, &max_index))
            return false;
        coverages->emplace(cov, max_index);
    }
    if (max_index < 0)
        return true;
    const uint32_t pos_format = sfnt_u16(file + t);
    if (pos_format != 1 && pos_format != 2)
        return true;
    if (!sfnt_inside(gpos, t, 8))
        return false;
    if (sfnt_u16(file + t + 4) != 4 || sfnt_u16(file + t + 6) != 0)
        return true;  // value formats stb does not read
    if (pos_format == 1) {
        if (!sfnt_inside(gpos, t, 10))
            return false;
        const int64_t pair_sets = sfnt_u16(file + t + 8);
        // stb reads the pair set's offset and count for any coverage index
        // before comparing it with the number of pair sets.
        for (int64_t ci = 0; ci <= max_index; ci++) {
            if (++*entries > max_gpos_entries)
                return false;
            if (!sfnt_inside(gpos, t + 10 + 2 * (uint64_t)ci, 2))
                return false;
            const uint64_t set = t + sfnt_u16(file + t + 10 + 2 * ci);
            if (!sfnt_inside(gpos, set, 2))
                return false;
            if (ci < pair_sets && !sfnt_inside(gpos, set + 2, 4 * (uint64_t)sfnt_u16(file + set)))
                return false;
        }
        return true;
    }
    if (!sfnt_inside(gpos, t, 16))
        return false;
    if (!check_class_def(file, gpos, t + sfnt_u16(file + t + 8)) ||
        !check_class_def(file, gpos, t + sfnt_u16(file + t + 10)))
        return false;
    const uint64_t class1 = sfnt_u16(file + t + 12), class2 = sfnt_u16(file + t + 14);
    return sfnt_inside(gpos, t + 16, 2 * class1 * class2);
}

// As stbtt__GetGlyphGPOSInfoAdvance, for every pair of glyphs at once: each
// read it makes for some pair lies inside the table, and one query walks at
// most font_check_max_gpos_walk lookups and subtables.
bool check_gpos(const unsigned char *file, const sfnt_table &gpos)
{
    coverage_memo coverages;
    uint64_t entries = 0, walk = 0;
    auto check = [&](uint64_t t) {
        return check_pair_subtable(file, gpos, t, &coverages, &entries);
    };
    return sfnt_gpos_pair_subtables(file, gpos, (uint64_t)font_check_max_gpos_walk, &walk, check);
}

//-----------------------------------------------------------------------------
// CFF: stb's buffer helpers with its asserts turned into a flag
//-----------------------------------------------------------------------------

// A view like stbtt__buf. A strict view stands for stb's 512 MB window over
// the CFF table at load: stb would read past the table's real end without
// noticing, so touching anything past size is an error there. Views cut from
// it have their real lengths, and reads past them give 0 as in stb.
struct cbuf {
    const unsigned char *data;
    int64_t cursor;
    int64_t size;
    bool strict;
};

struct cff_reader {
    bool bad = false;  // a read past the table, a tripped assert or an int overflow in stb
    long ops = 0;      // charstring steps executed

    static bool fits_int(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

    uint32_t get8(cbuf *b)
    {
        if (b->cursor >= b->size) {
            if (b->strict)
                bad = true;
            return 0;
        }
        return b->data[b->cursor++];
    }

    uint32_t peek8(cbuf *b)
    {
        if (b->cursor >= b->size) {
            if (b->strict)
                bad = true;
            return 0;
        }
        return b->data[b->cursor];
    }

    void seek(cbuf *b, int64_t o)
    {
        if (o > b->size || o < 0) {
            bad = true;
            b->cursor = b->size;
            return;
        }
        b->cursor = o;
    }

    void skip(cbuf *b, int64_t o)
    {
        // stb adds two ints; a sum past INT32_MAX is undefined there.
        if (!fits_int(b->cursor + o)) {
            bad = true;
            b->cursor = b->size;
            return;
        }
        seek(b, b->cursor + o);
    }

    uint32_t get(cbuf *b, int n)
    {
        if (n < 1 || n > 4) {
            bad = true;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < n; i++)
            v = (v << 8) | get8(b);
        return v;
    }

    cbuf range(const cbuf *b, int64_t o, int64_t s)
    {
        cbuf r = { nullptr, 0, 0, false };
        if (o < 0 || s < 0 || o > b->size || s > b->size - o) {
            if (b->strict)
                bad = true;
            return r;
        }
        r.data = b->data + o;
        r.size = s;
        return r;
    }

    cbuf get_index(cbuf *b)
    {
        const int64_t start = b->cursor;
        const uint32_t count = get(b, 2);
        if (count) {
            const int offsize = (int)get8(b);
            if (offsize < 1 || offsize > 4) {
                bad = true;
                return range(b, 0, 0);
            }
            skip(b, (int64_t)offsize * count);
            // stb passes the last offset minus one as an int.
            skip(b, (int32_t)(get(b, offsize) - 1));
        }
        return range(b, start, b->cursor - start);
    }

    uint32_t cff_int(cbuf *b)
    {
        const int b0 = (int)get8(b);
        if (b0 >= 32 && b0 <= 246)
            return (uint32_t)(b0 - 139);
        if (b0 >= 247 && b0 <= 250)
            return (uint32_t)((b0 - 247) * 256 + (int)get8(b) + 108);
        if (b0 >= 251 && b0 <= 254)
            return (uint32_t)(-(b0 - 251) * 256 - (int)get8(b) - 108);
        if (b0 == 28)
            return get(b, 2);
        if (b0 == 29)
            return get(b, 4);
        bad = true;  // a real number or a reserved byte where stb wants an int
        return 0;
    }

    void skip_operand(cbuf *b)
    {
        const uint32_t b0 = peek8(b);
        if (b0 < 28) {
            bad = true;
            return;
        }
        if (b0 == 30) {
            skip(b, 1);
            while (b->cursor < b->size && !bad) {
                const uint32_t v = get8(b);
                if ((v & 0xF) == 0xF || (v >> 4) == 0xF)
                    break;
            }
        } else {
            cff_int(b);
        }
    }

    cbuf dict_get(cbuf *b, uint32_t key)
    {
        seek(b, 0);
        while (b->cursor < b->size && !bad) {
            const int64_t start = b->cursor;
            while (peek8(b) >= 28 && !bad)
                skip_operand(b);
            const int64_t end = b->cursor;
            uint32_t op = get8(b);
            if (op == 12)
                op = get8(b) | 0x100;
            if (op == key)
                return range(b, start, end - start);
        }
        return range(b, 0, 0);
    }

    void dict_get_ints(cbuf *b, uint32_t key, int outcount, uint32_t *out)
    {
        cbuf operands = dict_get(b, key);
        for (int i = 0; i < outcount && operands.cursor < operands.size && !bad; i++)
            out[i] = cff_int(&operands);
    }

    int64_t index_count(cbuf *b)
    {
        seek(b, 0);
        return get(b, 2);
    }

    cbuf index_get(cbuf b, int64_t i)
    {
        seek(&b, 0);
        const int64_t count = get(&b, 2);
        const int offsize = (int)get8(&b);
        if (i < 0 || i >= count || offsize < 1 || offsize > 4) {
            bad = true;
            return range(&b, 0, 0);
        }
        skip(&b, i * offsize);
        // stb keeps both offsets and their sums in ints.
        const int64_t start = (int32_t)get(&b, offsize);
        const int64_t end = (int32_t)get(&b, offsize);
        const int64_t o = 2 + (count + 1) * offsize + start;
        if (!fits_int(o) || !fits_int(end - start)) {
            bad = true;
            return range(&b, 0, 0);
        }
        return range(&b, o, end - start);
    }

    cbuf get_subrs(cbuf cff, cbuf fontdict)
    {
        uint32_t subrsoff = 0, private_loc[2] = { 0, 0 };
        dict_get_ints(&fontdict, 18, 2, private_loc);
        if (!private_loc[1] || !private_loc[0])
            return cbuf{ nullptr, 0, 0, false };
        cbuf pdict = range(&cff, (int32_t)private_loc[1], (int32_t)private_loc[0]);
        dict_get_ints(&pdict, 19, 1, &subrsoff);
        if (!subrsoff)
            return cbuf{ nullptr, 0, 0, false };
        seek(&cff, (int32_t)(private_loc[1] + subrsoff));
        return get_index(&cff);
    }

    cbuf get_subr(cbuf idx, int n)
    {
        const int64_t count = index_count(&idx);
        int bias = 107;
        if (count >= 33900)
            bias = 32768;
        else if (count >= 1240)
            bias = 1131;
        n += bias;
        if (n < 0 || n >= count)
            return cbuf{ nullptr, 0, 0, false };
        return index_get(idx, n);
    }
};

cbuf view(const stbtt__buf &b)
{
    return cbuf{ b.data, b.cursor, b.size, false };
}

// As stbtt_InitFont's CFF branch, over the table's real length. On success
// *fdselect_off is the FDSelect's offset in the table, or -1 without one.
bool check_cff_tables(const unsigned char *file, const sfnt_table &cff, int64_t *fdselect_off)
{
    if (cff.len == 0 || cff.len >= stb_buf_limit || cff.len > stb_cff_view)
        return false;
    cff_reader r;
    cbuf b = { file + cff.off, 0, (int64_t)cff.len, true };

    r.skip(&b, 2);
    r.seek(&b, r.get8(&b));  // header size
    r.get_index(&b);         // names
    cbuf topdictidx = r.get_index(&b);
    cbuf topdict = r.index_get(topdictidx, 0);
    r.get_index(&b);  // strings
    r.get_index(&b);  // global subroutines
    if (r.bad)
        return false;

    uint32_t cstype = 2, charstrings = 0, fdarrayoff = 0, fdselectoff = 0;
    r.dict_get_ints(&topdict, 17, 1, &charstrings);
    r.dict_get_ints(&topdict, 0x100 | 6, 1, &cstype);
    r.dict_get_ints(&topdict, 0x100 | 36, 1, &fdarrayoff);
    r.dict_get_ints(&topdict, 0x100 | 37, 1, &fdselectoff);
    r.get_subrs(b, topdict);
    if (r.bad || cstype != 2 || charstrings == 0)
        return false;

    *fdselect_off = -1;
    if (fdarrayoff) {
        if (!fdselectoff)
            return false;
        r.seek(&b, (int32_t)fdarrayoff);
        r.get_index(&b);
        // stb cuts the FDSelect from its offset to the end of the 512 MB view.
        if ((int32_t)fdselectoff < 0 || fdselectoff > cff.len)
            return false;
        *fdselect_off = fdselectoff;
    }
    r.seek(&b, (int32_t)charstrings);
    r.get_index(&b);
    return !r.bad;
}

//-----------------------------------------------------------------------------
// CFF glyphs: stbtt__run_charstring
//-----------------------------------------------------------------------------

// Follows stb's charstring context: the pen in float, every vertex passed
// through an int on its way to a 16-bit field.
struct cs_pen {
    cff_reader *r;
    float first_x = 0, first_y = 0, x = 0, y = 0;
    long size = 0;            // edges, and contours closed without an edge
    long contours = 0;
    bool open_empty = false;  // a contour is open and has no edge yet

    void vertex(bool move, float vx, float vy, float cx = 0, float cy = 0, float cx1 = 0,
                float cy1 = 0)
    {
        if (!(std::fabs(vx) < max_coordinate && std::fabs(vy) < max_coordinate &&
              std::fabs(cx) < max_coordinate && std::fabs(cy) < max_coordinate &&
              std::fabs(cx1) < max_coordinate && std::fabs(cy1) < max_coordinate))
            r->bad = true;
        // A move after a move leaves a contour without edges: the generator
        // keeps it and visits it at every texel, so it counts like an edge.
        if ((!move || open_empty) && ++size > msdf_maxEdges)
            r->bad = true;
        if (move && ++contours > msdf_maxContours)
            r->bad = true;
        open_empty = move;
    }

    // At endchar: the last contour, if it is still empty, counts too.
    void finish()
    {
        close_shape();
        if (open_empty && ++size > msdf_maxEdges)
            r->bad = true;
        open_empty = false;
    }

    void close_shape()
    {
        if (first_x != x || first_y != y)
            vertex(false, first_x, first_y);
    }

    void rmove_to(float dx, float dy)
    {
        close_shape();
        first_x = x = x + dx;
        first_y = y = y + dy;
        vertex(true, x, y);
    }

    void rline_to(float dx, float dy)
    {
        x += dx;
        y += dy;
        vertex(false, x, y);
    }

    void rccurve_to(float dx1, float dy1, float dx2, float dy2, float dx3, float dy3)
    {
        const float cx1 = x + dx1;
        const float cy1 = y + dy1;
        const float cx2 = cx1 + dx2;
        const float cy2 = cy1 + dy2;
        x = cx2 + dx3;
        y = cy2 + dy3;
        vertex(false, x, y, cx1, cy1, cx2, cy2);
    }
};

cbuf cid_get_glyph_subrs(cff_reader *r, const stbtt_fontinfo *info, int glyph_index)
{
    cbuf fdselect = view(info->fdselect);
    int fdselector = -1;
    r->seek(&fdselect, 0);
    const uint32_t fmt = r->get8(&fdselect);
    if (fmt == 0) {
        r->skip(&fdselect, glyph_index);
        fdselector = (int)r->get8(&fdselect);
    } else if (fmt == 3) {
        const uint32_t nranges = r->get(&fdselect, 2);
        uint32_t start = r->get(&fdselect, 2);
        for (uint32_t i = 0; i < nranges; i++) {
            const uint32_t v = r->get8(&fdselect);
            const uint32_t end = r->get(&fdselect, 2);
            if ((uint32_t)glyph_index >= start && (uint32_t)glyph_index < end) {
                fdselector = (int)v;
                break;
            }
            start = end;
        }
    }
    // stb goes on with fdselector -1 when no range holds the glyph, and
    // asserts in the lookup below.
    return r->get_subrs(view(info->cff), r->index_get(view(info->fontdicts), fdselector));
}

// The same path as stb's interpreter through one glyph, without drawing.
// Returns false when stb would assert or read out of bounds on the way, the
// outline has too many edges or a coordinate leaves the 16-bit range, or the
// glyph takes too many steps.
bool check_charstring(const stbtt_fontinfo *info, int glyph_index)
{
    cff_reader r;
    cs_pen c;
    c.r = &r;
    int in_header = 1, maskbits = 0, subr_stack_height = 0, sp = 0, i;
    int has_subrs = 0, clear_stack;
    float s[48];
    cbuf subr_stack[10], subrs = view(info->subrs), b;
    float f;

    b = r.index_get(view(info->charstrings), glyph_index);
    while (b.cursor < b.size) {
        if (r.bad || ++r.ops > font_check_max_charstring_ops)
            return false;
        i = 0;
        clear_stack = 1;
        const int b0 = (int)r.get8(&b);
        switch (b0) {
        case 0x13:  // hintmask
        case 0x14:  // cntrmask
            if (in_header)
                maskbits += (sp / 2);
            in_header = 0;
            r.skip(&b, (maskbits + 7) / 8);
            break;

        case 0x01:  // hstem
        case 0x03:  // vstem
        case 0x12:  // hstemhm
        case 0x17:  // vstemhm
            maskbits += (sp / 2);
            break;

        case 0x15:  // rmoveto
            in_header = 0;
            if (sp < 2)
                return !r.bad;
            c.rmove_to(s[sp - 2], s[sp - 1]);
            break;
        case 0x04:  // vmoveto
            in_header = 0;
            if (sp < 1)
                return !r.bad;
            c.rmove_to(0, s[sp - 1]);
            break;
        case 0x16:  // hmoveto
            in_header = 0;
            if (sp < 1)
                return !r.bad;
            c.rmove_to(s[sp - 1], 0);
            break;

        case 0x05:  // rlineto
            if (sp < 2)
                return !r.bad;
            for (; i + 1 < sp; i += 2)
                c.rline_to(s[i], s[i + 1]);
            break;

        case 0x07:  // vlineto
        case 0x06:  // hlineto
            if (sp < 1)
                return !r.bad;
            for (bool vertical = b0 == 0x07; i < sp; i++, vertical = !vertical) {
                if (vertical)
                    c.rline_to(0, s[i]);
                else
                    c.rline_to(s[i], 0);
            }
            break;

        case 0x1F:  // hvcurveto
        case 0x1E:  // vhcurveto
            if (sp < 4)
                return !r.bad;
            for (bool h = b0 == 0x1F; i + 3 < sp; i += 4, h = !h) {
                if (h)
                    c.rccurve_to(s[i], 0, s[i + 1], s[i + 2], (sp - i == 5) ? s[i + 4] : 0.0f,
                                 s[i + 3]);
                else
                    c.rccurve_to(0, s[i], s[i + 1], s[i + 2], s[i + 3],
                                 (sp - i == 5) ? s[i + 4] : 0.0f);
            }
            break;

        case 0x08:  // rrcurveto
            if (sp < 6)
                return !r.bad;
            for (; i + 5 < sp; i += 6)
                c.rccurve_to(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
            break;

        case 0x18:  // rcurveline
            if (sp < 8)
                return !r.bad;
            for (; i + 5 < sp - 2; i += 6)
                c.rccurve_to(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
            if (i + 1 >= sp)
                return !r.bad;
            c.rline_to(s[i], s[i + 1]);
            break;

        case 0x19:  // rlinecurve
            if (sp < 8)
                return !r.bad;
            for (; i + 1 < sp - 6; i += 2)
                c.rline_to(s[i], s[i + 1]);
            if (i + 5 >= sp)
                return !r.bad;
            c.rccurve_to(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
            break;

        case 0x1A:  // vvcurveto
        case 0x1B:  // hhcurveto
            if (sp < 4)
                return !r.bad;
            f = 0.0;
            if (sp & 1) {
                f = s[i];
                i++;
            }
            for (; i + 3 < sp; i += 4) {
                if (b0 == 0x1B)
                    c.rccurve_to(s[i], f, s[i + 1], s[i + 2], s[i + 3], 0.0);
                else
                    c.rccurve_to(f, s[i], s[i + 1], s[i + 2], 0.0, s[i + 3]);
                f = 0.0;
            }
            break;

        case 0x0A:  // callsubr
            if (!has_subrs) {
                if (info->fdselect.size)
                    subrs = cid_get_glyph_subrs(&r, info, glyph_index);
                has_subrs = 1;
            }
            // fall through
        case 0x1D: {  // callgsubr
            if (sp < 1)
                return !r.bad;
            const int v = (int)s[--sp];  // a pushed value: at most 32768 in size
            if (subr_stack_height >= 10)
                return !r.bad;
            subr_stack[subr_stack_height++] = b;
            b = r.get_subr(b0 == 0x0A ? subrs : view(info->gsubrs), v);
            if (b.size == 0)
                return !r.bad;
            b.cursor = 0;
            clear_stack = 0;
            break;
        }

        case 0x0B:  // return
            if (subr_stack_height <= 0)
                return !r.bad;
            b = subr_stack[--subr_stack_height];
            clear_stack = 0;
            break;

        case 0x0E:  // endchar
            c.finish();
            return !r.bad;

        case 0x0C: {  // two-byte escape
            const int b1 = (int)r.get8(&b);
            switch (b1) {
            case 0x22:  // hflex
                if (sp < 7)
                    return !r.bad;
                c.rccurve_to(s[0], 0, s[1], s[2], s[3], 0);
                c.rccurve_to(s[4], 0, s[5], -s[2], s[6], 0);
                break;
            case 0x23:  // flex
                if (sp < 13)
                    return !r.bad;
                c.rccurve_to(s[0], s[1], s[2], s[3], s[4], s[5]);
                c.rccurve_to(s[6], s[7], s[8], s[9], s[10], s[11]);
                break;
            case 0x24:  // hflex1
                if (sp < 9)
                    return !r.bad;
                c.rccurve_to(s[0], s[1], s[2], s[3], s[4], 0);
                c.rccurve_to(s[5], 0, s[6], s[7], s[8], -(s[1] + s[3] + s[7]));
                break;
            case 0x25: {  // flex1
                if (sp < 11)
                    return !r.bad;
                const float dx = s[0] + s[2] + s[4] + s[6] + s[8];
                const float dy = s[1] + s[3] + s[5] + s[7] + s[9];
                float dx6 = s[10], dy6 = s[10];
                if (std::fabs(dx) > std::fabs(dy))
                    dy6 = -dy;
                else
                    dx6 = -dx;
                c.rccurve_to(s[0], s[1], s[2], s[3], s[4], s[5]);
                c.rccurve_to(s[6], s[7], s[8], s[9], dx6, dy6);
                break;
            }
            default: return !r.bad;
            }
            break;
        }

        default:
            if (b0 != 255 && b0 != 28 && b0 < 32)
                return !r.bad;  // reserved operator: stb stops with no outline
            if (b0 == 255) {
                f = (float)(int32_t)r.get(&b, 4) / 0x10000;
            } else {
                r.skip(&b, -1);
                f = (float)(int16_t)r.cff_int(&b);
            }
            if (sp >= 48)
                return !r.bad;
            s[sp++] = f;
            clear_stack = 0;
            break;
        }
        if (clear_stack)
            sp = 0;
    }
    return !r.bad;  // no endchar: stb stops with no outline
}

//-----------------------------------------------------------------------------
// TrueType glyphs: stbtt__GetGlyphShapeTT
//-----------------------------------------------------------------------------

// stb's vertex, as far as TrueType outlines fill it.
struct tt_vertex {
    int16_t x, y, cx, cy;
    uint8_t type;
};

struct tt_walker {
    const stbtt_fontinfo *info;
    sfnt_table glyf;
    int components = 0;

    static void setvertex(tt_vertex *v, uint8_t type, int32_t x, int32_t y, int32_t cx, int32_t cy)
    {
        v->type = type;
        v->x = (int16_t)x;
        v->y = (int16_t)y;
        v->cx = (int16_t)cx;
        v->cy = (int16_t)cy;
    }

    // As stbtt__GetGlyfOffset, also giving the end of the glyph's data: false
    // when loca points backwards or past glyf, or the glyph is too short for
    // its header. *g is -1 for a glyph stb finds empty.
    bool glyph_range(int glyph_index, int64_t *g, int64_t *end) const
    {
        *g = -1;
        if (glyph_index < 0)
            return false;
        if (glyph_index >= info->numGlyphs || info->indexToLocFormat >= 2)
            return true;
        const unsigned char *loca = info->data + info->loca;
        uint64_t g1, g2;
        if (info->indexToLocFormat == 0) {
            g1 = (uint64_t)sfnt_u16(loca + glyph_index * 2) * 2;
            g2 = (uint64_t)sfnt_u16(loca + glyph_index * 2 + 2) * 2;
        } else {
            g1 = sfnt_u32(loca + glyph_index * 4);
            g2 = sfnt_u32(loca + glyph_index * 4 + 4);
        }
        if (g1 == g2)
            return true;
        if (g1 > g2 || g2 > glyf.len || g2 - g1 < 10)
            return false;
        *g = (int64_t)(glyf.off + g1);
        *end = (int64_t)(glyf.off + g2);
        return true;
    }

    static int close_shape(std::vector<tt_vertex> &vertices, int num_vertices, int was_off,
                           int start_off, int32_t sx, int32_t sy, int32_t scx, int32_t scy,
                           int32_t cx, int32_t cy)
    {
        if (start_off) {
            if (was_off)
                setvertex(&vertices[num_vertices++], STBTT_vcurve, (cx + scx) >> 1, (cy + scy) >> 1,
                          cx, cy);
            setvertex(&vertices[num_vertices++], STBTT_vcurve, sx, sy, scx, scy);
        } else {
            if (was_off)
                setvertex(&vertices[num_vertices++], STBTT_vcurve, sx, sy, cx, cy);
            else
                setvertex(&vertices[num_vertices++], STBTT_vline, sx, sy, 0, 0);
        }
        return num_vertices;
    }

    // A simple glyph of numberOfContours > 0 at g, its data ending at end.
    bool simple(int64_t g, int64_t end, std::vector<tt_vertex> *out) const
    {
        const unsigned char *data = info->data;
        const int32_t number_of_contours = sfnt_s16(data + g);
        const int64_t header = g + 10 + 2 * (int64_t)number_of_contours;
        if (header + 2 > end)
            return false;
        const unsigned char *end_pts = data + g + 10;
        // End points must increase: each contour has a point of its own, so
        // stb's loose vertex bound holds.
        for (int32_t k = 1; k < number_of_contours; k++)
            if (sfnt_u16(end_pts + 2 * k) <= sfnt_u16(end_pts + 2 * k - 2))
                return false;
        const int32_t ins = (int32_t)sfnt_u16(data + header);
        int64_t points = header + 2 + ins;
        if (points > end)
            return false;

        const int32_t n = 1 + (int32_t)sfnt_u16(end_pts + number_of_contours * 2 - 2);
        const int32_t m = n + 2 * number_of_contours;
        // Room past stb's bound, so that this walk cannot overrun where stb would.
        std::vector<tt_vertex> vertices((size_t)m + 4);
        const int32_t off = m - n;

        // Flags, x and y, each read inside the glyph's data.
        uint8_t flags = 0, flagcount = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (flagcount == 0) {
                if (points >= end)
                    return false;
                flags = data[points++];
                if (flags & 8) {
                    if (points >= end)
                        return false;
                    flagcount = data[points++];
                }
            } else {
                --flagcount;
            }
            vertices[off + i].type = flags;
        }
        int32_t x = 0;
        for (int32_t i = 0; i < n; ++i) {
            flags = vertices[off + i].type;
            if (flags & 2) {
                if (points >= end)
                    return false;
                const int16_t dx = data[points++];
                x += (flags & 16) ? dx : -dx;
            } else if (!(flags & 16)) {
                if (points + 2 > end)
                    return false;
                x = x + (int16_t)(data[points] * 256 + data[points + 1]);
                points += 2;
            }
            vertices[off + i].x = (int16_t)x;
        }
        int32_t y = 0;
        for (int32_t i = 0; i < n; ++i) {
            flags = vertices[off + i].type;
            if (flags & 4) {
                if (points >= end)
                    return false;
                const int16_t dy = data[points++];
                y += (flags & 32) ? dy : -dy;
            } else if (!(flags & 32)) {
                if (points + 2 > end)
                    return false;
                y = y + (int16_t)(data[points] * 256 + data[points + 1]);
                points += 2;
            }
            vertices[off + i].y = (int16_t)y;
        }

        int num_vertices = 0;
        int32_t sx = 0, sy = 0, cx = 0, cy = 0, scx = 0, scy = 0;
        int32_t next_move = 0, was_off = 0, start_off = 0, j = 0;
        for (int32_t i = 0; i < n; ++i) {
            flags = vertices[off + i].type;
            x = (int16_t)vertices[off + i].x;
            y = (int16_t)vertices[off + i].y;
            if (next_move == i) {
                if (i != 0)
                    num_vertices = close_shape(vertices, num_vertices, was_off, start_off, sx, sy,
                                               scx, scy, cx, cy);
                start_off = !(flags & 1);
                if (start_off) {
                    // stb looks at the next point for an on-curve start; a
                    // contour of one off-curve point borrows its neighbour's,
                    // and past the last point there is none.
                    if (i + 1 >= n || next_move_of(end_pts, j) == i + 1)
                        return false;
                    scx = x;
                    scy = y;
                    if (!(vertices[off + i + 1].type & 1)) {
                        sx = (x + (int32_t)vertices[off + i + 1].x) >> 1;
                        sy = (y + (int32_t)vertices[off + i + 1].y) >> 1;
                    } else {
                        sx = (int32_t)vertices[off + i + 1].x;
                        sy = (int32_t)vertices[off + i + 1].y;
                        ++i;
                    }
                } else {
                    sx = x;
                    sy = y;
                }
                setvertex(&vertices[num_vertices++], STBTT_vmove, sx, sy, 0, 0);
                was_off = 0;
                next_move = next_move_of(end_pts, j);
                ++j;
            } else {
                if (!(flags & 1)) {
                    if (was_off)
                        setvertex(&vertices[num_vertices++], STBTT_vcurve, (cx + x) >> 1,
                                  (cy + y) >> 1, cx, cy);
                    cx = x;
                    cy = y;
                    was_off = 1;
                } else {
                    if (was_off)
                        setvertex(&vertices[num_vertices++], STBTT_vcurve, x, y, cx, cy);
                    else
                        setvertex(&vertices[num_vertices++], STBTT_vline, x, y, 0, 0);
                    was_off = 0;
                }
            }
        }
        num_vertices =
            close_shape(vertices, num_vertices, was_off, start_off, sx, sy, scx, scy, cx, cy);
        if (num_vertices > m)
            return false;
        vertices.resize((size_t)num_vertices);
        *out = std::move(vertices);
        return true;
    }

    static int32_t next_move_of(const unsigned char *end_pts, int32_t j)
    {
        return 1 + (int32_t)sfnt_u16(end_pts + j * 2);
    }

    // The transformed coordinate of a component's point, as stb computes it,
    // or false when it does not fit the 16-bit vertex.
    static bool transform(float scale, float a, float b, float t, int16_t x, int16_t y,
                          int16_t *out)
    {
        const float v = scale * (a * x + b * y + t);
        if (!(std::fabs(v) < max_coordinate))
            return false;
        *out = (int16_t)v;
        return true;
    }

    bool composite(int64_t g, int64_t end, int depth, std::vector<tt_vertex> *out)
    {
        const unsigned char *data = info->data;
        int64_t comp = g + 10;
        std::vector<tt_vertex> vertices;
        for (int more = 1; more;) {
            if (++components > font_check_max_components)
                return false;
            if (comp + 4 > end)
                return false;
            const uint32_t flags = sfnt_u16(data + comp);
            const int gidx = (int)sfnt_u16(data + comp + 2);
            comp += 4;
            float mtx[6] = { 1, 0, 0, 1, 0, 0 };
            if (!(flags & 2))
                return false;  // point matching: stb asserts
            if (flags & 1) {
                if (comp + 4 > end)
                    return false;
                mtx[4] = sfnt_s16(data + comp);
                mtx[5] = sfnt_s16(data + comp + 2);
                comp += 4;
            } else {
                if (comp + 2 > end)
                    return false;
                mtx[4] = (int8_t)data[comp];
                mtx[5] = (int8_t)data[comp + 1];
                comp += 2;
            }
            if (flags & (1 << 3)) {
                if (comp + 2 > end)
                    return false;
                mtx[0] = mtx[3] = sfnt_s16(data + comp) / 16384.0f;
                mtx[1] = mtx[2] = 0;
                comp += 2;
            } else if (flags & (1 << 6)) {
                if (comp + 4 > end)
                    return false;
                mtx[0] = sfnt_s16(data + comp) / 16384.0f;
                mtx[1] = mtx[2] = 0;
                mtx[3] = sfnt_s16(data + comp + 2) / 16384.0f;
                comp += 4;
            } else if (flags & (1 << 7)) {
                if (comp + 8 > end)
                    return false;
                mtx[0] = sfnt_s16(data + comp) / 16384.0f;
                mtx[1] = sfnt_s16(data + comp + 2) / 16384.0f;
                mtx[2] = sfnt_s16(data + comp + 4) / 16384.0f;
                mtx[3] = sfnt_s16(data + comp + 6) / 16384.0f;
                comp += 8;
            }
            const float sm = (float)std::sqrt((double)(mtx[0] * mtx[0] + mtx[1] * mtx[1]));
            const float sn = (float)std::sqrt((double)(mtx[2] * mtx[2] + mtx[3] * mtx[3]));

            std::vector<tt_vertex> part;
            if (!shape(gidx, depth + 1, &part))
                return false;
            for (tt_vertex &v : part) {
                const int16_t x = v.x, y = v.y, cx = v.cx, cy = v.cy;
                if (!transform(sm, mtx[0], mtx[2], mtx[4], x, y, &v.x) ||
                    !transform(sn, mtx[1], mtx[3], mtx[5], x, y, &v.y) ||
                    !transform(sm, mtx[0], mtx[2], mtx[4], cx, cy, &v.cx) ||
                    !transform(sn, mtx[1], mtx[3], mtx[5], cx, cy, &v.cy))
                    return false;
            }
            vertices.insert(vertices.end(), part.begin(), part.end());
            if (!edges_fit(vertices))
                return false;
            more = flags & (1 << 5);
        }
        *out = std::move(vertices);
        return true;
    }

    // Every TrueType contour has an edge: stb closes each one with a line or
    // a curve back to its start.
    static bool edges_fit(const std::vector<tt_vertex> &vertices)
    {
        long edges = 0, contours = 0;
        for (const tt_vertex &v : vertices) {
            edges += v.type != STBTT_vmove;
            contours += v.type == STBTT_vmove;
        }
        return edges <= msdf_maxEdges && contours <= msdf_maxContours;
    }

    // As stbtt__GetGlyphShapeTT: the vertices stb builds for the glyph.
    bool shape(int glyph_index, int depth, std::vector<tt_vertex> *out)
    {
        out->clear();
        if (depth > font_check_max_depth)
            return false;
        int64_t g, end;
        if (!glyph_range(glyph_index, &g, &end))
            return false;
        if (g < 0)
            return true;
        const int16_t number_of_contours = sfnt_s16(info->data + g);
        if (number_of_contours > 0)
            return simple(g, end, out) && edges_fit(*out);
        if (number_of_contours < 0)
            return composite(g, end, depth, out);
        return true;
    }
};

}  // namespace

int font_check_font(const unsigned char *file, size_t file_size, int offset)
{
    if (file == nullptr || offset < 0)
        return -1;
    const uint64_t size = file_size;
    const uint64_t start = (uint64_t)offset;
    const sfnt_view image = { file, size };
    // stb keeps table offsets in ints.
    if (size > (uint64_t)INT32_MAX || !sfnt_directory_fits(image, start))
        return -1;

    sfnt_table cmap, head, hhea, hmtx, maxp;
    if (!find_table(image, start, "cmap", &cmap) || !find_table(image, start, "head", &head) ||
        !find_table(image, start, "hhea", &hhea) || !find_table(image, start, "hmtx", &hmtx) ||
        !find_table(image, start, "maxp", &maxp))
        return -1;
    if (head.len < head_size || hhea.len < hhea_size || maxp.len < maxp_size)
        return -1;

    // The scale stb derives, pixels / (ascent - descent), must be positive
    // and finite; so must the em.
    const uint32_t units_per_em = sfnt_u16(file + head.off + 18);
    if (units_per_em < min_units_per_em || units_per_em > max_units_per_em)
        return -1;
    if (sfnt_s16(file + hhea.off + 4) <= sfnt_s16(file + hhea.off + 6))
        return -1;

    const uint32_t num_glyphs = sfnt_u16(file + maxp.off + 4);
    if (num_glyphs == 0)
        return -1;
    // Advance and side bearing of every glyph: stb repeats the last advance
    // when there are fewer long metrics than glyphs.
    const uint64_t long_metrics = sfnt_u16(file + hhea.off + 34);
    if (long_metrics == 0)
        return -1;
    const uint64_t short_metrics = num_glyphs > long_metrics ? num_glyphs - long_metrics : 0;
    if (hmtx.len < 4 * long_metrics + 2 * short_metrics)
        return -1;

    sfnt_table glyf, loca, cff;
    if (find_table(image, start, "glyf", &glyf)) {
        if (!find_table(image, start, "loca", &loca))
            return -1;
        const uint32_t loc_format = sfnt_u16(file + head.off + 50);
        if (loc_format > 1)
            return -1;
        if (loca.len < ((uint64_t)num_glyphs + 1) * (loc_format == 0 ? 2 : 4))
            return -1;
    } else {
        int64_t fdselect_off;
        if (!find_table(image, start, "CFF ", &cff) || !check_cff_tables(file, cff, &fdselect_off))
            return -1;
    }

    if (!check_cmap(file, cmap, num_glyphs))
        return -1;
    sfnt_table kern, gpos;
    if (find_table(image, start, "kern", &kern) && !check_kern(file, kern))
        return -1;
    if (find_table(image, start, "GPOS", &gpos) && !check_gpos(file, gpos))
        return -1;
    return 0;
}

void font_check_bind(stbtt_fontinfo *info)
{
    if (info->cff.size == 0)
        return;
    sfnt_table cff;
    const uint64_t start = (uint64_t)info->fontstart;
    if (!find_table(sfnt_checked_view(info->data, start), start, "CFF ", &cff))
        return;
    if (info->fdselect.data != nullptr)
        info->fdselect.size = (int)((int64_t)cff.len - (info->fdselect.data - info->cff.data));
    info->cff.size = (int)cff.len;
}

// The glyph's box, as the generator sizes the field from it, is within
// font_check_max_box_side and font_check_max_box_area of the pixel height.
// Only called once stb can read the glyph safely. An inverted box (no drawn
// outline has one) gives a field of at most the border, and passes here.
static bool box_fits(const stbtt_fontinfo *info, int glyph)
{
    int x0, y0, x1, y1;
    if (!stbtt_GetGlyphBox(info, glyph, &x0, &y0, &x1, &y1))
        return true;
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(info, &ascent, &descent, &gap);
    const int64_t span = (int64_t)ascent - descent;  // positive: checked at load
    const int64_t w = (int64_t)x1 - x0, h = (int64_t)y1 - y0;
    if (w > font_check_max_box_side * span || h > font_check_max_box_side * span)
        return false;
    return w <= 0 || h <= 0 || w * h <= font_check_max_box_area * span * span;
}

int font_check_glyph(const stbtt_fontinfo *info, int glyph)
{
    if (glyph < 0)
        return -1;
    if (info->cff.size > 0)
        return check_charstring(info, glyph) && box_fits(info, glyph) ? 0 : -1;

    tt_walker w;
    w.info = info;
    const uint64_t start = (uint64_t)info->fontstart;
    if (!find_table(sfnt_checked_view(info->data, start), start, "glyf", &w.glyf))
        return -1;
    std::vector<tt_vertex> vertices;
    return w.shape(glyph, 0, &vertices) && box_fits(info, glyph) ? 0 : -1;
}
