// font_check_test.cpp - the font check: every font of Debian's font packages
// passes, glyph by glyph; small synthetic fonts on either side of each bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "font_check.h"
#include "msdf_c/msdf.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The fonts every glyph of which must pass, by the Debian package that
// installs them (tools/install-deps.sh installs each). Files are named one by
// one: DejaVu's core and extra packages share a folder, so what a folder holds
// cannot tell that one of them is missing.
struct font_package {
    const char *package;
    std::string dir;
    std::vector<std::string> files;
};

std::vector<font_package> debian_font_packages()
{
    std::vector<std::string> texgyre = { "texgyrechorus-mediumitalic.otf" };
    for (const char *family :
         { "adventor", "bonum", "cursor", "heros", "heroscn", "pagella", "schola", "termes" })
        for (const char *style : { "regular", "bold", "italic", "bolditalic" })
            texgyre.push_back(std::string("texgyre") + family + "-" + style + ".otf");
    const fs::path ipa(IPA_GOTHIC);
    return {
        { "fonts-dejavu-core",
          FONT_DIR_DEJAVU,
          { "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
            "DejaVuSansMono-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf" } },
        { "fonts-dejavu-extra",
          FONT_DIR_DEJAVU,
          { "DejaVuMathTeXGyre.ttf", "DejaVuSans-BoldOblique.ttf", "DejaVuSans-ExtraLight.ttf",
            "DejaVuSans-Oblique.ttf", "DejaVuSansCondensed.ttf", "DejaVuSansCondensed-Bold.ttf",
            "DejaVuSansCondensed-BoldOblique.ttf", "DejaVuSansCondensed-Oblique.ttf",
            "DejaVuSansMono-BoldOblique.ttf", "DejaVuSansMono-Oblique.ttf",
            "DejaVuSerif-BoldItalic.ttf", "DejaVuSerif-Italic.ttf", "DejaVuSerifCondensed.ttf",
            "DejaVuSerifCondensed-Bold.ttf", "DejaVuSerifCondensed-BoldItalic.ttf",
            "DejaVuSerifCondensed-Italic.ttf" } },
        { "fonts-texgyre", FONT_DIR_TEXGYRE, texgyre },
        { "fonts-ipafont-gothic", ipa.parent_path().string(), { ipa.filename().string() } },
    };
}

// A font that passed the check, parsed, with real CFF lengths.
struct checked_font {
    std::vector<uint8_t> data;
    stbtt_fontinfo info;
    int load;  // font_check_font's result
    explicit checked_font(std::vector<uint8_t> bytes, int offset = 0) : data(std::move(bytes))
    {
        load = font_check_font(data.data(), data.size(), offset);
        if (load == 0) {
            if (stbtt_InitFont(&info, data.data(), offset) == 0)
                load = 1;  // checked, but stb refuses it: a fault of the check
            else
                font_check_bind(&info);
        }
    }
};

// The table record of tag: its offset and length fields.
size_t table_offset(const std::vector<uint8_t> &font, const char *tag)
{
    return get_u32(font, sfnt_record(font, tag) + 8);
}

void set_u16(std::vector<uint8_t> &b, size_t at, unsigned v)
{
    b[at] = (uint8_t)(v >> 8);
    b[at + 1] = (uint8_t)v;
}

void shorten_table(std::vector<uint8_t> &font, const char *tag, uint32_t bytes)
{
    const size_t rec = sfnt_record(font, tag);
    set_u32(font, rec + 12, get_u32(font, rec + 12) - bytes);
}

// A unit square, on-curve points only.
const TtGlyph kSquare = {
    { 0, 0, 100, 100 },
    { { { 0, 0, true }, { 0, 100, true }, { 100, 100, true }, { 100, 0, true } } },
    false
};

// A TrueType font of raw glyph records, glyph 0 first.
std::vector<uint8_t> raw_truetype_font(const std::vector<Bytes> &glyphs)
{
    Bytes glyf, loca;
    for (const Bytes &g : glyphs) {
        loca.u32((uint32_t)glyf.size());
        glyf.put(g);
        glyf.pad4();
    }
    loca.u32((uint32_t)glyf.size());
    std::vector<SfntTable> tables = metric_tables((int)glyphs.size());
    tables.push_back({ "loca", loca });
    tables.push_back({ "glyf", glyf });
    return sfnt(0x00010000, tables);
}

// A composite glyph of one component, glyph `of`, moved by (dx, dy).
Bytes composite(int of, int dx = 0, int dy = 0)
{
    Bytes b;
    b.s16(-1).s16(0).s16(0).s16(100).s16(100);
    b.u16(0x0001 | 0x0002).u16((unsigned)of).s16(dx).s16(dy);  // 16-bit x and y offsets
    return b;
}

}  // namespace

TEST(FontCheck, EveryGlyphOfDebiansFontsPasses)
{
    std::vector<std::string> paths;
    std::string missing;
    for (const font_package &p : debian_font_packages()) {
        std::string lacks;
        for (const std::string &name : p.files) {
            const fs::path path = fs::path(p.dir) / name;
            if (fs::is_regular_file(path))
                paths.push_back(path.string());
            else
                lacks += " " + path.string();
        }
        if (!lacks.empty())
            missing += std::string("\n") + p.package +
                       " is not installed (tools/install-deps.sh installs it); missing:" + lacks;
    }
    ASSERT_TRUE(missing.empty()) << missing;
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        checked_font f(read_bytes(path));
        ASSERT_EQ(0, f.load);
        int refused = 0;
        for (int g = 0; g < f.info.numGlyphs; g++)
            refused += font_check_glyph(&f.info, g) != 0;
        EXPECT_EQ(0, refused);
    }
}

TEST(FontCheck, CffBuffersGetTheTablesLength)
{
    checked_font f(read_bytes(TEXGYRE_CURSOR));
    ASSERT_EQ(0, f.load);
    const size_t rec = sfnt_record(f.data, "CFF ");
    EXPECT_EQ(f.data.data() + get_u32(f.data, rec + 8), f.info.cff.data);
    EXPECT_EQ((int)get_u32(f.data, rec + 12), f.info.cff.size);  // stb sets 512 MB
}

TEST(FontCheck, LoadBounds)
{
    const std::vector<uint8_t> two_glyphs = truetype_font({ kSquare, kSquare });
    const size_t head = table_offset(two_glyphs, "head");
    const size_t hhea = table_offset(two_glyphs, "hhea");
    const size_t cmap = table_offset(two_glyphs, "cmap");
    const struct {
        const char *description;
        std::function<void(std::vector<uint8_t> &)> change;
        int offset;
        int result;
    } cases[] = {
        { "the font as written", [](std::vector<uint8_t> &) {}, 0, 0 },
        { "a directory past the image", [](std::vector<uint8_t> &) {}, 1 << 20, -1 },
        { "unitsPerEm 16, the least", [&](std::vector<uint8_t> &f) { set_u16(f, head + 18, 16); },
          0, 0 },
        { "unitsPerEm 15", [&](std::vector<uint8_t> &f) { set_u16(f, head + 18, 15); }, 0, -1 },
        { "ascent one unit above descent",
          [&](std::vector<uint8_t> &f) { set_u16(f, hhea + 4, (unsigned)-223); }, 0, 0 },
        { "ascent equal to descent: no scale",
          [&](std::vector<uint8_t> &f) { set_u16(f, hhea + 4, (unsigned)-224); }, 0, -1 },
        { "ascent 0, descent 3: a negative scale",
          [&](std::vector<uint8_t> &f) {
              set_u16(f, hhea + 4, 0);
              set_u16(f, hhea + 6, 3);
          },
          0, -1 },
        { "no long metrics", [&](std::vector<uint8_t> &f) { set_u16(f, hhea + 34, 0); }, 0, -1 },
        { "hmtx without the second glyph's side bearing",
          [](std::vector<uint8_t> &f) { shorten_table(f, "hmtx", 2); }, 0, -1 },
        { "loca without the last entry",
          [](std::vector<uint8_t> &f) { shorten_table(f, "loca", 4); }, 0, -1 },
        { "indexToLocFormat 2", [&](std::vector<uint8_t> &f) { set_u16(f, head + 50, 2); }, 0, -1 },
        // The map is format 6 at cmap + 12: first code 0, count 0.
        { "a format 6 map of one entry past the table",
          [&](std::vector<uint8_t> &f) { set_u16(f, cmap + 12 + 8, 1); }, 0, -1 },
        { "encoding records past the table",
          [&](std::vector<uint8_t> &f) { set_u16(f, cmap + 2, 3); }, 0, -1 },
        { "a high-byte map, which stb asserts on",
          [&](std::vector<uint8_t> &f) { set_u16(f, cmap + 12, 2); }, 0, -1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        std::vector<uint8_t> font = two_glyphs;
        c.change(font);
        EXPECT_EQ(c.result, font_check_font(font.data(), font.size(), c.offset));
    }
}

TEST(FontCheck, MappedGlyphsMustExist)
{
    // A format 6 map of one code point (65, 'A') in place of the empty one.
    const struct {
        const char *description;
        unsigned glyph;
        int result;
    } cases[] = {
        { "'A' to the last glyph", 1, 0 },
        { "'A' one past the glyphs: stb would read its metrics past hmtx", 2, -1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        std::vector<SfntTable> tables = metric_tables(2);
        for (SfntTable &t : tables)
            if (std::strcmp(t.tag, "cmap") == 0) {
                t.data = Bytes();
                t.data.u16(0).u16(1).u16(0).u16(3).u32(12);
                t.data.u16(6).u16(12).u16(0).u16(65).u16(1).u16(c.glyph);
            }
        Bytes loca, glyf = encode_glyph(kSquare);
        const uint32_t one = (uint32_t)glyf.size();
        glyf.put(encode_glyph(kSquare));
        loca.u32(0).u32(one).u32((uint32_t)glyf.size());
        tables.push_back({ "loca", loca });
        tables.push_back({ "glyf", glyf });
        std::vector<uint8_t> font = sfnt(0x00010000, tables);
        EXPECT_EQ(c.result, font_check_font(font.data(), font.size(), 0));
    }
}

TEST(FontCheck, CompositeNestingDepth)
{
    // Glyph 0 a square; glyph k + 1 draws glyph k.
    std::vector<Bytes> glyphs = { encode_glyph(kSquare) };
    for (int k = 0; k <= font_check_max_depth; k++)
        glyphs.push_back(composite(k));
    // A glyph drawing itself.
    const int self = (int)glyphs.size();
    glyphs.push_back(composite(self));
    checked_font f(raw_truetype_font(glyphs));
    ASSERT_EQ(0, f.load);
    const struct {
        const char *description;
        int glyph;
        int result;
    } cases[] = {
        { "nested as deep as allowed", font_check_max_depth, 0 },
        { "one level deeper", font_check_max_depth + 1, -1 },
        { "a component of itself", self, -1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.result, font_check_glyph(&f.info, c.glyph));
    }
}

TEST(FontCheck, GlyphBounds)
{
    Bytes point_matched;
    point_matched.s16(-1).s16(0).s16(0).s16(100).s16(100);
    point_matched.u16(0x0001).u16(0).u16(0).u16(0);  // arguments are point numbers
    std::vector<TtPoint> many;
    for (int k = 0; k < msdf_maxEdges + 1; k++)
        many.push_back({ k, k % 2, true });
    TtGlyph too_many = { { 0, 0, msdf_maxEdges, 1 }, { many }, false };
    many.pop_back();
    TtGlyph as_many = { { 0, 0, msdf_maxEdges, 1 }, { many }, false };
    Bytes truncated = encode_glyph(kSquare);
    truncated.d.resize(truncated.d.size() - 12);  // the y coordinates cut off
    TtGlyph two = kSquare;
    two.contours.push_back(kSquare.contours[0]);
    Bytes decreasing = encode_glyph(two);  // end points 3, 7
    set_u16(decreasing.d, 12, 1);          // become 3, 1
    const TtGlyph lone_off = { { 0, 0, 100, 100 },
                               { { { 50, 50, false } }, kSquare.contours[0] },
                               false };
    checked_font f(raw_truetype_font({
        encode_glyph(kSquare),
        composite(0, 32766 - 100, 0),  // the square's right edge at 32766
        composite(0, 32767, 0),        // and past it
        point_matched,
        encode_glyph(as_many),
        encode_glyph(too_many),
        truncated,
        decreasing,
        encode_glyph(lone_off),
    }));
    ASSERT_EQ(0, f.load);
    const struct {
        const char *description;
        int glyph;
        int result;
    } cases[] = {
        { "a square", 0, 0 },
        { "a component ending at x = 32766", 1, 0 },
        { "a component moved past the 16-bit range", 2, -1 },
        { "a point-matched component, which stb asserts on", 3, -1 },
        { "as many edges as the generator takes", 4, 0 },
        { "one edge more", 5, -1 },
        { "coordinates past the glyph's data", 6, -1 },
        { "end points that do not increase", 7, -1 },
        { "a contour of one off-curve point: stb takes its neighbour's", 8, -1 },
        { "a glyph past the font's glyphs: stb finds none", 9, 0 },
        { "a negative glyph index", -1, -1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.result, font_check_glyph(&f.info, c.glyph));
    }
}

TEST(FontCheck, CharstringBounds)
{
    CharString square;
    square.rmoveto(0, 0).rlineto(100, 0).rlineto(0, 100).rlineto(-100, 0).endchar();
    CharString far;
    far.rmoveto(30000, 0).rlineto(2766, 0).rlineto(0, 100).endchar();  // x reaches 32766
    CharString too_far;
    too_far.rmoveto(30000, 0).rlineto(2767, 0).rlineto(0, 100).endchar();
    CharString hint_mask;
    hint_mask.op({ 0, 10, 20, 10 }, 18);  // hstemhm: two stems, one mask byte
    hint_mask.b.u8(19);                   // hintmask, its mask byte missing
    CharString many;
    many.rmoveto(0, 0);
    for (int k = 0; k < msdf_maxEdges - 1; k++)  // and the line that closes it
        many.rlineto(1, k % 2 ? 1 : -1);
    many.endchar();
    checked_font f(cff_font({ square, far, too_far, hint_mask, many }));
    ASSERT_EQ(0, f.load);
    const struct {
        const char *description;
        int glyph;
        int result;
    } cases[] = {
        { "a square", 0, 0 },
        { "a point at x = 32766", 1, 0 },
        { "a point at x = 32767", 2, -1 },
        { "a hint mask past the charstring, which stb asserts on", 3, -1 },
        { "as many edges as the generator takes", 4, 0 },
        { "a glyph past the CharStrings INDEX, which stb asserts on", 5, -1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.result, font_check_glyph(&f.info, c.glyph));
    }
}

namespace {

// A TrueType font of glyph records taken as they are, with loca ending each
// glyph exactly where its bytes end (no padding), and the given extra tables.
std::vector<uint8_t> exact_truetype_font(const std::vector<Bytes> &glyphs,
                                         const Bytes &cmap = cmap_table(0, {}),
                                         const std::vector<SfntTable> &extra = {})
{
    std::vector<SfntTable> tables = glyf_tables(glyphs, cmap);
    tables.insert(tables.end(), extra.begin(), extra.end());
    return sfnt(0x00010000, tables);
}

// A cmap of one format 4 segment, code points 65-66 to glyphs 65 + delta and
// 66 + delta, and the closing 0xFFFF segment.
Bytes format4_cmap(int delta)
{
    Bytes cmap;
    cmap.u16(0).u16(1).u16(3).u16(1).u32(12);
    cmap.u16(4).u16(14 + 2 + 2 * 8).u16(0);
    cmap.u16(4).u16(4).u16(1).u16(0);  // two segments: searchRange, entrySelector, rangeShift
    cmap.u16(66).u16(0xFFFF).u16(0);   // endCount, pad
    cmap.u16(65).u16(0xFFFF);          // startCount
    cmap.s16(delta).u16(1);            // idDelta
    cmap.u16(0).u16(0);                // idRangeOffset
    return cmap;
}

// A kern table of one format 0 subtable of n pairs, cut short by `cut` bytes.
Bytes kern_table(unsigned n, unsigned cut)
{
    Bytes kern;
    kern.u16(0).u16(1);
    kern.u16(0).u16(14 + 6 * n).u16(1).u16(n).u16(6).u16(0).u16(0);
    for (unsigned k = 0; k < n; k++)
        kern.u16(0).u16(1).s16(-10);
    kern.d.resize(kern.d.size() - cut);
    return kern;
}

// A GPOS table whose lookup list names lookup 0 `names` times; lookup 0 is a
// pair adjustment naming its one subtable `subtables` times. The subtable is
// of class pairs, glyph 0 against glyph 1, covered by a format 2 coverage of
// `ranges` ranges at the end of the table, cut short by `cut` bytes.
Bytes gpos_table(unsigned names, unsigned subtables, unsigned ranges, unsigned cut)
{
    Bytes gpos;
    gpos.u32(0x00010000).u16(0).u16(0).u16(10);
    const unsigned lookup_at = 2 + 2 * names;  // from the list
    gpos.u16(names);
    for (unsigned k = 0; k < names; k++)
        gpos.u16(lookup_at);
    const unsigned sub_at = 6 + 2 * subtables;  // from the lookup
    gpos.u16(2).u16(0).u16(subtables);
    for (unsigned k = 0; k < subtables; k++)
        gpos.u16(sub_at);
    // Format 2: coverage, value formats (x advance of the first glyph),
    // class definitions, 2 x 2 classes, then the records and the definitions.
    const unsigned records = 16, class1 = records + 8, class2 = class1 + 10, cov = class2 + 10;
    gpos.u16(2).u16(cov).u16(4).u16(0).u16(class1).u16(class2).u16(2).u16(2);
    gpos.s16(0).s16(0).s16(0).s16(-50);
    gpos.u16(2).u16(1).u16(0).u16(0).u16(1);
    gpos.u16(2).u16(1).u16(1).u16(1).u16(1);
    gpos.u16(2).u16(ranges);
    for (unsigned k = 0; k < ranges; k++)
        gpos.u16(2 * k).u16(2 * k).u16(k);
    gpos.d.resize(gpos.d.size() - cut);
    return gpos;
}

// A GPOS table of one pair adjustment lookup naming its one subtable
// `subtables` times; the subtable lists pairs by first glyph (format 1),
// glyphs 0 to covered - 1 each with a pair set, all of them one set.
Bytes gpos_pair_sets(unsigned subtables, unsigned covered)
{
    Bytes gpos;
    gpos.u32(0x00010000).u16(0).u16(0).u16(10);
    gpos.u16(1).u16(4);
    const unsigned sub_at = 6 + 2 * subtables;
    gpos.u16(2).u16(0).u16(subtables);
    for (unsigned k = 0; k < subtables; k++)
        gpos.u16(sub_at);
    const unsigned set = 10 + 2 * covered, cov = set + 6;
    gpos.u16(1).u16(cov).u16(4).u16(0).u16(covered);
    for (unsigned k = 0; k < covered; k++)
        gpos.u16(set);
    gpos.u16(1).u16(1).s16(-50);
    gpos.u16(1).u16(covered);
    for (unsigned k = 0; k < covered; k++)
        gpos.u16(k);
    return gpos;
}

// A simple glyph of one contour of four points at (0, 0): flags only, each
// point's coordinates the same as the last (no coordinate bytes).
Bytes flags_only_glyph()
{
    Bytes g;
    g.s16(1).s16(0).s16(0).s16(100).s16(100);
    g.u16(3).u16(0);  // end point 3, no instructions
    for (int k = 0; k < 4; k++)
        g.u8(0x01 | 0x10 | 0x20);
    return g;
}

}  // namespace

// Each bound of the check, with one row exactly at it and one just past it,
// so that loosening any of them fails here.
TEST(FontCheck, BoundsPinnedOnBothSides)
{
    // The last flag one byte past the glyph, where the next glyph's data
    // holds a flag that would need no coordinates.
    Bytes flags_cut = flags_only_glyph(), flag_past;
    flag_past.u8(flags_cut.d.back());
    flags_cut.d.pop_back();
    const struct {
        const char *description;
        std::vector<uint8_t> font;
        int glyph;  // the glyph checked, or -1: the font at load
        int result;
    } cases[] = {
        // Format 4: 'B' (66) to glyph 66 + delta; the font has 67 glyphs.
        { "format 4 maps to the last glyph",
          exact_truetype_font(std::vector<Bytes>(67, encode_glyph(kSquare)), format4_cmap(0)), -1,
          0 },
        { "format 4 maps one past the glyphs",
          exact_truetype_font(std::vector<Bytes>(67, encode_glyph(kSquare)), format4_cmap(1)), -1,
          -1 },
        { "the last flag is the glyph's last byte",
          exact_truetype_font({ encode_glyph(kSquare), flags_only_glyph() }), 1, 0 },
        { "the last flag one byte past the glyph",
          exact_truetype_font({ encode_glyph(kSquare), flags_cut, flag_past }), 1, -1 },
        { "kern: 3 pairs of 6 bytes, the table ending with the last",
          exact_truetype_font({ encode_glyph(kSquare), encode_glyph(kSquare) }, cmap_table(0, {}),
                              { { "kern", kern_table(3, 0) } }),
          -1, 0 },
        { "kern: the last pair one byte past the table",
          exact_truetype_font({ encode_glyph(kSquare), encode_glyph(kSquare) }, cmap_table(0, {}),
                              { { "kern", kern_table(3, 1) } }),
          -1, -1 },
        { "GPOS: a coverage of 3 ranges, the table ending with the last",
          exact_truetype_font({ encode_glyph(kSquare), encode_glyph(kSquare) }, cmap_table(0, {}),
                              { { "GPOS", gpos_table(1, 1, 3, 0) } }),
          -1, 0 },
        { "GPOS: the last range one byte past the table",
          exact_truetype_font({ encode_glyph(kSquare), encode_glyph(kSquare) }, cmap_table(0, {}),
                              { { "GPOS", gpos_table(1, 1, 3, 1) } }),
          -1, -1 },
        // One query walks the one lookup and its subtables.
        { "GPOS: a query walks as many lookups and subtables as allowed",
          exact_truetype_font({ encode_glyph(kSquare), encode_glyph(kSquare) }, cmap_table(0, {}),
                              { { "GPOS", gpos_table(1, font_check_max_gpos_walk - 1, 3, 0) } }),
          -1, 0 },
        { "GPOS: one more",
          exact_truetype_font({ encode_glyph(kSquare), encode_glyph(kSquare) }, cmap_table(0, {}),
                              { { "GPOS", gpos_table(1, font_check_max_gpos_walk, 3, 0) } }),
          -1, -1 },
        // Checked once, the subtable's 300 pair sets are well within the
        // entries the check reads per font; checked at each naming they
        // would be 4.9 million.
        { "GPOS: one subtable of 300 pair sets named 16,383 times",
          exact_truetype_font({ encode_glyph(kSquare), encode_glyph(kSquare) }, cmap_table(0, {}),
                              { { "GPOS", gpos_pair_sets(font_check_max_gpos_walk - 1, 300) } }),
          -1, 0 },
        { "GPOS: a lookup named once, half as many subtables",
          exact_truetype_font({ encode_glyph(kSquare), encode_glyph(kSquare) }, cmap_table(0, {}),
                              { { "GPOS", gpos_table(1, font_check_max_gpos_walk / 2, 3, 0) } }),
          -1, 0 },
        { "GPOS: the same lookup named twice is walked twice",
          exact_truetype_font({ encode_glyph(kSquare), encode_glyph(kSquare) }, cmap_table(0, {}),
                              { { "GPOS", gpos_table(2, font_check_max_gpos_walk / 2, 3, 0) } }),
          -1, -1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        checked_font f(c.font);
        if (c.glyph < 0) {
            EXPECT_EQ(c.result, f.load);
            continue;
        }
        ASSERT_EQ(0, f.load);
        EXPECT_EQ(c.result, font_check_glyph(&f.info, c.glyph));
    }
}

// The glyph's box against the font's pixel height, ascent - descent = 1024
// units here: at most 8 of them on a side and 16 squared in area.
TEST(FontCheck, BoxBoundedByThePixelHeight)
{
    const long span = 1024;
    auto glyph = [](long w, long h) {
        return TtGlyph{ { -(int)(w / 2), 0, (int)(w - w / 2), (int)h }, kSquare.contours, false };
    };
    const long side = font_check_max_box_side * span;
    checked_font f(truetype_font({
        kSquare,
        glyph(side, 100),
        glyph(side + 1, 100),
        glyph(100, side),
        glyph(100, side + 1),
        glyph(4 * span, 4 * span),      // 16 spans squared
        glyph(4 * span, 4 * span + 1),  // one row of units more
        { { 100, 100, 0, 0 }, kSquare.contours, false },  // inverted: no larger than the border
    }));
    ASSERT_EQ(0, f.load);
    ASSERT_EQ(16, font_check_max_box_area);
    const struct {
        const char *description;
        int glyph;
        int result;
    } cases[] = {
        { "8 pixel heights wide", 1, 0 },     { "one unit wider", 2, -1 },
        { "8 pixel heights tall", 3, 0 },     { "one unit taller", 4, -1 },
        { "16 pixel heights squared", 5, 0 }, { "one row of units more", 6, -1 },
        { "an inverted box", 7, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.result, font_check_glyph(&f.info, c.glyph));
    }
}

// Contours, with and without edges, against the generator's outline limits.
TEST(FontCheck, ContoursCountTowardTheOutline)
{
    // CFF: one contour of 1,548 edges, then k moves that draw nothing.
    auto with_empty = [](int k) {
        CharString c;
        c.rmoveto(0, 0);
        for (int i = 0; i < 1547; i++)
            c.rlineto(1, i % 2 ? 1 : -1);
        for (int i = 0; i < k; i++)
            c.rmoveto(i % 2 ? -1 : 1, 0);
        return c.endchar();
    };
    // CFF: n contours of one cubic edge each, which ends where it starts.
    auto loops = [](int n) {
        CharString c;
        for (int i = 0; i < n; i++)
            c.rmoveto(i == 0 ? 0 : (i % 64 ? 30 : -63 * 30), i % 64 ? 0 : 30)
                .rrcurveto(10, 20, 10, -20, -20, 0);
        return c.endchar();
    };
    // Two fonts: the test's CFF writer has 16-bit charstring offsets.
    const int edges_left = msdf_maxEdges - 1548;
    checked_font empty(cff_font({ with_empty(edges_left), with_empty(edges_left + 1) }));
    checked_font cff(cff_font({ loops(msdf_maxContours), loops(msdf_maxContours + 1) }));
    ASSERT_EQ(0, empty.load);
    ASSERT_EQ(0, cff.load);
    // TrueType: n contours of one point each, which stb closes with a line.
    auto points = [](int n) {
        TtGlyph g = { { 0, 0, 100, 100 }, {}, false };
        for (int i = 0; i < n; i++)
            g.contours.push_back({ { i % 64, i / 64, true } });
        return g;
    };
    checked_font tt(truetype_font({ points(msdf_maxContours), points(msdf_maxContours + 1) }));
    ASSERT_EQ(0, tt.load);
    const struct {
        const char *description;
        const checked_font &font;
        int glyph;
        int result;
    } cases[] = {
        { "edges and empty contours as many as the limit", empty, 0, 0 },
        { "one empty contour more", empty, 1, -1 },
        { "CFF: as many contours as the limit", cff, 0, 0 },
        { "CFF: one contour more", cff, 1, -1 },
        { "TrueType: as many contours as the limit", tt, 0, 0 },
        { "TrueType: one contour more", tt, 1, -1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.result, font_check_glyph(&c.font.info, c.glyph));
    }
}
