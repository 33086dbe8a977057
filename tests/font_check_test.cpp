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
