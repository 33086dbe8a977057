// The outline the generator builds before colouring: composites built with
// their transforms, contours oriented by the whole outline's fill. Fonts
// drawn the usual way keep stb_truetype's outline vertex for vertex and
// every contour as it runs; hostile composites are refused within bounds.
#define MSDF_IMPLEMENTATION
#include "msdf_c/msdf.h"

#include "msdf_fixtures.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Shape {
    Heap heap;
    msdf_AllocCtx ctx = heap.ctx();
    stbtt_vertex *verts = nullptr;
    int count;
    Shape(const test_font &font, int glyph)
    {
        count = msdf__glyphShape(&font.info, glyph, &verts, &ctx);
    }
    ~Shape() { msdf__release(&ctx, verts); }
    Shape(const Shape &) = delete;
    Shape &operator=(const Shape &) = delete;
};

bool sameVertex(const stbtt_vertex &a, const stbtt_vertex &b)
{
    // What the import reads: cubic control points do not occur in TrueType.
    return a.type == b.type && a.x == b.x && a.y == b.y &&
           (a.type != STBTT_vcurve || (a.cx == b.cx && a.cy == b.cy));
}

// The contours the import builds before they are oriented: how many the
// orientation turns and how many it leaves out as hairlines.
struct Oriented {
    int turned = 0, left_out = 0;
};

Oriented orientation(const test_font &font, int glyph)
{
    Shape s(font, glyph);
    msdf__Work work;
    std::memset(&work, 0, sizeof work);
    Oriented o;
    if (s.count > 0 && msdf__importVertices(&work, s.verts, s.count, &s.ctx) > 0) {
        if (font.info.cff.size > 0)
            msdf__reverseContours(work.contour_data, work.contour_count);
        int before = 0;
        for (int i = 0; i < work.contour_count; ++i)
            before += work.contour_data[i].edge_count > 0;
        o.turned = msdf__orientContours(work.contour_data, work.contour_count, &s.ctx);
        for (int i = 0; i < work.contour_count; ++i)
            o.left_out -= work.contour_data[i].edge_count > 0;
        o.left_out += before;
    }
    msdf__releaseWork(&work, &s.ctx, 0);
    return o;
}

}  // namespace

// Every glyph of fonts whose outlines are drawn the usual way (outer
// contours clockwise, holes counter-clockwise, composites without scales):
// the outline is stb_truetype's own and no contour is turned or left out as
// a hairline, so their fields keep every bit. The composites are counted to
// show that they were built here: their number is what fontTools reports for
// each font. The one exception is DejaVu Serif's script-style primes (glyphs 3524 to 3526, which
// no code point maps): their six contours run counter-clockwise, as
// fontTools's signed areas say, and were drawn inside out.
TEST(WellDrawnOutlines, KeepStbOutlineAndEveryContour)
{
    static const struct {
        const char *path;
        int composites, turned;
    } fonts[] = {
        { DEJAVU_SANS, 2607, 0 },  { DEJAVU_MONO, 1305, 0 },
        { DEJAVU_SERIF, 1407, 6 }, { IPA_GOTHIC, 0, 0 },
        { TEXGYRE_CURSOR, 0, 0 },  { FONT_DIR_TEXGYRE "/texgyrepagella-regular.otf", 0, 0 },
    };
    for (const auto &f : fonts) {
        SCOPED_TRACE(f.path);
        test_font font(f.path);
        ASSERT_TRUE(font.ok);
        int built = 0, contours_turned = 0, left_out = 0, glyphs_differing = 0;
        for (int g = 0; g < font.info.numGlyphs; ++g) {
            stbtt_vertex *v = nullptr;
            const int n = stbtt_GetGlyphShape(&font.info, g, &v);
            {
                // A composite's list comes from the context, stb's from the C heap.
                Shape s(font, g);
                built += s.heap.allocs > 0;
                bool same = s.count == n;
                for (int i = 0; same && i < n; ++i)
                    same = sameVertex(s.verts[i], v[i]);
                glyphs_differing += !same;
            }
            stbtt_FreeShape(&font.info, v);
            const Oriented o = orientation(font, g);
            contours_turned += o.turned;
            left_out += o.left_out;
        }
        EXPECT_EQ(f.composites, built);
        EXPECT_EQ(0, glyphs_differing);
        EXPECT_EQ(f.turned, contours_turned);
        EXPECT_EQ(0, left_out);
    }
}

namespace {

const std::vector<std::vector<TtPoint>> unit_square = {
    { { 0, 0, true }, { 0, 400, true }, { 400, 400, true }, { 400, 0, true } },
};

Bytes square_glyph()
{
    return encode_glyph(TtGlyph{ { 0, 0, 400, 400 }, unit_square, false });
}

TtComponent at_origin(unsigned glyph)
{
    return { glyph, tt_xy_values, 0, 0, {} };
}

// A chain of composites down to a square: glyph k + 1 holds glyph k, so
// the last glyph is levels composites deep above the square (glyph 1).
std::vector<Bytes> chain(int levels)
{
    std::vector<Bytes> glyphs = { Bytes(), square_glyph() };
    for (int k = 0; k < levels; ++k)
        glyphs.push_back(tt_composite({ at_origin((unsigned)glyphs.size() - 1) }));
    return glyphs;
}

// Glyph 3 draws the square and then n copies of glyph 2, itself 64 copies of
// the empty glyph 0: 1 + 65 n components in all.
std::vector<Bytes> shared_tree(int n)
{
    std::vector<Bytes> glyphs = { Bytes(), square_glyph() };
    std::vector<TtComponent> empties(64, at_origin(0));
    glyphs.push_back(tt_composite(empties));
    std::vector<TtComponent> parts = { at_origin(1) };
    for (int k = 0; k < n; ++k)
        parts.push_back(at_origin(2));
    glyphs.push_back(tt_composite(parts));
    return glyphs;
}

}  // namespace

// Composites a font can hold to make the outline's reader loop, recurse or
// read past a table: each is refused (no outline) without reading outside
// the glyph's bytes, and the row at each bound is drawn. The sanitized build
// watches the reads.
TEST(CompositeBounds, RefusedPastEachBound)
{
    Bytes truncated = tt_composite({ { 1, tt_xy_values, 0, 0, { 1, 2, 3, 4 } } });
    truncated.d.resize(10 + 8);  // header and the record up to its transform
    const struct {
        const char *description;
        std::vector<Bytes> glyphs;
        int glyph;
        bool drawn;
    } rows[] = {
        { "8 composite levels above a simple glyph", chain(8), 9, true },
        { "9 composite levels", chain(9), 10, false },
        { "a composite holding itself", { Bytes(), tt_composite({ at_origin(1) }) }, 1, false },
        { "4096 components in all", shared_tree(63), 3, true },
        { "4161 components in all", shared_tree(64), 3, false },
        { "a component past the font's glyphs",
          { Bytes(), tt_composite({ at_origin(7) }) },
          1,
          false },
        { "a record cut off inside its transform",
          { Bytes(), square_glyph(), truncated },
          2,
          false },
        { "points to match that the outline does not have",
          { Bytes(), square_glyph(), tt_composite({ at_origin(1), { 1, 0, 4, 0, {} } }) },
          2,
          false },
        { "points to match that it has",
          { Bytes(), square_glyph(), tt_composite({ at_origin(1), { 1, 0, 3, 0, {} } }) },
          2,
          true },
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.description);
        test_font font(sfnt(0x00010000, glyf_tables(r.glyphs)));
        ASSERT_TRUE(font.ok);
        {
            Shape s(font, r.glyph);
            EXPECT_EQ(r.drawn, s.count > 0) << s.count;
        }
        Heap heap;
        msdf_AllocCtx ctx = heap.ctx();
        msdf_Result res;
        const int made = msdf_genGlyph(&res, &font.info, r.glyph, 2, 1.0f / 32, 0.0625f, &ctx);
        EXPECT_EQ(r.drawn, made == 1);
        if (made)
            Heap::release(res.rgb, &heap);
        EXPECT_TRUE(heap.live.empty()) << "blocks kept";
    }
}

// The table lengths bound every read: a loca entry that points past the
// glyf table, or a loca table too short for the glyph, is refused.
TEST(CompositeBounds, LocaAndGlyfLengths)
{
    std::vector<Bytes> glyphs = { Bytes(), square_glyph(), tt_composite({ at_origin(1) }) };
    std::vector<uint8_t> bytes = sfnt(0x00010000, glyf_tables(glyphs));
    const size_t glyf = sfnt_record(bytes, "glyf"), loca = sfnt_record(bytes, "loca");
    ASSERT_NE(0u, glyf);
    ASSERT_NE(0u, loca);
    {
        test_font font(bytes);
        Shape s(font, 2);
        EXPECT_GT(s.count, 0) << "the composite as written is drawn";
    }
    {
        // The square's end (loca entry 2) past the glyf table's recorded end.
        std::vector<uint8_t> b = bytes;
        const uint32_t loca_at = get_u32(b, loca + 8), glyf_len = get_u32(b, glyf + 12);
        set_u32(b, loca_at + 8, glyf_len + 4);
        test_font font(b);
        Shape s(font, 2);
        EXPECT_EQ(-1, s.count);
    }
    {
        // A loca table that ends before the composite's own entries.
        std::vector<uint8_t> b = bytes;
        set_u32(b, loca + 12, 8);
        test_font font(b);
        Shape s(font, 2);
        EXPECT_EQ(-1, s.count);
    }
}
