// shape.cpp - bidi levels, itemisation and HarfBuzz shaping of one line.
//
// 1. Levels: FriBiDi's paragraph levels for the line, with rule L1 applied
//    (trailing spaces back to the paragraph level) by fribidi_reorder_line.
// 2. Scripts: each code point's script; characters of no script of their
//    own take the script before them (at the start, the first one after).
// 3. Fonts: per grapheme cluster, so that a base and its marks share a font.
// 4. Runs: maximal stretches of one level, script and font, shaped each with
//    the whole line as context, so that Arabic joins across a font change.
// 5. Order: runs reversed by rule L2 (highest level first); HarfBuzz already
//    returns the glyphs of a right-to-left run left to right.
#include "shape.h"

#include <algorithm>
#include <cstdio>

#include <fribidi.h>
#include <hb-ot.h>
#include <hb.h>
#include <utf8proc.h>

#include "util.h"

// Keeps HarfBuzz's types out of shape.h. A font's position in fonts is the number that shape_run,
// shape_glyph and the fallback order use, so entries are only ever appended.
struct shape_fonts::impl {
    struct font {
        hb_blob_t *blob;
        hb_face_t *face;
        hb_font_t *font;
        unsigned upem;
    };
    std::vector<font> fonts;
};

shape_fonts::shape_fonts() : p(new impl) {}

shape_fonts::~shape_fonts()
{
    // Each entry owns one reference to each of its three objects. They are released in the reverse
    // of the order in which add made them.
    for (const impl::font &f : p->fonts) {
        hb_font_destroy(f.font);
        hb_face_destroy(f.face);
        hb_blob_destroy(f.blob);
    }
}

bool shape_fonts::add(const unsigned char *data, size_t size, int face, std::string *error)
{
    // hb_blob_create takes its length as unsigned, so a larger size would be cut short by the cast
    // below, and a negative face would turn into a huge index.
    if (size > (size_t)UINT32_MAX || face < 0) {
        *error = "no such font";
        return false;
    }
    // READONLY without a destroy callback makes HarfBuzz use the caller's bytes in place and never
    // free them.
    hb_blob_t *blob = hb_blob_create((const char *)data, (unsigned)size,
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    // Data that is no font counts 0 faces, so this refuses it even for face 0.
    if ((unsigned)face >= hb_face_count(blob)) {
        hb_blob_destroy(blob);
        *error = "the shaper finds no face " + std::to_string(face);
        return false;
    }
    hb_face_t *hb_face = hb_face_create(blob, (unsigned)face);
    const unsigned upem = hb_face_get_upem(hb_face);
    if (hb_face_get_glyph_count(hb_face) == 0) {
        hb_face_destroy(hb_face);
        hb_blob_destroy(blob);
        *error = "the shaper finds no glyphs in face " + std::to_string(face);
        return false;
    }
    hb_font_t *font = hb_font_create(hb_face);
    // Font units throughout, from HarfBuzz's own OpenType tables: no hinting,
    // no rounding to pixels.
    hb_ot_font_set_funcs(font);
    // With the scale equal to the em size, one position unit is one font unit: at 2048 units per
    // em, an advance of 1229 comes back as 1229.
    hb_font_set_scale(font, (int)upem, (int)upem);
    // From here the list owns the three references, and the destructor releases them; the failures
    // above had to do so themselves.
    p->fonts.push_back({ blob, hb_face, font, upem });
    return true;
}

size_t shape_fonts::size() const
{
    return p->fonts.size();
}

unsigned shape_fonts::units_per_em(int font) const
{
    // font must lie in 0..size() - 1; it is used as an index as it stands.
    return p->fonts[(size_t)font].upem;
}

bool shape_fonts::has(int font, uint32_t codepoint) const
{
    hb_codepoint_t g = 0;
    // Glyph 0 is the font's "no such character" glyph, so a mapping to it counts as no coverage.
    return hb_font_get_nominal_glyph(p->fonts[(size_t)font].font, codepoint, &g) && g != 0;
}

std::vector<uint32_t> shape_decode(const std::string &utf8)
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

std::string shape_font_digest(const unsigned char *data, size_t size)
{
    // The 64-bit FNV-1a offset basis; the multiplier below is its prime. The product wraps modulo
    // 2^64, as the hash expects. Stored digests are compared with this text, so neither number nor
    // the format may change.
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < size; i++) {
        h ^= data[i];
        h *= 1099511628211ull;
    }
    // The longest result is 8 characters of prefix, 16 hex digits, a colon, 20 digits of size and
    // the terminator: 46 bytes.
    char buf[64];
    std::snprintf(buf, sizeof buf, "fnv1a64:%016llx:%zu", (unsigned long long)h, size);
    return buf;
}

std::vector<std::vector<uint32_t>> shape_split_lines(const std::vector<uint32_t> &codes)
{
    // Starting with one line means that empty input gives one empty line and a trailing newline
    // adds one: "a\r\nb\n" gives "a", "b" and "".
    std::vector<std::vector<uint32_t>> lines(1);
    for (const uint32_t c : codes) {
        if (c == '\n') {
            // Only a carriage return directly before the newline is dropped; one elsewhere stays
            // in its line.
            if (!lines.back().empty() && lines.back().back() == '\r')
                lines.back().pop_back();
            lines.emplace_back();
        } else {
            lines.back().push_back(c);
        }
    }
    return lines;
}

static bool scriptless(hb_script_t s)
{
    return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

// Step 2: a script for every code point.
static std::vector<hb_script_t> resolve_scripts(const std::vector<uint32_t> &codes)
{
    hb_unicode_funcs_t *ucd = hb_unicode_funcs_get_default();
    std::vector<hb_script_t> scripts(codes.size());
    hb_script_t last = HB_SCRIPT_COMMON;
    // Stays at codes.size() when no character has a script of its own; the loop after then leaves
    // the whole line COMMON.
    size_t first_real = codes.size();
    for (size_t i = 0; i < codes.size(); i++) {
        const hb_script_t s = hb_unicode_script(ucd, codes[i]);
        if (!scriptless(s)) {
            last = s;
            first_real = std::min(first_real, i);
        }
        scripts[i] = last;
    }
    // Characters before the first real script were given COMMON above. In "(a" the bracket gets
    // Latin here, so both can share a run.
    for (size_t i = 0; i < first_real && i < codes.size(); i++)
        scripts[i] = first_real < codes.size() ? scripts[first_real] : HB_SCRIPT_COMMON;
    return scripts;
}

// Step 3: a font for every code point, chosen per grapheme cluster.
static std::vector<int> choose_fonts(const shape_fonts &fonts, const std::vector<uint32_t> &codes)
{
    hb_unicode_funcs_t *ucd = hb_unicode_funcs_get_default();
    const int count = (int)fonts.size();
    std::vector<int> chosen(codes.size(), 0);
    int prev = -1;  // the font of the cluster before
    size_t start = 0;
    // Carried over the whole line and not reset per cluster: every neighbouring pair is passed
    // exactly once, in order, which lets the rules that look further back work, such as pairing
    // regional indicators into flags.
    utf8proc_int32_t state = 0;
    while (start < codes.size()) {
        size_t end = start + 1;
        while (end < codes.size() &&
               !utf8proc_grapheme_break_stateful((utf8proc_int32_t)codes[end - 1],
                                                 (utf8proc_int32_t)codes[end], &state))
            end++;
        // Ignorable characters, such as joiners, draw nothing by themselves, so a font lacking
        // them can still take the cluster.
        auto covers = [&](int f) {
            for (size_t i = start; i < end; i++)
                if (!utf8proc_get_property((utf8proc_int32_t)codes[i])->ignorable &&
                    !fonts.has(f, codes[i]))
                    return false;
            return true;
        };
        bool common = true;
        for (size_t i = start; i < end; i++)
            common = common && scriptless(hb_unicode_script(ucd, codes[i]));
        int font = -1;
        // Keeps a space between two Arabic words in the Arabic font even if an earlier font in the
        // list maps it too; otherwise it would split the run.
        if (common && prev >= 0 && covers(prev))
            font = prev;
        // Each later choice runs only while font is still -1, so the order of these steps is their
        // priority.
        for (int f = 0; f < count && font < 0; f++)
            if (covers(f))
                font = f;
        for (int f = 0; f < count && font < 0; f++)
            if (fonts.has(f, codes[start]))
                font = f;
        if (font < 0)
            font = prev >= 0 ? prev : 0;
        std::fill(chosen.begin() + (ptrdiff_t)start, chosen.begin() + (ptrdiff_t)end, font);
        prev = font;
        start = end;
    }
    return chosen;
}

// Step 5, rule L2: from the highest level down to the lowest odd one, every
// stretch of runs at that level or above is reversed.
static void visual_order(std::vector<shape_run> *runs, const std::vector<FriBidiLevel> &run_levels)
{
    // Only indices are permuted, so run_levels keeps its logical order and is read through
    // order[].
    std::vector<size_t> order(runs->size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = i;
    // With no odd level, lowest_odd stays above every level and the loop below never runs: purely
    // left-to-right text keeps its order.
    int highest = 0, lowest_odd = 1000;  // levels go up to 125
    for (const int l : run_levels) {
        highest = std::max(highest, l);
        if (l % 2 == 1)
            lowest_odd = std::min(lowest_odd, l);
    }
    // Runs A B C D E at levels 0 1 2 1 0: level 2 reverses C alone, level 1 reverses B C D, giving
    // A D C B E.
    for (int level = highest; level >= (int)lowest_odd && level > 0; level--) {
        size_t i = 0;
        while (i < order.size()) {
            if (run_levels[order[i]] < level) {
                i++;
                continue;
            }
            size_t j = i;
            while (j < order.size() && run_levels[order[j]] >= level)
                j++;
            std::reverse(order.begin() + (ptrdiff_t)i, order.begin() + (ptrdiff_t)j);
            i = j;
        }
    }
    std::vector<shape_run> sorted;
    sorted.reserve(runs->size());
    for (size_t i : order)
        sorted.push_back((*runs)[i]);
    *runs = std::move(sorted);
}

bool shape_text_line(const shape_fonts &fonts, const std::vector<uint32_t> &codes,
                     shape_line *out)
{
    out->codes = codes;
    out->runs.clear();
    out->glyphs.clear();
    const size_t n = codes.size();
    // An empty line or an empty font list is a success without runs or glyphs.
    if (n == 0 || fonts.size() == 0)
        return true;
    // FriBiDi and HarfBuzz take lengths as int; this bound keeps the casts below in range.
    if (n > (size_t)INT32_MAX / 2)
        return false;

    // Step 1.
    const std::vector<FriBidiChar> chars(codes.begin(), codes.end());
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    std::vector<FriBidiLevel> levels(n);
    fribidi_get_bidi_types(chars.data(), (FriBidiStrIndex)n, types.data());
    fribidi_get_bracket_types(chars.data(), (FriBidiStrIndex)n, types.data(), brackets.data());
    // Asks FriBiDi to find the direction from the text; it writes the resolved one back into base,
    // which the reordering call needs.
    FriBidiParType base = FRIBIDI_PAR_ON;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), (FriBidiStrIndex)n,
                                            &base, levels.data()) == 0)
        return false;
    // Like the call above, this returns the highest level plus one, so 0 means failure. With no
    // string and no map given, it only adjusts levels.
    if (fribidi_reorder_line(0, types.data(), (FriBidiStrIndex)n, 0, base, levels.data(), nullptr,
                             nullptr) == 0)
        return false;

    // Steps 2 to 4.
    const std::vector<hb_script_t> scripts = resolve_scripts(codes);
    const std::vector<int> font_of = choose_fonts(fonts, codes);
    std::vector<FriBidiLevel> run_levels;
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && levels[j] == levels[i] && scripts[j] == scripts[i] &&
               font_of[j] == font_of[i])
            j++;
        out->runs.push_back({ font_of[i], (uint32_t)scripts[i], levels[i] % 2 == 1, (uint32_t)i,
                              (uint32_t)j });
        // Must be pushed in step with out->runs, since visual_order matches the two by index.
        run_levels.push_back(levels[i]);
        i = j;
    }
    visual_order(&out->runs, run_levels);

    hb_buffer_t *buf = hb_buffer_create();
    // hb_buffer_create never returns null; a failed allocation shows only through this test.
    bool ok = hb_buffer_allocation_successful(buf);
    for (const shape_run &r : out->runs) {
        if (!ok)
            break;
        hb_buffer_clear_contents(buf);
        // Passing the whole line with an offset also makes the cluster values indices into codes:
        // a run [5, 9) yields clusters from 5 to 8.
        hb_buffer_add_codepoints(buf, codes.data(), (int)n, r.start, (int)(r.end - r.start));
        hb_buffer_set_direction(buf, r.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buf, (hb_script_t)r.script);
        // Start and end of text are judged by logical position, not by the run's place on screen.
        hb_buffer_set_flags(buf, (hb_buffer_flags_t)((r.start == 0 ? HB_BUFFER_FLAG_BOT : 0) |
                                                     (r.end == n ? HB_BUFFER_FLAG_EOT : 0)));
        hb_shape(fonts.p->fonts[(size_t)r.font].font, buf, nullptr, 0);
        // On failure, out keeps the runs and the glyphs gathered so far, so the caller must not
        // use it after false.
        if (!hb_buffer_allocation_successful(buf)) {
            ok = false;
            break;
        }
        unsigned len = 0;
        // Both arrays belong to buf and last only until it changes, so the glyphs are copied out
        // before the next run clears it.
        const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &len);
        const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, nullptr);
        for (unsigned g = 0; g < len; g++)
            out->glyphs.push_back({ r.font, info[g].codepoint, info[g].cluster,
                                    pos[g].x_advance, pos[g].x_offset, pos[g].y_offset, r.rtl });
    }
    hb_buffer_destroy(buf);
    return ok;
}
