// msdf_limits_test.cpp - the generator's own bounds on one glyph's work: the
// outline's edges (a contour without an edge counting as one), its contours,
// and the budget of texels times edges, each with a row at the bound and one
// just past it. The budget is lowered here so that a field at it is small.
#define MSDF_MAX_WORK ((int64_t)1 << 20)
#define MSDF_IMPLEMENTATION
#include "msdf_c/msdf.h"

#include "msdf_fixtures.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A TrueType glyph of n contours of one on-curve point each, inside a box
// of 64 x 64 units: stb closes each with a line, so n contours of one edge.
std::vector<uint8_t> point_contours(int n)
{
    TtGlyph g = { { 0, 0, 64, 64 }, {}, false };
    for (int i = 0; i < n; i++)
        g.contours.push_back({ { i % 64, (i / 64) % 64, true } });
    return truetype_font({ g });
}

// A CFF glyph: one contour of 1,548 edges in a 64-unit box, then k moves that
// draw nothing.
std::vector<uint8_t> empty_contours(int k)
{
    CharString c;
    c.rmoveto(0, 0);
    for (int i = 0; i < 1547; i++)
        c.rlineto(i % 64 == 63 ? -63 : 1, i % 64 == 63 ? 1 : 0);
    for (int i = 0; i < k; i++)
        c.rmoveto(i % 2 ? -1 : 1, 0);
    return cff_font({ c.endchar() });
}

// A CFF glyph: a 64-unit square, then k moves that draw nothing.
std::vector<uint8_t> square_and_empty(int k)
{
    CharString c;
    c.rmoveto(0, 0).rlineto(64, 0).rlineto(0, 64).rlineto(-64, 0);
    for (int i = 0; i < k; i++)
        c.rmoveto(i % 2 ? -1 : 1, 0);
    return cff_font({ c.endchar() });
}

}  // namespace

TEST(Limits, OutlineAndWorkBounds)
{
    const int edges_left = msdf_maxEdges - 1548;
    const struct {
        const char *description;
        std::vector<uint8_t> font;
        float scale;  // 64 units: 4 gives 256 x 256 texels, 1/8 gives 8 x 8 with the border
        uint32_t border;
        int accepted;
    } cases[] = {
        { "texels times edges at the budget: 65,536 x 16", point_contours(16), 4.0f, 0, 1 },
        { "one edge more", point_contours(17), 4.0f, 0, 0 },
        { "at the budget with 4 edges and 12 empty contours", square_and_empty(12), 4.0f, 0, 1 },
        { "one empty contour more", square_and_empty(13), 4.0f, 0, 0 },
        { "as many contours as the limit", point_contours(msdf_maxContours), 0.125f, 2, 1 },
        { "one contour more", point_contours(msdf_maxContours + 1), 0.125f, 2, 0 },
        { "edges and empty contours as many as the edge limit", empty_contours(edges_left),
          0.125f, 2, 1 },
        { "one empty contour more", empty_contours(edges_left + 1), 0.125f, 2, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        test_font font(c.font);
        ASSERT_TRUE(font.ok);
        Heap heap;
        msdf_AllocCtx ctx = heap.ctx();
        msdf_Result r = sentinelResult();
        EXPECT_EQ(c.accepted, msdf_genGlyph(&r, &font.info, 0, c.border, c.scale, 0.5f, &ctx));
        if (c.accepted) {
            EXPECT_EQ(c.scale == 4.0f ? 256 : 12, r.width);
            Heap::release(r.rgb, &heap);
        } else {
            EXPECT_TRUE(untouched(r));
        }
        EXPECT_TRUE(heap.live.empty()) << heap.live.size() << " blocks kept";

        // The true distance and the correction keep the same bounds.
        msdf_Result t = sentinelResult();
        float *field = nullptr;
        EXPECT_EQ(c.accepted, msdf_genGlyphTrue(&t, &field, &font.info, 0, c.border, c.scale, 0.5f,
                                                msdf_correction_true, &ctx));
        if (c.accepted) {
            Heap::release(t.rgb, &heap);
            Heap::release(field, &heap);
        } else {
            EXPECT_TRUE(untouched(t));
            EXPECT_EQ(nullptr, field);
        }
        EXPECT_TRUE(heap.live.empty()) << heap.live.size() << " blocks kept";
    }
}
