// The generator's first two steps and its entry: the field box, the outline
// import into contours of edges (with the CFF reversal), what one call leaves
// allocated, and its failures.
//
// The import is checked on the contours it builds (msdf__importOutline), not
// through the field: literal contours for small synthetic fonts, and the
// properties every imported outline has for real ones.
#define MSDF_IMPLEMENTATION
#include "msdf_c/msdf.h"

#include "msdf_fixtures.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

//-----------------------------------------------------------------------------
// Fixture fonts
//-----------------------------------------------------------------------------

// A clockwise box outline in font units with one corner at (576, 700).
const std::vector<TtPoint> kBoxOutline = {
    { 64, -32, true }, { 64, 704, true }, { 576, 700, true }, { 576, -32, true }
};

enum TtGlyphIndex {
    kEmpty,         // .notdef without data
    kBox31,         // box (64, -32, 576, 704)
    kBox32,         // box (64, -40, 576, 704)
    kRaisedBox,     // box (64, 40, 576, 704)
    kTenUnits,      // box (0, -10, 10, 0)
    kQuadratics,    // three contours starting with quadratics
    kUnitBox,       // box (0, 0, 1, 1)
    kBoxNoOutline,  // a box but no contours
    kFarSliver,     // box (32760, 0, 32767, 0): narrow, flat, far from the origin
    kInvertedBox,   // box (100, 100, 0, 0): both corners swapped
    kTtGlyphCount
};

test_font &trueTypeFixture()
{
    static test_font font(truetype_font({
        { { 0, 0, 0, 0 }, {}, true },
        { { 64, -32, 576, 704 }, { kBoxOutline }, false },
        { { 64, -40, 576, 704 }, { kBoxOutline }, false },
        { { 64, 40, 576, 704 }, { kBoxOutline }, false },
        { { 0, -10, 10, 0 },
          { { { 0, -10, true }, { 0, 0, true }, { 10, 0, true }, { 10, -10, true } } },
          false },
        { { 0, 0, 3200, 960 },
          {
              // Control point on the start point.
              { { 0, 0, true },
                { 0, 0, false },
                { 0, 640, true },
                { 640, 640, true },
                { 640, 0, true } },
              // Control point on the end point.
              { { 1280, 0, true },
                { 1280, 640, false },
                { 1280, 640, true },
                { 1920, 640, true },
                { 1920, 0, true } },
              // Control point on the chord, a third of the way up.
              { { 2560, 0, true },
                { 2560, 320, false },
                { 2560, 960, true },
                { 3200, 960, true },
                { 3200, 0, true } },
          },
          false },
        { { 0, 0, 1, 1 },
          { { { 0, 0, true }, { 0, 1, true }, { 1, 1, true }, { 1, 0, true } } },
          false },
        { { 64, -32, 576, 704 }, {}, false },
        { { 32760, 0, 32767, 0 }, { kBoxOutline }, false },
        { { 100, 100, 0, 0 }, { kBoxOutline }, false },
    }));
    return font;
}

test_font &cffFixture()
{
    // Glyph 1: a lone move, then a counter-clockwise contour (as CFF outlines
    // run) of a line, a line, a cubic and the closing line:
    //   (0,640) ~~~ cubic ~~~ (640,640)
    //      |                      |
    //   (0,0) ---------------> (640,0)
    static test_font font(cff_font({
        CharString().endchar(),
        CharString()
            .rmoveto(100, 100)
            .rmoveto(-100, -100)
            .rlineto(640, 0)
            .rlineto(0, 640)
            .rrcurveto(-128, 128, -384, 0, -128, -128)
            .endchar(),
    }));
    return font;
}

const float kRange = 2.0f / 32.0f;

int generate(test_font &font, int glyph, float scale, uint32_t border, Heap &heap,
             msdf_Result *result, bool with_free = true)
{
    msdf_AllocCtx ctx = heap.ctx(with_free);
    return msdf_genGlyph(result, &font.info, glyph, border, scale, kRange, &ctx);
}

}  // namespace

//-----------------------------------------------------------------------------
// Step 1: field box
//-----------------------------------------------------------------------------

TEST(FieldBox, SizeAndFirstSampleFromTheBox)
{
    ASSERT_TRUE(trueTypeFixture().ok);
    ASSERT_TRUE(dejavu_mono().ok) << DEJAVU_MONO;
    // In double, 10 * 0.1f is 1.0000000149 and would ceil to 2; the product
    // in single precision is exactly 1.
    ASSERT_EQ(2.0, std::ceil(10.0 * (double)0.1f));
    ASSERT_EQ(1.0f, std::ceil(10.0f * 0.1f));
    // DejaVu Sans Mono at 32 px: 32 / (ascent 1901 + descent 483) per unit.
    const float dejavu32 = stbtt_ScaleForPixelHeight(&dejavu_mono().info, 32);
    static const struct {
        const char *description;
        test_font &font;
        int glyph;
        float scale;
        uint32_t border;
        int w, h, translateX, translateY;
    } cases[] = {
        // 512 x 736 units at 1/32: 16 x 23 pixels plus 4 on every side;
        // left 64 / 32 = 2, bottom -32 / 32 = -1, minus the border.
        { "24 x 31 field", trueTypeFixture(), kBox31, 1.0f / 32, 4, 24, 31, -2, -5 },
        // 744 / 32 = 23.25 ceils to 24; -40 / 32 = -1.25 truncates to -1.
        { "bottom at -1.25 pixels", trueTypeFixture(), kBox32, 1.0f / 32, 4, 24, 32, -2, -5 },
        { "no border: the ceiled scaled box", trueTypeFixture(), kBox31, 1.0f / 32, 0, 16, 23, 2,
          -1 },
        // 664 / 32 = 20.75 ceils to 21; 40 / 32 = 1.25 truncates to 1.
        { "box above the baseline", trueTypeFixture(), kRaisedBox, 1.0f / 32, 4, 24, 29, -2, -3 },
        { "single-precision products", trueTypeFixture(), kTenUnits, 0.1f, 4, 9, 9, -4, -5 },
        // 'a' (133, -29)-(1059, 1147): 926 x 1176 units are 12.43 x 15.79 px;
        // its left 1.79 and bottom -0.39 truncate to 1 and 0.
        { "DejaVu 'a'", dejavu_mono(), 68, dejavu32, 4, 21, 24, -3, -4 },
        // 'g' (123, -440)-(1042, 1147): 12.34 x 21.30 px, bottom -5.91.
        { "DejaVu 'g'", dejavu_mono(), 74, dejavu32, 4, 21, 30, -3, -9 },
        // 'M' (86, 0)-(1145, 1493): 14.21 x 20.04 px.
        { "DejaVu 'M'", dejavu_mono(), 48, dejavu32, 4, 23, 29, -3, -4 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        msdf_FieldBox box;
        ASSERT_EQ(1, msdf_fieldBox(&box, &c.font.info, c.glyph, c.border, c.scale));
        EXPECT_EQ(c.w, box.width);
        EXPECT_EQ(c.h, box.height);
        EXPECT_EQ(c.translateX, box.translateX);
        EXPECT_EQ(c.translateY, box.translateY);
    }
    EXPECT_EQ(68, dejavu_mono().glyph('a'));
    EXPECT_EQ(74, dejavu_mono().glyph('g'));
    EXPECT_EQ(48, dejavu_mono().glyph('M'));
}

namespace {

// A glyph of a fixture font by index, or of DejaVu by code point.
struct GlyphRef {
    test_font &(*font)();
    int code;
    int glyph() const { return font == dejavu_mono ? font().glyph(code) : code; }
};

struct FieldLimitCase {
    const char *description;
    GlyphRef g;
    float scale;
    uint32_t border;
    int accepted;
};

const FieldLimitCase kFieldLimits[] = {
    // A unit box at s pixels per unit is an s x s field without border:
    // 4096 x 4096 = 2^24 is msdf_maxFieldTexels itself.
    { "a unit box at 4096 pixels per unit", { trueTypeFixture, kUnitBox }, 4096.0f, 0, 1 },
    { "a unit box at 4097 pixels per unit", { trueTypeFixture, kUnitBox }, 4097.0f, 0, 0 },
    // 26755 x 26755 x 3 = 2147490075 is also past INT_MAX (2147483647).
    { "a unit box at 26755 pixels per unit", { trueTypeFixture, kUnitBox }, 26755.0f, 0, 0 },
    { "a letter at 1e4 pixels per unit", { dejavu_mono, 'a' }, 1e4f, 4, 0 },
    // A small field (458852 x 2) whose left edge is at pixel 32760 * 65550 - 1
    // = 2147417999: its last column would lie past INT_MAX.
    { "sample columns past INT_MAX", { trueTypeFixture, kFarSliver }, 65550.0f, 1, 0 },
    // Swapped corners give a negative width and height, ceil(-100 / 32) = -3
    // on both axes, whose product would pass for a count.
    { "a box inverted on both axes", { trueTypeFixture, kInvertedBox }, 1.0f / 32, 0, 0 },
};

// Glyphs whose outline holds no move vertex.
const struct {
    const char *description;
    GlyphRef g;
} kNoOutline[] = {
    { "no glyph data: the box query fails", { trueTypeFixture, kEmpty } },
    { "a box but no contours", { trueTypeFixture, kBoxNoOutline } },
    { "index past the glyph count", { trueTypeFixture, kTtGlyphCount + 3 } },
    { "empty charstring", { cffFixture, 0 } },
    { "DejaVu Sans Mono space", { dejavu_mono, ' ' } },
};

}  // namespace

TEST(FieldBox, RefusesWhatAnIntCannotCountOrAddressAndPastTheLimits)
{
    ASSERT_TRUE(trueTypeFixture().ok);
    ASSERT_TRUE(dejavu_mono().ok);
    for (const auto &c : kFieldLimits) {
        SCOPED_TRACE(c.description);
        msdf_FieldBox box, unwritten;
        std::memset(&box, 0x5a, sizeof box);
        unwritten = box;
        EXPECT_EQ(c.accepted,
                  msdf_fieldBox(&box, &c.g.font().info, c.g.glyph(), c.border, c.scale));
        if (!c.accepted) {
            EXPECT_EQ(0, std::memcmp(&box, &unwritten, sizeof box)) << "a refused box was written";
        }
    }
}

//-----------------------------------------------------------------------------
// Step 2: outline import
//-----------------------------------------------------------------------------

TEST(Import, SyntheticOutlinesAsContours)
{
    ASSERT_TRUE(trueTypeFixture().ok);
    ASSERT_TRUE(cffFixture().ok);
    const struct {
        const char *description;
        test_font &font;
        int glyph;
        Contours contours;
    } cases[] = {
        // test_font units / 64: (576, 700) is (9, 10.9375), y still up.
        { "shape units without flip or shift",
          trueTypeFixture(),
          kBox31,
          { { line(1, -0.5f, 1, 11), line(1, 11, 9, 10.9375f), line(9, 10.9375f, 9, -0.5f),
              line(9, -0.5f, 1, -0.5f) } } },
        // Each contour starts at its own move point, not where the pen was
        // left by the contour before (its start, after the closing line).
        { "quadratic controls and contour starts",
          trueTypeFixture(),
          kQuadratics,
          {
              // Control (0, 0) on the start point: moved to the chord's middle.
              { quad(0, 0, 0, 5, 0, 10), line(0, 10, 10, 10), line(10, 10, 10, 0),
                line(10, 0, 0, 0) },
              // Control (20, 10) on the end point: likewise.
              { quad(20, 0, 20, 5, 20, 10), line(20, 10, 30, 10), line(30, 10, 30, 0),
                line(30, 0, 20, 0) },
              // Control (40, 5) on the chord but on neither end: kept (the
              // middle would be (40, 7.5)).
              { quad(40, 0, 40, 5, 40, 15), line(40, 15, 50, 15), line(50, 15, 50, 0),
                line(50, 0, 40, 0) },
          } },
        // The lone move stays as a contour without edges. The second contour,
        // drawn counter-clockwise from its own move point (0, 0), comes back
        // clockwise: the last edge first, each edge's points in reverse order.
        { "CFF contours reversed, a lone move kept",
          cffFixture(),
          1,
          { {},
            { line(0, 0, 0, 10), cubic(0, 10, 2, 12, 8, 12, 10, 10), line(10, 10, 10, 0),
              line(10, 0, 0, 0) } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        ImportedGlyph g(c.font, c.glyph);
        ASSERT_EQ((int)c.contours.size(), g.result);
        expectContours(c.contours, g.edges());
        for (int i = 0; i < g.work.contour_count; ++i)
            for (size_t k = 0; k < g.work.contour_data[i].edge_count; ++k)
                EXPECT_EQ(msdf_edgeColor_white, g.work.contour_data[i].edges[k].color);
        // Each contour's array has a slot per vertex, its move's included.
        stbtt_vertex *verts = nullptr;
        const int num_verts = stbtt_GetGlyphShape(&c.font.info, c.glyph, &verts);
        std::vector<msdf_Indices> ranges((size_t)g.work.contour_count);
        msdf__delimitContours(ranges.data(), verts, num_verts);
        stbtt_FreeShape(&c.font.info, verts);
        for (int i = 0; i < g.work.contour_count; ++i) {
            const msdf_Indices range = ranges[(size_t)i];
            EXPECT_EQ((range.end - range.start) * sizeof(msdf_EdgeSegment),
                      g.heap.live.at(g.work.contour_data[i].edges));
        }
    }
}

TEST(Import, NoMoveVertexIsNoOutline)
{
    for (const auto &c : kNoOutline) {
        SCOPED_TRACE(c.description);
        ASSERT_TRUE(c.g.font().ok);
        ImportedGlyph g(c.g.font(), c.g.glyph());
        EXPECT_EQ(0, g.result);
        EXPECT_EQ(0, g.work.contour_count);
        EXPECT_TRUE(g.heap.live.empty()) << g.heap.live.size() << " blocks taken";
    }
}

// Vertices that a malformed charstring can put ahead of the first move
// belong to no contour.
TEST(Import, VerticesBeforeTheFirstMoveAreDropped)
{
    stbtt_vertex v[4];
    std::memset(v, 0, sizeof v);
    v[0].type = STBTT_vline;
    v[0].x = 640;
    v[1].type = STBTT_vmove;
    v[1].x = 64;
    v[2].type = STBTT_vline;
    v[2].x = 128;
    v[2].y = 64;
    v[3].type = STBTT_vline;
    v[3].x = 64;
    Heap heap;
    const msdf_AllocCtx ctx = heap.ctx();
    msdf__Work work;
    std::memset(&work, 0, sizeof work);
    ASSERT_EQ(1, msdf__importVertices(&work, v, 4, &ctx));
    expectContours({ { line(1, 0, 2, 1), line(2, 1, 1, 0) } }, contoursOf(work.contour_data, 1));
    msdf__releaseWork(&work, &ctx, 0);
    EXPECT_TRUE(heap.live.empty());
}

// The one release path takes back whatever the call holds when it stops:
// after the import alone (a later step's failure), after colouring replaced
// an array, with the evaluation's scratch; the field goes too unless kept.
TEST(ReleaseWork, EveryBlockWhateverStepTheCallReached)
{
    // A loop of one quadratic, which colouring cuts into thirds in a new
    // array, and a triangle, in font units.
    stbtt_vertex v[6];
    std::memset(v, 0, sizeof v);
    const int kinds[6] = { STBTT_vmove, STBTT_vcurve, STBTT_vmove,
                           STBTT_vline, STBTT_vline,  STBTT_vline };
    const int xy[6][4] = { { 0, 0, 0, 0 },   { 0, 0, 640, 1280 }, { 0, 0, 0, 0 },
                           { 0, 640, 0, 0 }, { 640, 0, 0, 0 },    { 0, 0, 0, 0 } };
    for (int i = 0; i < 6; ++i) {
        v[i].type = (unsigned char)kinds[i];
        v[i].x = (short)xy[i][0];
        v[i].y = (short)xy[i][1];
        v[i].cx = (short)xy[i][2];
        v[i].cy = (short)xy[i][3];
    }
    for (int reached = 2; reached <= 5; ++reached) {
        for (int keep_field = 0; keep_field <= 1; ++keep_field) {
            SCOPED_TRACE(::testing::Message() << "after step " << reached << ", field "
                                              << (keep_field ? "kept" : "released"));
            Heap heap;
            const msdf_AllocCtx ctx = heap.ctx();
            msdf__Work work;
            std::memset(&work, 0, sizeof work);
            work.bitmap = (float *)ctx.alloc(sizeof(float) * 3, ctx.ctx);
            ASSERT_EQ(2, msdf__importVertices(&work, v, 6, &ctx));
            const msdf_EdgeSegment *imported = work.contour_data[0].edges;
            if (reached >= 3) {
                msdf__colorEdges(work.contour_data, work.contour_count, &ctx);
                ASSERT_NE(imported, work.contour_data[0].edges) << "the loop kept its array";
            }
            if (reached >= 4)
                work.windings = (int *)ctx.alloc(sizeof(int) * 2, ctx.ctx);
            if (reached >= 5)
                work.contour_sd =
                    (msdf_MultiDistance *)ctx.alloc(sizeof(msdf_MultiDistance) * 2, ctx.ctx);
            float *field = work.bitmap;
            msdf__releaseWork(&work, &ctx, keep_field);
            EXPECT_EQ(keep_field ? std::set<void *>{ field } : std::set<void *>{}, heap.blocks());
            EXPECT_EQ(0, heap.foreign_frees);
        }
    }
}

TEST(ReverseContours, EdgesAndTheirPointsReversed)
{
    std::vector<msdf_EdgeSegment> mixed = {
        edge(2, { { 0, 0 }, { 1, 0 } }, msdf_edgeColor_red),
        edge(3, { { 1, 0 }, { 2, 1 }, { 3, 0 } }, msdf_edgeColor_green),
        edge(4, { { 3, 0 }, { 4, 2 }, { 5, -1 }, { 6, 0 } }, msdf_edgeColor_blue),
    };
    std::vector<msdf_EdgeSegment> pair = {
        edge(2, { { 0, 0 }, { 1, 0 } }, msdf_edgeColor_cyan),
        edge(3, { { 1, 0 }, { 1, 1 }, { 0, 0 } }, msdf_edgeColor_yellow),
    };
    msdf_Contour contours[3] = { { mixed.data(), mixed.size() },
                                 { nullptr, 0 },
                                 { pair.data(), pair.size() } };
    msdf__reverseContours(contours, 3);

    EXPECT_EQ(mixed.data(), contours[0].edges);
    ASSERT_EQ(3u, contours[0].edge_count);
    EXPECT_EQ(0u, contours[1].edge_count);
    ASSERT_EQ(2u, contours[2].edge_count);
    expectContours({ { cubic(6, 0, 5, -1, 4, 2, 3, 0), quad(3, 0, 2, 1, 1, 0), line(1, 0, 0, 0) },
                     { quad(0, 0, 1, 1, 1, 0), line(1, 0, 0, 0) } },
                   { mixed, pair });
    // Colours travel with their edges.
    EXPECT_EQ(msdf_edgeColor_blue, mixed[0].color);
    EXPECT_EQ(msdf_edgeColor_green, mixed[1].color);
    EXPECT_EQ(msdf_edgeColor_red, mixed[2].color);
    EXPECT_EQ(msdf_edgeColor_yellow, pair[0].color);
    EXPECT_EQ(msdf_edgeColor_cyan, pair[1].color);
}

namespace {

bool samePoint(const float *p, float x, float y)
{
    return p[0] == x && p[1] == y;
}

// What every imported outline shows against the font's own vertex list: a
// contour per move vertex, an edge per other vertex, of the vertex's kind,
// ending on the vertex's point in shape units (font units / 64, exact in
// float), each edge starting where the one before ended and the contour
// closing where it began. A CFF outline shows it read backwards.
void expectFollowsOutline(const test_font &font, int glyph)
{
    const bool reversed = font.info.cff.size > 0;
    ImportedGlyph g(font, glyph);
    stbtt_vertex *v = nullptr;
    const int n = stbtt_GetGlyphShape(&font.info, glyph, &v);
    std::vector<std::vector<const stbtt_vertex *>> outline;  // each: move vertex, then the rest
    for (int i = 0; i < n; ++i) {
        if (v[i].type == STBTT_vmove)
            outline.emplace_back();
        ASSERT_FALSE(outline.empty()) << "the font's outline does not open with a move";
        outline.back().push_back(&v[i]);
    }
    ASSERT_EQ((int)outline.size(), g.result);
    auto unit = [](int c) { return (float)c / 64; };
    for (size_t c = 0; c < outline.size(); ++c) {
        SCOPED_TRACE(::testing::Message() << "contour " << c);
        const auto &vs = outline[c];
        const msdf_Contour &got = g.work.contour_data[c];
        const size_t m = vs.size() - 1;
        ASSERT_EQ(m, got.edge_count);
        for (size_t k = 0; k < m; ++k) {
            SCOPED_TRACE(::testing::Message() << "edge " << k << ": " << describe(got.edges[k]));
            const msdf_EdgeSegment &e = got.edges[k];
            const msdf_EdgeSegment &next = got.edges[(k + 1) % m];
            // Read forwards, edge k is drawn by vertex k + 1 from vertex k's
            // point; read backwards, by vertex m - k towards vertex m - k - 1's.
            const stbtt_vertex &drawn = *vs[reversed ? m - k : k + 1];
            const stbtt_vertex &to = *vs[reversed ? m - k - 1 : k + 1];
            ASSERT_EQ(drawn.type, e.type);
            const int last = e.type - 1;
            EXPECT_TRUE(samePoint(e.p[last], unit(to.x), unit(to.y)));
            EXPECT_TRUE(samePoint(next.p[0], e.p[last][0], e.p[last][1]))
                << "the next edge starts elsewhere";
            if (e.type == 3) {
                // A control point on an end point moves to the chord's middle.
                const stbtt_vertex &from = *vs[reversed ? m - k - 1 : k];
                const bool on_end = (drawn.cx == drawn.x && drawn.cy == drawn.y) ||
                                    (drawn.cx == from.x && drawn.cy == from.y);
                if (on_end)
                    EXPECT_TRUE(samePoint(e.p[1], 0.5f * (e.p[0][0] + e.p[2][0]),
                                          0.5f * (e.p[0][1] + e.p[2][1])));
                else
                    EXPECT_TRUE(samePoint(e.p[1], unit(drawn.cx), unit(drawn.cy)));
            }
            if (e.type == 4) {
                const stbtt_vertex &d = drawn;
                EXPECT_TRUE(samePoint(e.p[reversed ? 2 : 1], unit(d.cx), unit(d.cy)));
                EXPECT_TRUE(samePoint(e.p[reversed ? 1 : 2], unit(d.cx1), unit(d.cy1)));
            }
        }
    }
    stbtt_FreeShape(&font.info, v);
}

}  // namespace

// One contour of n on-curve points on a circle of radius 4000 units: stb
// closes it with a line back to the start, so it has n edges.
test_font &polygonFont(int n)
{
    static std::vector<std::unique_ptr<test_font>> fonts;
    std::vector<TtPoint> points;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * k / n;
        points.push_back({ (int)std::lround(4000 * std::cos(a)), (int)std::lround(-4000 * std::sin(a)), true });
    }
    fonts.emplace_back(new test_font(truetype_font({ { { -4000, -4000, 4000, 4000 }, { points }, false } })));
    return *fonts.back();
}

TEST(Import, OutlineWithTooManyEdgesIsRefused)
{
    const struct {
        const char *description;
        int edges;
        int accepted;
    } cases[] = {
        { "as many edges as the limit", msdf_maxEdges, 1 },
        { "one edge past the limit", msdf_maxEdges + 1, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        test_font &font = polygonFont(c.edges);
        ASSERT_TRUE(font.ok);
        Heap heap;
        msdf_Result r = sentinelResult();
        // 8000 units at 1/2000 pixels per unit: a 4 x 4 field plus the border.
        EXPECT_EQ(c.accepted, generate(font, 0, 1.0f / 2000, 2, heap, &r));
        if (c.accepted) {
            EXPECT_EQ(8, r.width);
            Heap::release(r.rgb, &heap);
        } else {
            EXPECT_TRUE(untouched(r));
        }
        EXPECT_TRUE(heap.live.empty()) << heap.live.size() << " blocks kept";
    }
}

TEST(ImportFonts, EdgesFollowTheFontsOutline)
{
    for (test_font *font : { &dejavu_mono(), &tex_gyre_cursor() }) {
        ASSERT_TRUE(font->ok);
        SCOPED_TRACE(font->info.cff.size ? "TeX Gyre Cursor" : "DejaVu Sans Mono");
        for (int cp : { 'o', 'a', 'M', 'g', '&' }) {
            SCOPED_TRACE(::testing::Message() << "'" << (char)cp << "'");
            expectFollowsOutline(*font, font->glyph(cp));
        }
    }
    // The CFF font's curves are cubics, read backwards above.
    ImportedGlyph o(tex_gyre_cursor(), tex_gyre_cursor().glyph('o'));
    int cubics = 0;
    for (const auto &c : o.edges())
        for (const auto &e : c)
            cubics += e.type == 4;
    EXPECT_GT(cubics, 0);
}

namespace {

// Twice the area enclosed by the edges' start points, positive when the
// contour runs clockwise with y up (the sum of (b.x - a.x) (a.y + b.y)).
double clockwiseArea(const std::vector<msdf_EdgeSegment> &edges)
{
    double total = 0;
    for (size_t i = 0; i < edges.size(); ++i) {
        const float *a = edges[i].p[0], *b = edges[(i + 1) % edges.size()].p[0];
        total += ((double)b[0] - a[0]) * ((double)a[1] + b[1]);
    }
    return total;
}

}  // namespace

TEST(ImportFonts, OuterContoursRunClockwiseInBothFonts)
{
    for (test_font *font : { &dejavu_mono(), &tex_gyre_cursor() }) {
        ASSERT_TRUE(font->ok);
        SCOPED_TRACE(font->info.cff.size ? "TeX Gyre Cursor" : "DejaVu Sans Mono");
        {
            SCOPED_TRACE("'l'");
            ImportedGlyph l(*font, font->glyph('l'));
            ASSERT_EQ(1, l.result);
            EXPECT_GT(clockwiseArea(l.edges()[0]), 0);
        }
        {
            SCOPED_TRACE("'o': outer clockwise, counter counter-clockwise");
            ImportedGlyph o(*font, font->glyph('o'));
            ASSERT_EQ(2, o.result);
            double a0 = clockwiseArea(o.edges()[0]), a1 = clockwiseArea(o.edges()[1]);
            double outer = std::fabs(a0) > std::fabs(a1) ? a0 : a1;
            double inner = std::fabs(a0) > std::fabs(a1) ? a1 : a0;
            EXPECT_GT(outer, 0);
            EXPECT_LT(inner, 0);
        }
    }
}

// The import reads the font library's vertex list and its own contour ranges
// only while it builds the contours: afterwards it holds the contours alone,
// so that neither sits beside the evaluation's memory.
TEST(ImportFonts, OnlyTheContoursOutliveTheImport)
{
    static const struct {
        const char *description;
        test_font &(*font)();
        int code;
    } cases[] = {
        { "TrueType 'g'", dejavu_mono, 'g' },
        { "CFF '&', turned around", tex_gyre_cursor, '&' },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        test_font &font = c.font();
        ASSERT_TRUE(font.ok);
        ImportedGlyph g(font, font.glyph(c.code));
        ASSERT_GT(g.result, 0);
        EXPECT_EQ(1, g.heap.foreign_frees) << "the vertex list was not released once";
        std::set<void *> contours = { g.work.contour_data };
        for (int i = 0; i < g.work.contour_count; ++i)
            contours.insert(g.work.contour_data[i].edges);
        EXPECT_EQ(contours, g.heap.blocks());
    }
}

TEST(ImportFonts, QuadraticControlOnAnEndPointBecomesTheMidpoint)
{
    test_font &font = dejavu_mono();
    ASSERT_TRUE(font.ok);
    // The first glyph with such a quadratic between two distinct end points.
    int glyph = -1;
    size_t contour = 0, edge_at = 0;
    int start[2] = { 0, 0 }, control[2] = { 0, 0 }, end[2] = { 0, 0 };
    for (int g = 0; g < font.info.numGlyphs && glyph < 0; ++g) {
        stbtt_vertex *v = nullptr;
        const int n = stbtt_GetGlyphShape(&font.info, g, &v);
        int c = -1, e = 0;
        for (int i = 0; i < n && glyph < 0; ++i) {
            if (v[i].type == STBTT_vmove) {
                ++c;
                e = 0;
                continue;
            }
            const stbtt_vertex &p = v[i - 1], &q = v[i];
            const bool on_start = q.cx == p.x && q.cy == p.y, on_end = q.cx == q.x && q.cy == q.y;
            if (q.type == STBTT_vcurve && (on_start || on_end) && (p.x != q.x || p.y != q.y)) {
                glyph = g;
                contour = (size_t)c;
                edge_at = (size_t)e;
                start[0] = p.x, start[1] = p.y;
                control[0] = q.cx, control[1] = q.cy;
                end[0] = q.x, end[1] = q.y;
            }
            ++e;
        }
        stbtt_FreeShape(&font.info, v);
    }
    ASSERT_GE(glyph, 0) << "no such glyph in " << DEJAVU_MONO;
    SCOPED_TRACE(::testing::Message() << "glyph " << glyph);
    ImportedGlyph g(font, glyph);
    const Contours shape = g.edges();
    ASSERT_LT(contour, shape.size());
    ASSERT_LT(edge_at, shape[contour].size());
    const msdf_EdgeSegment &q = shape[contour][edge_at];
    ASSERT_EQ(3, q.type);
    auto unit = [](int c) { return (float)c / 64; };
    EXPECT_EQ(0.5f * (unit(start[0]) + unit(end[0])), q.p[1][0]);
    EXPECT_EQ(0.5f * (unit(start[1]) + unit(end[1])), q.p[1][1]);
    EXPECT_FALSE(q.p[1][0] == unit(control[0]) && q.p[1][1] == unit(control[1]))
        << "the font's control point was kept";
}

//-----------------------------------------------------------------------------
// The whole call: result and memory
//-----------------------------------------------------------------------------

// After a successful call exactly one block is live, the field, and it is
// rgb; the outline went back through the context's free. Every call into
// the context carried its ctx.
TEST(GenGlyph, ResultDescribesTheFieldAndOnlyItIsKept)
{
    ASSERT_TRUE(trueTypeFixture().ok);
    ASSERT_TRUE(cffFixture().ok);
    ASSERT_TRUE(dejavu_mono().ok);
    ASSERT_TRUE(tex_gyre_cursor().ok);
    const float dejavu32 = stbtt_ScaleForPixelHeight(&dejavu_mono().info, 32);
    const float texgyre32 = stbtt_ScaleForPixelHeight(&tex_gyre_cursor().info, 32);
    const struct {
        const char *description;
        test_font &font;
        int glyph;
        float scale;
        uint32_t border;
    } cases[] = {
        { "a box", trueTypeFixture(), kBox31, 1.0f / 32, 4 },
        { "three contours of quadratics", trueTypeFixture(), kQuadratics, 1.0f / 32, 4 },
        { "CFF with a lone move", cffFixture(), 1, 1.0f / 32, 4 },
        { "no border", trueTypeFixture(), kBox32, 1.0f / 32, 0 },
        { "DejaVu 'g'", dejavu_mono(), dejavu_mono().glyph('g'), dejavu32, 4 },
        { "TeX Gyre Cursor '&'", tex_gyre_cursor(), tex_gyre_cursor().glyph('&'), texgyre32, 4 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        msdf_FieldBox box;
        ASSERT_EQ(1, msdf_fieldBox(&box, &c.font.info, c.glyph, c.border, c.scale));
        Heap heap;
        msdf_Result r = sentinelResult();
        ASSERT_EQ(1, generate(c.font, c.glyph, c.scale, c.border, heap, &r));
        EXPECT_EQ(c.glyph, r.glyphIdx);
        EXPECT_EQ(box.width, r.width);
        EXPECT_EQ(box.height, r.height);
        EXPECT_EQ(box.translateY, r.yOffset);
        const msdf_Result s = sentinelResult();
        EXPECT_EQ(s.left_bearing, r.left_bearing);
        EXPECT_EQ(s.advance, r.advance);

        ASSERT_EQ(1u, heap.live.size());
        EXPECT_EQ(1u, heap.live.count(r.rgb)) << "the live block is not rgb";
        EXPECT_EQ((size_t)r.width * r.height * 3 * sizeof(float), heap.live.begin()->second);
        EXPECT_EQ(1, heap.foreign_frees) << "the outline was not released exactly once";
        EXPECT_EQ(0, Heap::strayCalls());
    }
}

TEST(GenGlyph, NullFreeReleasesNothing)
{
    ASSERT_TRUE(trueTypeFixture().ok);
    // The outline that the font library allocates is then never released: in
    // a child, which exits without the leak check that would report it.
    expect_in_child([] {
        Heap heap;
        msdf_Result r = sentinelResult();
        ASSERT_EQ(1, generate(trueTypeFixture(), kBox31, 1.0f / 32, 4, heap, &r, false));
        EXPECT_EQ(24, r.width);
        EXPECT_EQ(31, r.height);
        EXPECT_EQ(1u, heap.live.count(r.rgb));
        // The field and the working blocks, all kept.
        EXPECT_GT(heap.live.size(), 1u);
        EXPECT_EQ((size_t)heap.allocs, heap.live.size());
        EXPECT_EQ(0, heap.foreign_frees);
        msdf_Result f = sentinelResult();
        EXPECT_EQ(0, generate(trueTypeFixture(), kBoxNoOutline, 1.0f / 32, 4, heap, &f, false));
        EXPECT_TRUE(untouched(f));
        EXPECT_EQ(0, heap.foreign_frees);
        EXPECT_EQ((size_t)heap.allocs, heap.live.size());
        EXPECT_EQ(0, Heap::strayCalls());
        // ~Heap releases every block; one that the generator had already
        // handed to the C library would fail there.
    });
}

TEST(GenGlyph, DefaultCallbacks)
{
    ASSERT_TRUE(trueTypeFixture().ok);
    msdf_Result r = sentinelResult();
    ASSERT_EQ(1, msdf_genGlyph(&r, &trueTypeFixture().info, kBox31, 4, 1.0f / 32, kRange, nullptr));
    EXPECT_EQ(24, r.width);
    EXPECT_EQ(31, r.height);
    EXPECT_EQ(-5, r.yOffset);
    std::free(r.rgb);  // the defaults are the C heap

    msdf_Result f = sentinelResult();
    EXPECT_EQ(0, msdf_genGlyph(&f, &trueTypeFixture().info, kBoxNoOutline, 4, 1.0f / 32, kRange,
                               nullptr));
    EXPECT_TRUE(untouched(f));
}

TEST(GenGlyph, GlyphWithoutOutlineFailsKeepingNothing)
{
    for (const auto &c : kNoOutline) {
        SCOPED_TRACE(c.description);
        ASSERT_TRUE(c.g.font().ok);
        Heap heap;
        msdf_Result r = sentinelResult();
        EXPECT_EQ(0, generate(c.g.font(), c.g.glyph(), 1.0f / 32, 4, heap, &r));
        EXPECT_TRUE(untouched(r));
        EXPECT_TRUE(heap.live.empty()) << heap.live.size() << " blocks kept";
        EXPECT_EQ(0, Heap::strayCalls());
    }
}

TEST(GenGlyph, OversizedOrInvertedFieldIsRefusedBeforeAnyAllocation)
{
    ASSERT_TRUE(trueTypeFixture().ok);
    ASSERT_TRUE(dejavu_mono().ok);
    for (const auto &c : kFieldLimits) {
        if (c.accepted)
            continue;
        SCOPED_TRACE(c.description);
        // In a child, so that an attempt to obtain the field ends there.
        expect_in_child([&c] {
            Heap heap;
            heap.limit = size_t(1) << 30;
            msdf_Result r = sentinelResult();
            EXPECT_EQ(0, generate(c.g.font(), c.g.glyph(), c.scale, c.border, heap, &r));
            EXPECT_TRUE(untouched(r));
            EXPECT_TRUE(heap.live.empty());
        });
    }
}

