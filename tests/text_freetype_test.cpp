// The CPU renderer against FreeType's own anti-aliased rasteriser: the same
// text, the same scale and the same placement, drawn once from a 32 px
// distance-field atlas and once straight from the outlines.
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include FT_TRUETYPE_TABLES_H

#include <stb_truetype.h>

#include "atlas_file.h"
#include "layout.h"
#include "render.h"
#include "shape.h"
#include "text_support.h"

namespace {

const char sample[] = "Sphinx of black quartz, judge my vow";
// DejaVu Sans kerns none of the sample's pairs; this line has many (AV, Ta, Yo, LT, ...).
const char kerned[] = "AVAST, Tay! WAVY LOTTO Yo";
constexpr float atlas_px = 32.0f;

// FreeType draws the reference; stb_truetype, which the atlas's metrics come
// from, supplies advances and kerning (FreeType reads only the 'kern' table,
// the atlas also GPOS), read here straight from the font rather than from the
// atlas's JSON.
struct reference_font {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    test_font font;  // FreeType reads the same bytes

    explicit reference_font(const char *path = DEJAVU_SANS) : font(path)
    {
        if (!font.ok || FT_Init_FreeType(&lib) != 0 ||
            FT_New_Memory_Face(lib, font.data.data(), (FT_Long)font.data.size(), 0, &face) != 0)
            std::abort();
    }
    ~reference_font()
    {
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
};

struct span_target {
    grey_image *img;
};

// Spans come bottom row first (y up); overlapping glyphs keep the larger
// coverage, as the renderer's quads do.
void max_spans(int y, int count, const FT_Span *spans, void *user)
{
    grey_image *img = static_cast<span_target *>(user)->img;
    const int row = img->height - 1 - y;
    for (int s = 0; s < count; s++)
        for (int x = spans[s].x; x < spans[s].x + (int)spans[s].len; x++) {
            unsigned char &p = img->px[(size_t)row * (size_t)img->width + (size_t)x];
            p = std::max(p, spans[s].coverage);
        }
}

// text at px pixels, one line, unhinted: every point of the outline in font
// units times the scale that stbtt_ScaleForPixelHeight gives for px (pixel
// height over hhea ascent minus descent), moved to the pen, then rasterised
// with FreeType's anti-aliasing. Placement as the renderer's: margin
// M = ceil(px / 4), baseline at M + ascender, image ceil(advance) + 2M by
// ceil(line height) + 2M.
grey_image freetype_line(const reference_font &f, const char *text, int px, double stroke = 0.0)
{
    const TT_HoriHeader *hhea = (const TT_HoriHeader *)FT_Get_Sfnt_Table(f.face, FT_SFNT_HHEA);
    const double scale = (double)stbtt_ScaleForPixelHeight(&f.font.info, atlas_px) * px / atlas_px;
    const double margin = std::ceil(px / 4.0);
    const double ascender = hhea->Ascender * scale;
    const double line_height = (hhea->Ascender - hhea->Descender + hhea->Line_Gap) * scale;

    // Pen positions first: the width depends on the whole line.
    std::vector<std::pair<int, double>> pens;  // code point, pen x
    double pen = margin;
    for (const char *c = text; *c; c++) {
        if (c != text)
            pen += stbtt_GetCodepointKernAdvance(&f.font.info, c[-1], *c) * scale;
        pens.push_back({ (unsigned char)*c, pen });
        int advance = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&f.font.info, *c, &advance, &lsb);
        pen += advance * scale;
    }
    grey_image img;
    img.width = (int)(std::ceil(pen - margin) + 2.0 * margin);
    img.height = (int)(std::ceil(line_height) + 2.0 * margin);
    img.px.assign((size_t)img.width * (size_t)img.height, 0);
    const double baseline_up = (double)img.height - (margin + ascender);  // y up from the bottom

    for (const auto &p : pens) {
        const FT_UInt index = FT_Get_Char_Index(f.face, (FT_ULong)p.first);
        EXPECT_EQ(0, FT_Load_Glyph(f.face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING));
        FT_Outline *o = &f.face->glyph->outline;
        if (o->n_points == 0)
            continue;
        for (int i = 0; i < o->n_points; i++) {
            o->points[i].x =
                (FT_Pos)std::lround(((double)o->points[i].x * scale + p.second) * 64.0);
            o->points[i].y =
                (FT_Pos)std::lround(((double)o->points[i].y * scale + baseline_up) * 64.0);
        }
        span_target t = { &img };
        FT_Raster_Params params = {};
        params.source = o;
        params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
        params.gray_spans = max_spans;
        params.user = &t;
        params.clip_box = { 0, 0, img.width, img.height };
        EXPECT_EQ(0, FT_Outline_Render(f.lib, o, &params));
        if (stroke > 0.0) {
            // The stroke of radius `stroke` around the outline, round joins,
            // drawn over the fill: together, everything within that distance
            // outside the edge.
            FT_Stroker stroker = nullptr;
            EXPECT_EQ(0, FT_Stroker_New(f.lib, &stroker));
            FT_Stroker_Set(stroker, (FT_Fixed)std::lround(stroke * 64.0), FT_STROKER_LINECAP_ROUND,
                           FT_STROKER_LINEJOIN_ROUND, 0);
            EXPECT_EQ(0, FT_Stroker_ParseOutline(stroker, o, 0));
            FT_UInt points = 0, contours = 0;
            EXPECT_EQ(0, FT_Stroker_GetCounts(stroker, &points, &contours));
            FT_Outline border;
            EXPECT_EQ(0, FT_Outline_New(f.lib, points, (FT_Int)contours, &border));
            border.n_points = 0;
            border.n_contours = 0;
            FT_Stroker_Export(stroker, &border);
            params.source = &border;
            EXPECT_EQ(0, FT_Outline_Render(f.lib, &border, &params));
            FT_Outline_Done(f.lib, &border);
            FT_Stroker_Done(stroker);
        }
    }
    return img;
}

grey_image render_line(const atlas_file &atlas, const char *text, int px,
                       const shape_fonts *shaper = nullptr)
{
    layout_text l;
    std::string error;
    grey_image img;
    if (layout_run(atlas, text, px, &l, &error, shaper) != 0) {
        ADD_FAILURE() << error;
        return img;
    }
    img.width = l.width;
    img.height = l.height;
    img.px = render_grey(atlas, l, px);
    return img;
}

class FreeTypeComparison : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        dir = new temp_dir("text_freetype");
        const std::string json = build_dejavu_atlas(*dir);
        atlas = new atlas_file();
        std::string error;
        if (json.empty() || atlas_file_load(json, atlas, &error) != 0)
            FAIL() << "no atlas: " << error;
        font = new reference_font();
    }
    static void TearDownTestSuite()
    {
        delete font;
        delete atlas;
        delete dir;
    }
    static image_agreement measure(const atlas_file &a, const char *text, int px,
                                   const shape_fonts *shaper = nullptr);
    static temp_dir *dir;
    static atlas_file *atlas;
    static reference_font *font;
};
temp_dir *FreeTypeComparison::dir = nullptr;
atlas_file *FreeTypeComparison::atlas = nullptr;
reference_font *FreeTypeComparison::font = nullptr;

// Wrong renderers, each made by changing the atlas the right renderer draws
// from, so the renderer under test is the only one there is.
void red_only(atlas_file *a)
{
    std::vector<unsigned char> &rgb = a->pages[0].rgb;
    for (size_t i = 0; i < rgb.size(); i += 3)
        rgb[i + 1] = rgb[i + 2] = rgb[i];
}
void flipped_field(atlas_file *a)
{
    for (const atlas_file_glyph &g : a->glyphs)
        if (g.has_box)
            for (int r = 0; r < g.h / 2; r++)
                for (int x = 0; x < g.w * 3; x++)
                    std::swap(a->pages[0].rgb[((size_t)(g.y + r) * a->pages[0].width + g.x) * 3 + x],
                              a->pages[0].rgb[((size_t)(g.y + g.h - 1 - r) * a->pages[0].width +
                                               g.x) * 3 + x]);
}
void no_kerning(atlas_file *a)
{
    a->kerning.clear();
}
void half_texel_offset(atlas_file *a)
{
    // One atlas texel is one atlas pixel: the plane box as if texel centres
    // sat on the rectangle's edge.
    for (atlas_file_glyph &g : a->glyphs) {
        g.left += 0.5;
        g.right += 0.5;
        g.top += 0.5;
        g.bottom += 0.5;
    }
}
void ramp_twice_as_wide(atlas_file *a)
{
    a->distance_range /= 2.0;
}
void ramp_half_as_wide(atlas_file *a)
{
    a->distance_range *= 2.0;
}

// The measures, over the top-left rectangle both images cover (compare_images),
// whose sizes must agree within a pixel:
// - overlap: IoU of the pixels at 128 or above, at least min_iou. The right
//   renderer scores 0.983 to 0.996 at 48 and 200 px (the field's own small
//   notches at inner corners, such as where f's bar meets its stem, cost most
//   at 200 px); a missing median, a flipped field, a half-texel offset or
//   missing kerning score 0.68 or less.
// - grey levels: mean |difference| over the edge pixels (strictly between 0
//   and 255 in either image), at most max_edge_mad grey levels. The right
//   renderer scores 4.6 to 11.9; an edge ramp twice or half as wide keeps
//   the overlap but scores 29 or more.
constexpr double min_iou = 0.97;
constexpr double max_edge_mad = 18.0;

struct spoiler {
    const char *description;
    void (*spoil)(atlas_file *);
    bool keeps_overlap;  // wrong only in its grey levels
};

const spoiler wrong_renderers[] = {
    { "red channel instead of the median", red_only, false },
    { "field upside down", flipped_field, false },
    { "kerning left out", no_kerning, false },
    { "half-texel offset", half_texel_offset, false },
    { "edge ramp twice as wide", ramp_twice_as_wide, true },
    { "edge ramp half as wide", ramp_half_as_wide, true },
};

bool within_bounds(const image_agreement &m)
{
    return m.iou >= min_iou && m.edge_mad <= max_edge_mad;
}

}  // namespace

image_agreement FreeTypeComparison::measure(const atlas_file &a, const char *text, int px,
                                            const shape_fonts *shaper)
{
    const grey_image ref = freetype_line(*font, text, px);
    const grey_image img = render_line(a, text, px, shaper);
    // The same layout rule on the same numbers, except that DejaVu's line
    // height and the sample's advance are whole pixels at these sizes, so the
    // float rounding of the atlas's metrics can tip their ceil by one.
    image_agreement m = compare_images(img, ref);
    if (std::abs(ref.width - img.width) > 1 || std::abs(ref.height - img.height) > 1)
        m.iou = 0.0;  // placed wrongly, whatever the common rectangle holds
    std::printf("%4d px  %-28.28s IoU %.4f  edge MAD %5.2f  inked MAD %5.2f  max %3d\n", px, text,
                m.iou, m.edge_mad, m.inked_mad, m.max_diff);
    return m;
}

TEST_F(FreeTypeComparison, AgreesAt48And200Px)
{
    ASSERT_NE(nullptr, atlas);
    for (int px : { 48, 200 })
        for (const char *text : { sample, kerned }) {
            SCOPED_TRACE(std::to_string(px) + " px: " + text);
            const image_agreement m = measure(*atlas, text, px);
            EXPECT_GE(m.iou, min_iou);
            EXPECT_LE(m.edge_mad, max_edge_mad);
        }
}

// Shaped by HarfBuzz, as render draws with the font the atlas records, the
// same lines keep the same bounds: plain Latin without ligatures is placed as
// by code point, HarfBuzz's GPOS kerning in place of stb_truetype's.
TEST_F(FreeTypeComparison, ShapedAgreesAt48And200Px)
{
    ASSERT_NE(nullptr, atlas);
    shape_fonts shaper;
    std::string error;
    ASSERT_TRUE(shaper.add(font->font.data.data(), font->font.data.size(), 0, &error)) << error;
    for (int px : { 48, 200 })
        for (const char *text : { sample, kerned }) {
            SCOPED_TRACE(std::to_string(px) + " px shaped: " + text);
            const image_agreement m = measure(*atlas, text, px, &shaper);
            EXPECT_GE(m.iou, min_iou);
            EXPECT_LE(m.edge_mad, max_edge_mad);
        }
}

TEST_F(FreeTypeComparison, WrongRenderersFailTheBounds)
{
    ASSERT_NE(nullptr, atlas);
    for (const spoiler &w : wrong_renderers) {
        atlas_file a = *atlas;
        w.spoil(&a);
        for (int px : { 48, 200 }) {
            SCOPED_TRACE(std::string(w.description) + " at " + std::to_string(px) + " px");
            // The sample has no kerned pair, so a renderer passes only if it
            // passes on both lines.
            const image_agreement s = measure(a, sample, px), k = measure(a, kerned, px);
            EXPECT_FALSE(within_bounds(s) && within_bounds(k));
            if (w.keeps_overlap) {
                EXPECT_GE(std::min(s.iou, k.iou), min_iou);
                EXPECT_GT(std::min(s.edge_mad, k.edge_mad), max_edge_mad);
            }
        }
    }
}

// Drawn smaller than the atlas, thin features fall between texels and the
// field can no longer say where the edge lies within a pixel; what it scores
// is reported, with bounds only loose enough to catch a broken renderer
// (measured: IoU 0.887 and 0.910, edge MAD 11.6 and 9.8).
TEST_F(FreeTypeComparison, At12PxReported)
{
    ASSERT_NE(nullptr, atlas);
    for (const char *text : { sample, kerned }) {
        SCOPED_TRACE(text);
        const image_agreement m = measure(*atlas, text, 12);
        RecordProperty(text == sample ? "iou_12px_sample" : "iou_12px_kerned",
                       std::to_string(m.iou));
        EXPECT_GE(m.iou, 0.8);
        EXPECT_LE(m.edge_mad, 25.0);
    }
}

// Artifacts: drawn at 200 px from a 32 px atlas, the pixels that differ from
// FreeType by more than half the grey scale are where the field draws an edge
// the outline does not have (a notch, a seam, a ragged bar) or misses one.
// Four faces of different kinds, both lines: with the full correction (the
// build's default) no face does worse than with clash repair alone, the
// overlap at 48 and 200 px is not lower, and the total is lower.
//
// Beside them, what any correction that makes texels fall back to the true
// distance could reach: "true" draws from the true distance in all three
// channels (a plain distance field), and "bound" counts the pixels that both
// the channels and the true distance draw wrong, as if each pixel took
// whichever of the two is right. Measured (clash, full, true, bound):
// Liberation Serif 3464, 3355, 7447, 3110; TeX Gyre Chorus 5285, 5141, 10145,
// 4841; DejaVu Sans 61, 61, 2027, 54; TeX Gyre Bonum 3527, 3444, 7189, 3255.
// Full is 97 % of clash's count and the bound 91 %: nine pixels in ten are
// drawn wrong by the true distance too. They are features thinner than a texel or two at
// 32 px (serifs, hairlines and their joins with the stems, drawn too thin:
// nearly all of them are pixels FreeType inks and the field does not); an
// atlas made at 200 px draws none of them wrong, so neither the placement
// nor the measure puts them there (such an atlas draws 0, 0, 0 and 2 pixels
// wrong).
TEST(FreeTypeArtifacts, FullCorrectionMendsArtifactsAndKeepsTheOverlap)
{
    static const struct {
        const char *kind;
        const char *path;
    } faces[] = {
        { "serif", "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf" },
        { "script", FONT_DIR_TEXGYRE "/texgyrechorus-mediumitalic.otf" },
        { "sans", DEJAVU_SANS },
        { "book", FONT_DIR_TEXGYRE "/texgyrebonum-regular.otf" },
    };
    enum { clash, full, plain, bound, counts };
    long total[counts] = {};
    std::printf("%-8s %-28s %8s %8s %8s %8s %9s %9s %9s %9s\n", "kind", "face", "clash", "full",
                "true", "bound", "IoU48 cl", "IoU48 fu", "IoU200 cl", "IoU200 fu");
    for (const auto &face : faces) {
        SCOPED_TRACE(face.path);
        reference_font font(face.path);
        temp_dir dir("text_freetype");
        // The clash atlas as mtsdf: its RGB is the msdf atlas's byte for
        // byte, and its alpha gives the true-distance atlas.
        atlas_file atlases[2];
        for (int k = 0; k < 2; k++) {
            const char *correction = k ? "full" : "clash";
            const run_result r =
                run(GLYPH_ATLAS_BIN,
                    { "build", face.path, "--px", "32", "--chars", "32-126", "--quiet",
                      "--correction", correction, "--type", k ? "msdf" : "mtsdf", "-o",
                      dir.file(correction) },
                    dir.path);
            ASSERT_EQ(0, r.status) << r.err;
            std::string error;
            ASSERT_EQ(0, atlas_file_load(dir.file(correction) + ".json", &atlases[k], &error))
                << error;
        }
        atlas_file true_atlas = atlases[0];
        for (atlas_file_page &page : true_atlas.pages)
            for (size_t i = 0; i < page.alpha.size(); i++)
                page.rgb[i * 3] = page.rgb[i * 3 + 1] = page.rgb[i * 3 + 2] = page.alpha[i];
        long wrong[counts] = {};
        double iou[2][2] = { { 0, 0 }, { 0, 0 } };  // [correction][48, 200]
        for (const char *text : { sample, kerned }) {
            for (int px : { 48, 200 }) {
                const grey_image ref = freetype_line(font, text, px);
                const grey_image img[3] = { render_line(atlases[0], text, px),
                                            render_line(atlases[1], text, px),
                                            px == 200 ? render_line(true_atlas, text, px)
                                                      : grey_image() };
                for (int k = 0; k < 2; k++)
                    iou[k][px == 200] += compare_images(img[k], ref).iou / 2;
                if (px != 200)
                    continue;
                const int w = std::min(img[0].width, ref.width);
                const int h = std::min(img[0].height, ref.height);
                ASSERT_TRUE(img[1].width == img[0].width && img[2].width == img[0].width &&
                            img[1].height == img[0].height && img[2].height == img[0].height);
                for (int y = 0; y < h; y++)
                    for (int x = 0; x < w; x++) {
                        bool off[3];
                        for (int k = 0; k < 3; k++)
                            off[k] = std::abs((int)img[k].at(x, y) - (int)ref.at(x, y)) > 127;
                        wrong[clash] += off[0];
                        wrong[full] += off[1];
                        wrong[plain] += off[2];
                        wrong[bound] += off[0] && off[2];
                    }
            }
        }
        std::printf("%-8s %-28.28s %8ld %8ld %8ld %8ld %9.4f %9.4f %9.4f %9.4f\n", face.kind,
                    face.path + std::string(face.path).rfind('/') + 1, wrong[clash], wrong[full],
                    wrong[plain], wrong[bound], iou[0][0], iou[1][0], iou[0][1], iou[1][1]);
        EXPECT_LE(wrong[full], wrong[clash]);
        EXPECT_GE(iou[1][0], iou[0][0]);
        EXPECT_GE(iou[1][1], iou[0][1]);
        for (int k = 0; k < counts; k++)
            total[k] += wrong[k];
    }
    std::printf("%-37s %8ld %8ld %8ld %8ld\n", "total", total[clash], total[full], total[plain],
                total[bound]);
    EXPECT_LT(total[full], total[clash]);
}

// Effects, drawn from an mtsdf atlas (the outline reads its true distance):
// an outline of width W, white like the text, inks what FreeType's stroker
// inks with radius W around the fill, round joins; and a shadow is the text
// moved by its offset.
class Effects : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        dir = new temp_dir("text_effects");
        for (int k = 0; k < 2; k++) {
            const char *type = k ? "mtsdf" : "msdf";
            const run_result r = run(GLYPH_ATLAS_BIN,
                                     { "build", DEJAVU_SANS, "--px", "32", "--chars", "32-126",
                                       "--quiet", "--type", type, "-o", dir->file(type) },
                                     dir->path);
            ASSERT_EQ(0, r.status) << r.err;
            std::string error;
            atlases[k] = new atlas_file();
            ASSERT_EQ(0, atlas_file_load(dir->file(type) + ".json", atlases[k], &error)) << error;
        }
        font = new reference_font();
    }
    static void TearDownTestSuite()
    {
        delete font;
        delete atlases[0];
        delete atlases[1];
        delete dir;
    }
    // The red channel of render_rgb: with white text and effects on black,
    // the coverage of everything drawn.
    static grey_image drawn(const atlas_file &a, const char *text, int px,
                            const render_effects &fx)
    {
        layout_text l;
        std::string error;
        grey_image img;
        EXPECT_EQ(0, layout_run(a, text, px, &l, &error)) << error;
        const std::vector<unsigned char> rgb = render_rgb(a, l, px, fx);
        img.width = l.width;
        img.height = l.height;
        for (size_t i = 0; i < rgb.size(); i += 3)
            img.px.push_back(rgb[i]);
        return img;
    }
    static temp_dir *dir;
    static atlas_file *atlases[2];  // msdf, mtsdf
    static reference_font *font;
};
temp_dir *Effects::dir = nullptr;
atlas_file *Effects::atlases[2] = { nullptr, nullptr };
reference_font *Effects::font = nullptr;

TEST_F(Effects, OutlineInksWhatFreeTypesStrokerInks)
{
    ASSERT_NE(nullptr, atlases[1]);
    for (double w : { 1.0, 2.5, 4.0 }) {
        SCOPED_TRACE("outline " + std::to_string(w));
        render_effects fx;
        fx.outline = w;
        fx.outline_color = { 1, 1, 1, 1 };
        const image_agreement m =
            compare_images(drawn(*atlases[1], sample, 96, fx), freetype_line(*font, sample, 96, w));
        // Without the outline, the fill alone overlaps far less: the bound
        // tells the widths apart.
        const image_agreement bare =
            compare_images(drawn(*atlases[1], sample, 96, render_effects()),
                           freetype_line(*font, sample, 96, w));
        std::printf("outline %.1f px at 96 px: IoU %.4f (the fill alone %.4f)\n", w, m.iou,
                    bare.iou);
        EXPECT_GE(m.iou, 0.95);
        EXPECT_LT(bare.iou, 0.9);
    }
}

TEST_F(Effects, ShadowIsTheTextMovedByItsOffset)
{
    for (int k = 0; k < 2; k++) {
        ASSERT_NE(nullptr, atlases[k]);
        SCOPED_TRACE(k ? "mtsdf" : "msdf");
        render_effects plain, shadow;
        shadow.text = { 0, 0, 0, 0 };  // the text itself not drawn: the shadow alone
        shadow.shadow = true;
        shadow.shadow_dx = 5;
        shadow.shadow_dy = -3;
        shadow.shadow_color = { 1, 1, 1, 1 };
        // The shadow reads what the outline would: for mtsdf the true distance,
        // so compare it with an outline of width 0 drawn the same way.
        render_effects body = plain;
        if (k) {
            body.text = { 0, 0, 0, 0 };
            body.outline = 1e-9;
            body.outline_color = { 1, 1, 1, 1 };
        }
        const grey_image a = drawn(*atlases[k], sample, 48, body);
        const grey_image b = drawn(*atlases[k], sample, 48, shadow);
        ASSERT_EQ(a.width, b.width);
        int worst = 0;
        size_t inked = 0;
        for (int y = 3; y < a.height; y++)
            for (int x = 0; x + 5 < a.width; x++) {
                worst = std::max(worst, std::abs((int)a.at(x, y) - (int)b.at(x + 5, y - 3)));
                inked += a.at(x, y) > 127;
            }
        EXPECT_LE(worst, 1);
        EXPECT_GT(inked, 1000u);
    }
}
