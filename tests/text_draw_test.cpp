// Drawing text from an atlas: the layout's placement, the renderer's sampling
// and coverage, and the render and page commands' errors and outputs.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include "atlas_file.h"
#include "layout.h"
#include "render.h"
#include "text_support.h"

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
        { 32, 3.0, false, 0, 0, 0, 0, 0.0, 0.0, 0.0, 0.0 },
        { 65, 6.0, true, 0, 0, 3, 4, -0.5, -7.5, 2.5, -3.5 },
        { 86, 5.0, true, 4, 0, 3, 4, 0.5, -5.5, 3.5, -1.5 },
    };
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
        { "kerned pair: V moves left by 2", "AV", 20, (12 - 2 + 10) + 10, 35, 2, 5 + 12 - 2 + 1.0,
          21 - 11.0, {} },
        { "a space between them breaks the pair", "A V", 20, (12 + 6 + 10) + 10, 35, 2,
          5 + 12 + 6 + 1.0, 21 - 11.0, {} },
        { "a missing letter is left out: the pair kerns", "A\xC3\xA9V", 20, 30, 35, 2,
          5 + 12 - 2 + 1.0, 21 - 11.0, { 0xE9 } },
        { "second line: pen back at M, baseline one step down", "AA\nV", 20, 24 + 10, 2 * 25 + 10,
          3, 5 + 1.0, 21 + 25 - 11.0, {} },
        { "empty text: margins and one line", "", 20, 10, 35, 0, 0.0, 0.0, {} },
        { "a space has no quad", " ", 20, 6 + 10, 35, 0, 0.0, 0.0, {} },
        { "sizes round up: ceil(12.6) + 2 * 6", "A", 21, 13 + 12, 27 + 12, 1, 6 - 1.05,
          6 + 8 * 2.1 - 15.75, {} },
        { "an invalid byte is U+FFFD, once", "\xFF" "A\xFF", 20, 22, 35, 1, 4.0, 6.0, { 0xFFFD } },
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
            const atlas_glyph *g = a.find(l.quads.back().tx == 0 ? 65 : 86);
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
        { "halfway between the centres: the mean of each channel, then the median",
          1.0, 0.5, 10, std::max(std::min(120.0, 95.0), std::min(std::max(120.0, 95.0), 105.0)) / 255.0 },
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
    l.quads = { { 0.4, 0.0, 3.5, 2.0, 0, 0, 1, 1 }, { 1.6, 0.0, 4.2, 1.0, 1, 0, 1, 1 } };
    const std::vector<unsigned char> got = render_grey(a, l, 10);
    const std::vector<unsigned char> want = {
        191, 191, 255, 255, 0, 0,  // row 0: both quads
        191, 191, 191, 0,   0, 0,  // row 1: the dim one alone (the bright one ends at y = 1)
        0,   0,   0,   0,   0, 0,  // row 2: below both
    };
    EXPECT_EQ(want, got);
}

namespace {

const char tiny_json[] = R"({
  "font": { "ascender": 8, "descender": -2, "line_gap": 0.5, "line_height": 12.5 },
  "atlas": { "file": "tiny.png", "width": 8, "height": 4, "px": 10, "distance_range": 2,
             "border": 1, "y_origin": "top" },
  "glyphs": [
    { "codepoint": 32, "index": 3, "advance": 3 },
    { "codepoint": 65, "index": 36, "advance": 6,
      "atlas": { "x": 0, "y": 0, "w": 3, "h": 4 },
      "plane": { "left": -0.5, "top": -7.5, "right": 2.5, "bottom": -3.5 } }
  ],
  "kerning": [],
  "missing": []
})";

std::string png_of(int width, int height)
{
    std::vector<unsigned char> rgb((size_t)width * (size_t)height * 3, 200);
    std::string png;
    stbi_write_png_to_func(
        [](void *ctx, void *data, int size) {
            static_cast<std::string *>(ctx)->append(static_cast<char *>(data), (size_t)size);
        },
        &png, width, height, 3, rgb.data(), width * 3);
    return png;
}

std::string with(std::string json, const std::string &from, const std::string &to)
{
    const size_t at = json.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos)
        json.replace(at, from.size(), to);
    return json;
}

}  // namespace

// Whole-program runs of both commands: a failure is one line on stderr and a
// non-zero status, and the output file that was there stays as it was, with
// no temporary file left beside it.
TEST(DrawCommands, Errors)
{
    const std::string png = png_of(8, 4);
    static const struct {
        const char *description;
        std::string json;    // "" leaves tiny.json out
        std::string image;   // "" leaves tiny.png out
        const char *px;
        const char *out;     // relative to the folder
        int status;
        const char *message;  // in stderr's first line
    } cases[] = {
        { "no JSON", "", png, "20", "out", 1, "tiny.json: cannot read" },
        { "malformed JSON", "{ \"font\": ", png, "20", "out", 1, "tiny.json: not valid JSON" },
        { "JSON of the wrong shape", "[1, 2]", png, "20", "out", 1, "not an object" },
        { "a field missing", with(tiny_json, "\"distance_range\": 2,", ""), png, "20", "out", 1,
          "atlas.distance_range is missing" },
        { "a field of the wrong type", with(tiny_json, "\"px\": 10", "\"px\": \"10\""), png, "20",
          "out", 1, "atlas.px is not a number" },
        { "a rectangle past the atlas", with(tiny_json, "\"w\": 3", "\"w\": 9"), png, "20", "out",
          1, "glyphs[1].atlas.w = 9 is outside 1..8" },
        { "glyphs out of order", with(tiny_json, "\"codepoint\": 65", "\"codepoint\": 31"), png,
          "20", "out", 1, "glyphs[1].codepoint is not above the previous glyph's" },
        { "no PNG", tiny_json, "", "20", "out", 1, "tiny.png: cannot read" },
        { "a PNG that is not one", tiny_json, "GIF89a....", "20", "out", 1,
          "tiny.png: not a PNG file" },
        { "a truncated PNG", tiny_json, png.substr(0, 20), "20", "out", 1,
          "tiny.png: not a readable PNG" },
        { "JSON and PNG sizes disagree", tiny_json, png_of(8, 8), "20", "out", 1,
          "tiny.png is 8 x 8 texels but" },
        { "size 0", tiny_json, png, "0", "out", 2, "--px" },
        { "size past 4096", tiny_json, png, "4097", "out", 2, "--px" },
        { "size not a number", tiny_json, png, "big", "out", 2, "--px" },
        { "image larger than 16384 on a side", tiny_json, png, "4096", "out", 1,
          "more than 16384 on a side" },
        { "output folder missing", tiny_json, png, "20", "no/such/out", 1, "cannot create" },
    };
    for (const char *command : { "render", "page" }) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(command) + ": " + c.description);
            temp_dir dir("text_draw_errors");
            if (!c.json.empty())
                dir.write("tiny.json", c.json);
            if (!c.image.empty())
                dir.write("tiny.png", c.image);
            const std::string out = dir.file(c.out);
            dir.write("out", std::string("what was there"));
            // Six A's at 4096 px are ceil(6 * 6 * 409.6) + 2048 px wide.
            const std::string text = std::string(c.px) == "4096" ? "AAAAAA" : "A";
            const run_result r =
                run(GLYPH_ATLAS_BIN, { command, "tiny.json", text, "--px", c.px, "-o", out }, dir.path);
            EXPECT_EQ(c.status, r.status);
            const std::string first = r.err.substr(0, r.err.find('\n'));
            EXPECT_NE(std::string::npos, first.find(c.message)) << r.err;
            EXPECT_EQ(0u, first.find("glyph_atlas: ")) << r.err;
            EXPECT_EQ("what was there", read_file(dir.file("out")));
            size_t files = 0;
            for (const auto &e : std::filesystem::directory_iterator(dir.path))
                files += e.path().filename().string().find(".tmp") == std::string::npos ? 1 : 100;
            EXPECT_EQ(1u + !c.json.empty() + !c.image.empty(), files);
        }
    }
}

// A code point the atlas lacks is left out, named on stderr, and the run
// succeeds; the image is the size the layout gives without it.
TEST(DrawCommands, MissingCodePointsAreNamedAndSkipped)
{
    temp_dir dir("text_draw_missing");
    dir.write("tiny.json", std::string(tiny_json));
    dir.write("tiny.png", png_of(8, 4));
    // "A\u00e9 A\u4e2d": at 20 px, ceil((6 + 3 + 6) * 2) + 2 * 5 wide, 25 + 10 high.
    const std::string text = "A\xC3\xA9 A\xE4\xB8\xAD";
    run_result r = run(GLYPH_ATLAS_BIN, { "render", "tiny.json", text, "--px", "20", "-o", "t.png" },
                       dir.path);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("glyph_atlas: the atlas has no glyph for U+00E9, U+4E2D; drawn without them\n", r.err);
    int w = 0, h = 0, channels = 0;
    unsigned char *p = stbi_load(dir.file("t.png").c_str(), &w, &h, &channels, 0);
    ASSERT_NE(nullptr, p);
    stbi_image_free(p);
    EXPECT_EQ(40, w);
    EXPECT_EQ(35, h);
    EXPECT_EQ(1, channels);

    r = run(GLYPH_ATLAS_BIN, { "page", "tiny.json", text, "--px", "20", "-o", "t.html" }, dir.path);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("glyph_atlas: the atlas has no glyph for U+00E9, U+4E2D; drawn without them\n", r.err);
    const std::string html = read_file(dir.file("t.html"));
    EXPECT_EQ(0u, html.find("<!DOCTYPE html>"));
    // Everything inlined: the PNG as a data URL, nothing fetched.
    EXPECT_NE(std::string::npos, html.find("src=\"data:image/png;base64,iVBORw0KGgo"));
    EXPECT_EQ(std::string::npos, html.find("@DATA_JSON@"));
    EXPECT_EQ(std::string::npos, html.find("http"));
}

// The PNG the command writes is the renderer's image, byte for byte.
TEST(DrawCommands, RenderWritesTheRenderersImage)
{
    temp_dir dir("text_draw_png");
    const std::string json = build_dejavu_atlas(dir);
    ASSERT_FALSE(json.empty());
    const run_result r = run(GLYPH_ATLAS_BIN, { "render", json, "Ag\nfi", "--px", "30", "-o", "t.png" },
                             dir.path);
    ASSERT_EQ(0, r.status) << r.err;
    atlas_file a;
    std::string error;
    ASSERT_EQ(0, atlas_file_load(json, &a, &error)) << error;
    layout_text l;
    ASSERT_EQ(0, layout_run(a, "Ag\nfi", 30, &l, &error)) << error;
    const std::vector<unsigned char> want = render_grey(a, l, 30);
    int w = 0, h = 0, channels = 0;
    unsigned char *p = stbi_load(dir.file("t.png").c_str(), &w, &h, &channels, 1);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(l.width, w);
    EXPECT_EQ(l.height, h);
    EXPECT_TRUE(std::vector<unsigned char>(p, p + (size_t)w * (size_t)h) == want);
    stbi_image_free(p);
}
