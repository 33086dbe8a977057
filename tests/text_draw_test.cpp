// Drawing text from an atlas: the layout's placement and the renderer's
// sampling, coverage and combining of quads.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "atlas_file.h"
#include "layout.h"
#include "render.h"

namespace {

// A tiny atlas at 10 px: 'A' and 'V' with boxes, a space without one, and
// the pair A V kerned by -1 px. The plane boxes are the generator's: each
// rectangle's outer edges half a texel beyond its first and last samples.
atlas_file tiny_atlas()
{
    atlas_file a;
    a.ascender = 8.0;
    a.descender = -2.0;
    a.line_height = 12.5;
    a.px = 10.0;
    a.distance_range = 2.0;
    a.width = 8;
    a.height = 4;
    a.rgb.assign(8 * 4 * 3, 0);
    a.glyphs = {
        { 32, 0, 3, 3.0, false, 0, 0, 0, 0, 0.0, 0.0, 0.0, 0.0 },
        { 65, 0, 36, 6.0, true, 0, 0, 3, 4, -0.5, -7.5, 2.5, -3.5 },
        { 86, 0, 57, 5.0, true, 4, 0, 3, 4, 0.5, -5.5, 3.5, -1.5 },
    };
    a.codes = { { 32, 0 }, { 65, 1 }, { 86, 2 } };
    a.kerning[{ 65, 86 }] = -1.0;
    return a;
}

}  // namespace

TEST(Layout, Placement)
{
    // At 20 px: k = 2, margin M = ceil(20 / 4) = 5, line step ceil(12.5 * 2) = 25,
    // first baseline M + 8 * 2 = 21. At 21 px: k = 2.1, M = ceil(5.25) = 6,
    // step ceil(26.25) = 27.
    static const struct {
        const char *description;
        const char *text;
        int px;
        int width, height;
        size_t quads;
        double x0, y0;  // the last quad's top-left corner
        std::vector<uint32_t> missing;
    } cases[] = {
        { "one glyph", "A", 20, 12 + 10, 25 + 10, 1, 5 - 1.0, 21 - 15.0, {} },
        { "kerned pair: V moves left by 2",
          "AV",
          20,
          (12 - 2 + 10) + 10,
          35,
          2,
          5 + 12 - 2 + 1.0,
          21 - 11.0,
          {} },
        { "a space between them breaks the pair",
          "A V",
          20,
          (12 + 6 + 10) + 10,
          35,
          2,
          5 + 12 + 6 + 1.0,
          21 - 11.0,
          {} },
        { "a missing letter is left out: the pair kerns",
          "A\xC3\xA9V",
          20,
          30,
          35,
          2,
          5 + 12 - 2 + 1.0,
          21 - 11.0,
          { 0xE9 } },
        { "second line: pen back at M, baseline one step down",
          "AA\nV",
          20,
          24 + 10,
          2 * 25 + 10,
          3,
          5 + 1.0,
          21 + 25 - 11.0,
          {} },
        { "empty text: margins and one line", "", 20, 10, 35, 0, 0.0, 0.0, {} },
        { "a space has no quad", " ", 20, 6 + 10, 35, 0, 0.0, 0.0, {} },
        { "sizes round up: ceil(12.6) + 2 * 6",
          "A",
          21,
          13 + 12,
          27 + 12,
          1,
          6 - 1.05,
          6 + 8 * 2.1 - 15.75,
          {} },
        { "an invalid byte is U+FFFD, once",
          "\xFF"
          "A\xFF",
          20,
          22,
          35,
          1,
          4.0,
          6.0,
          { 0xFFFD } },
    };
    const atlas_file a = tiny_atlas();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        layout_text l;
        std::string error;
        ASSERT_EQ(0, layout_run(a, c.text, c.px, &l, &error)) << error;
        EXPECT_EQ(c.width, l.width);
        EXPECT_EQ(c.height, l.height);
        ASSERT_EQ(c.quads, l.quads.size());
        if (c.quads > 0) {
            EXPECT_DOUBLE_EQ(c.x0, l.quads.back().x0);
            EXPECT_DOUBLE_EQ(c.y0, l.quads.back().y0);
            // The quad is the plane box scaled by k.
            const double k = c.px / 10.0;
            const atlas_file_glyph *g = a.find(l.quads.back().tx == 0 ? 65 : 86);
            EXPECT_DOUBLE_EQ((g->right - g->left) * k, l.quads.back().x1 - l.quads.back().x0);
            EXPECT_DOUBLE_EQ((g->bottom - g->top) * k, l.quads.back().y1 - l.quads.back().y0);
        }
        EXPECT_EQ(c.missing, l.missing);
    }
}

TEST(Layout, Refusals)
{
    static const struct {
        const char *description;
        int px;
        size_t repeat;  // copies of "A"
        const char *error;
    } cases[] = {
        { "size 0", 0, 1, "--px 0 is outside 1..4096" },
        { "size past 4096", 4097, 1, "--px 4097 is outside 1..4096" },
        // ceil(6 * 6 * 409.6) + 2 * 1024 = 16794 px, past 16384.
        { "image wider than 16384", 4096, 6, "more than 16384 on a side" },
        // 3 lines: 3 * ceil(12.5 * 409.6) + 2 * 1024 = 17408 px.
        { "image taller than 16384", 4096, 0, "more than 16384 on a side" },
    };
    const atlas_file a = tiny_atlas();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        std::string text;
        for (size_t i = 0; i < c.repeat; i++)
            text += "A";
        if (c.repeat == 0)
            text = "A\nA\nA";
        layout_text l;
        std::string error;
        EXPECT_EQ(-1, layout_run(a, text, c.px, &l, &error));
        EXPECT_NE(std::string::npos, error.find(c.error)) << error;
    }
    // Well inside: ceil(4 * 6 * 409.6) + 2048 = 11879 by 2 * 5120 + 2048.
    layout_text l;
    std::string error;
    ASSERT_EQ(0, layout_run(a, "AAAA\nA", 4096, &l, &error)) << error;
    EXPECT_EQ(11879, l.width);
    EXPECT_EQ(12288, l.height);
}

TEST(Render, CoverageSamplesTheGlyphsOwnTexels)
{
    // Two glyph rectangles side by side, 2 x 1 texels each: the left one's
    // texels have r != g != b, so a wrong channel or a missing median shows;
    // the right one is all 255, so any bleed into the left one shows.
    atlas_file a;
    a.px = 10.0;
    a.distance_range = 1.0;  // at 10 px: coverage = median, no ramp scaling
    a.width = 4;
    a.height = 1;
    a.rgb = { 200, 100, 150, /**/ 40, 90, 60, /**/ 255, 255, 255, /**/ 255, 255, 255 };
    static const struct {
        const char *description;
        double u, v;  // texels
        int px;
        double coverage;
    } cases[] = {
        { "texel centre: the median channel", 0.5, 0.5, 10, 150 / 255.0 },
        { "second texel's median", 1.5, 0.5, 10, 60 / 255.0 },
        { "halfway between the centres: the mean of each channel, then the median", 1.0, 0.5, 10,
          std::max(std::min(120.0, 95.0), std::min(std::max(120.0, 95.0), 105.0)) / 255.0 },
        { "the rectangle's right edge clamps to its own last texel", 2.0, 0.5, 10, 60 / 255.0 },
        { "left edge and beyond clamp to the first texel", -3.0, 0.2, 10, 150 / 255.0 },
        // At 40 px the ramp is 4 times steeper: (150/255 - 0.5) * 4 + 0.5.
        { "ramp scales with the size", 0.5, 0.5, 40, (150 / 255.0 - 0.5) * 4.0 + 0.5 },
        // (60/255 - 0.5) * 4 + 0.5 < 0.
        { "coverage clamps at 0", 1.5, 0.5, 40, 0.0 },
        { "coverage clamps at 1", 0.5, 0.5, 400, 1.0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_NEAR(c.coverage, render_coverage(a, 0, 0, 2, 1, c.u, c.v, c.px), 1e-12);
    }
}

TEST(Render, QuadsCoverPixelCentresAndCombineByMaximum)
{
    // Two one-texel glyphs, dim (191) and bright (255); with range 1 at the
    // atlas's own size the coverage is the texel value itself.
    atlas_file a;
    a.px = 10.0;
    a.distance_range = 1.0;
    a.width = 2;
    a.height = 1;
    a.rgb = { 191, 191, 191, 255, 255, 255 };
    layout_text l;
    l.width = 6;
    l.height = 3;
    // The dim quad covers the centres of columns 0..2 (x0 = 0.4 < 0.5, x1 = 3.5
    // excludes 3.5); the bright one columns 2..3, overlapping at column 2.
    // Two more lie far outside the image on either side and draw nothing.
    l.quads = { { 0.4, 0.0, 3.5, 2.0, 0, 0, 1, 1 },
                { 1.6, 0.0, 4.2, 1.0, 1, 0, 1, 1 },
                { 1e300, 0.0, 2e300, 3.0, 1, 0, 1, 1 },
                { -2e300, 0.0, -1e300, 3.0, 1, 0, 1, 1 } };
    const std::vector<unsigned char> got = render_grey(a, l, 10);
    const std::vector<unsigned char> want = {
        191, 191, 255, 255, 0, 0,  // row 0: both quads
        191, 191, 191, 0,   0, 0,  // row 1: the dim one alone (the bright one ends at y = 1)
        0,   0,   0,   0,   0, 0,  // row 2: below both
    };
    EXPECT_EQ(want, got);
}
