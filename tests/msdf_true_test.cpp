// The true distance and the correction beyond clash repair
// (msdf_genGlyphTrue), against an exact distance of the outline computed here
// on its own: stb_truetype's vertices, every curve flattened into 48 chords,
// the distance to the nearest chord in double, the sign by the nonzero winding
// number of the polygon.
#define MSDF_IMPLEMENTATION
#include "msdf_c/msdf.h"

#include "msdf_fixtures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A glyph's outline as closed polygons in font units.
struct polygon_outline {
    std::vector<std::vector<std::pair<double, double>>> rings;
};

polygon_outline flatten(const stbtt_fontinfo &font, int glyph)
{
    constexpr int chords = 48;
    polygon_outline out;
    stbtt_vertex *v = nullptr;
    const int n = stbtt_GetGlyphShape(&font, glyph, &v);
    double px = 0, py = 0;
    for (int i = 0; i < n; i++) {
        const double x = v[i].x, y = v[i].y;
        if (v[i].type == STBTT_vmove) {
            out.rings.emplace_back();
            out.rings.back().push_back({ x, y });
        } else if (!out.rings.empty()) {
            auto &ring = out.rings.back();
            for (int k = 1; k <= (v[i].type == STBTT_vline ? 1 : chords); k++) {
                const double t = (double)k / (v[i].type == STBTT_vline ? 1 : chords), s = 1 - t;
                if (v[i].type == STBTT_vline)
                    ring.push_back({ x, y });
                else if (v[i].type == STBTT_vcurve)
                    ring.push_back({ s * s * px + 2 * s * t * v[i].cx + t * t * x,
                                     s * s * py + 2 * s * t * v[i].cy + t * t * y });
                else
                    ring.push_back({ s * s * s * px + 3 * s * s * t * v[i].cx +
                                         3 * s * t * t * v[i].cx1 + t * t * t * x,
                                     s * s * s * py + 3 * s * s * t * v[i].cy +
                                         3 * s * t * t * v[i].cy1 + t * t * t * y });
            }
        }
        px = x;
        py = y;
    }
    stbtt_FreeShape(&font, v);
    return out;
}

// Signed distance in font units, positive inside by the nonzero rule.
double exact_distance(const polygon_outline &o, double x, double y)
{
    double best = 1e300;
    int winding = 0;
    for (const auto &ring : o.rings) {
        const size_t n = ring.size();
        for (size_t i = 0; i < n; i++) {
            const auto &a = ring[i], &b = ring[(i + 1) % n];
            const double dx = b.first - a.first, dy = b.second - a.second;
            const double len2 = dx * dx + dy * dy;
            double t = len2 > 0 ? ((x - a.first) * dx + (y - a.second) * dy) / len2 : 0;
            t = std::max(0.0, std::min(1.0, t));
            const double ex = a.first + t * dx - x, ey = a.second + t * dy - y;
            best = std::min(best, ex * ex + ey * ey);
            if ((a.second <= y) != (b.second <= y)) {
                const double cx = a.first + (y - a.second) / dy * dx;
                if (cx > x)
                    winding += b.second > a.second ? 1 : -1;
            }
        }
    }
    return winding != 0 ? std::sqrt(best) : -std::sqrt(best);
}

uint8_t encode(double v)
{
    const double c = std::isnan(v) ? 0.0 : std::min(1.0, std::max(0.0, v));
    return (uint8_t)(255.0f * (float)c + 0.5f);
}

struct glyph_field {
    msdf_Result r;
    float *true_field = nullptr;
    bool ok = false;
    int translate_x = 0;
    glyph_field(const test_font &f, int glyph, int border, float scale, float range, int correction)
    {
        stbtt_fontinfo info = f.info;
        ok = msdf_genGlyphTrue(&r, &true_field, &info, glyph, (uint32_t)border, scale, range,
                               correction, nullptr) != 0;
        msdf_FieldBox box;
        if (ok && msdf_fieldBox(&box, &f.info, glyph, (uint32_t)border, scale))
            translate_x = box.translateX;
    }
    ~glyph_field()
    {
        if (ok) {
            std::free(r.rgb);
            std::free(true_field);
        }
    }
    // Font units of texel column x (fractional between texels) and stored row r.
    double font_x(double x, float scale) const { return ((double)translate_x + x) / scale; }
    double font_y(double row, float scale) const
    {
        return ((double)r.yOffset + (double)(r.height - 1) - row) / scale;
    }
};

const char *const true_fonts[] = { DEJAVU_SANS, TEXGYRE_CURSOR };

}  // namespace

// The alpha channel as the atlas stores it, texel by texel, against the exact
// distance at the texel's sample point, printable ASCII at 32 and 64 px.
TEST(TrueDistance, AlphaIsTheExactDistanceWithinAByte)
{
    for (const char *path : true_fonts) {
        test_font f(path);
        ASSERT_TRUE(f.ok) << path;
        for (int px : { 32, 64 }) {
            SCOPED_TRACE(std::string(path) + " at " + std::to_string(px) + " px");
            const float scale = stbtt_ScaleForPixelHeight(&f.info, (float)px);
            const float range = 4.0f / (64.0f * scale);
            const double range_font = 4.0 / (double)scale;  // font units of one range
            size_t texels = 0, within_one = 0, median_within_one = 0;
            int worst = 0;
            for (int c = 33; c < 127; c++) {
                const int glyph = f.glyph(c);
                glyph_field g(f, glyph, 4, scale, range, msdf_correction_clash);
                ASSERT_TRUE(g.ok) << (char)c;
                const polygon_outline o = flatten(f.info, glyph);
                for (int row = 0; row < g.r.height; row++)
                    for (int x = 0; x < g.r.width; x++) {
                        const double d =
                            exact_distance(o, g.font_x(x, scale), g.font_y(row, scale));
                        const int want = encode(d / range_font + 0.5);
                        const int got = encode(g.true_field[(size_t)row * g.r.width + x]);
                        const int diff = std::abs(want - got);
                        const float *rgb = &g.r.rgb[((size_t)row * g.r.width + x) * 3];
                        const float med = std::max(std::min(rgb[0], rgb[1]),
                                                   std::min(std::max(rgb[0], rgb[1]), rgb[2]));
                        median_within_one += std::abs(want - (int)encode(med)) <= 1;
                        texels++;
                        within_one += diff <= 1;
                        if (diff > worst) {
                            worst = diff;
                            if (diff > 3)
                                ADD_FAILURE() << "'" << (char)c << "' texel " << x << "," << row
                                              << ": " << got << ", exact " << want;
                        }
                    }
            }
            std::printf("%s %d px: %zu texels, %.3f%% within one byte, worst %d; the channels' "
                        "median %.3f%%\n",
                        path, px, texels, 100.0 * (double)within_one / (double)texels, worst,
                        100.0 * (double)median_within_one / (double)texels);
            EXPECT_GE((double)within_one, 0.995 * (double)texels);
            // The median is no distance away from the edge: it fails the bound.
            EXPECT_LT((double)median_within_one, 0.995 * (double)texels);
            EXPECT_LE(worst, 3);
        }
    }
}

// The three channels: clash repair alone is msdf_genGlyph's field to the bit.
// Points where the interpolated median falls on the wrong side of the exact
// outline (by more than the tolerance, and a bit more for the flattening)
// while the true distance, interpolated alone, falls on the right one: clash
// repair leaves many (measured on a 3 x 3 grid per cell: 22, 163 and 79), the
// full correction, which looks at its own 6 x 6 grid and takes a repair only
// when it puts more than twice as many points right as wrong around it, at
// most half (measured: 4, 26 and 31). Taking every repair that puts more
// points right than wrong leaves fewer here (1, 19 and 9) but draws a little
// worse against FreeType (FreeTypeArtifacts: 12,019 pixels against 12,001,
// and DejaVu Sans's overlap at 48 px below clash repair's): it trades small
// misdrawings on this grid for larger ones between its points. Where a
// stroke is thinner than a texel neither field can say; those points are not
// counted. And it changes few texels, so the corners of the field stay
// sharp.
TEST(TrueDistance, CorrectionRepairsWhatInterpolationWouldMisdraw)
{
    for (const char *path : { DEJAVU_SANS, TEXGYRE_CURSOR, DEJAVU_SERIF }) {
        test_font f(path);
        ASSERT_TRUE(f.ok) << path;
        SCOPED_TRACE(path);
        const float scale = stbtt_ScaleForPixelHeight(&f.info, 32.0f);
        const float range = 4.0f / (64.0f * scale);
        size_t misdrawn[2] = { 0, 0 }, changed = 0, texels = 0;
        for (int c = 33; c < 127; c++) {
            const int glyph = f.glyph(c);
            msdf_Result plain;
            stbtt_fontinfo info = f.info;
            ASSERT_TRUE(msdf_genGlyph(&plain, &info, glyph, 4, scale, range, nullptr));
            glyph_field clash(f, glyph, 4, scale, range, msdf_correction_clash);
            glyph_field full(f, glyph, 4, scale, range, msdf_correction_true);
            ASSERT_TRUE(clash.ok && full.ok);
            const size_t n = (size_t)plain.width * plain.height;
            EXPECT_EQ(0, std::memcmp(plain.rgb, clash.r.rgb, n * 3 * sizeof(float))) << (char)c;
            EXPECT_EQ(0, std::memcmp(clash.true_field, full.true_field, n * sizeof(float)));
            for (size_t i = 0; i < n; i++)
                changed += std::memcmp(&clash.r.rgb[i * 3], &full.r.rgb[i * 3], 12) != 0;
            texels += n;
            std::free(plain.rgb);

            const polygon_outline o = flatten(f.info, glyph);
            const glyph_field *fields[2] = { &clash, &full };
            for (int k = 0; k < 2; k++) {
                const glyph_field &g = *fields[k];
                const int w = g.r.width;
                auto at = [&](int x, int row, int ch) {
                    const float v = g.r.rgb[((size_t)row * w + x) * 3 + ch];
                    return (double)encode(v) / 255.0;
                };
                auto alpha = [&](int x, int row) {
                    return (double)encode(g.true_field[(size_t)row * w + x]) / 255.0;
                };
                for (int row = 0; row + 1 < g.r.height; row++)
                    for (int x = 0; x + 1 < w; x++)
                        for (double fy : { 0.2, 0.5, 0.8 })
                            for (double fx : { 0.2, 0.5, 0.8 }) {
                                double m[3];
                                for (int ch = 0; ch < 3; ch++)
                                    m[ch] = (1 - fy) * ((1 - fx) * at(x, row, ch) +
                                                        fx * at(x + 1, row, ch)) +
                                            fy * ((1 - fx) * at(x, row + 1, ch) +
                                                  fx * at(x + 1, row + 1, ch));
                                const double med = std::max(std::min(m[0], m[1]),
                                                            std::min(std::max(m[0], m[1]), m[2]));
                                const double t = (1 - fy) * ((1 - fx) * alpha(x, row) +
                                                             fx * alpha(x + 1, row)) +
                                                 fy * ((1 - fx) * alpha(x, row + 1) +
                                                       fx * alpha(x + 1, row + 1));
                                const double d = exact_distance(o, g.font_x(x + fx, scale),
                                                                g.font_y(row + fy, scale)) *
                                                 scale;  // pixels
                                if ((med > 0.5) != (d > 0) && (t > 0.5) == (d > 0) &&
                                    std::fabs(d) > 0.1)
                                    misdrawn[k]++;
                            }
            }
        }
        std::printf("%s: misdrawn points %zu with clash repair, %zu corrected; %zu of %zu texels "
                    "changed\n",
                    path, misdrawn[0], misdrawn[1], changed, texels);
        EXPECT_GT(misdrawn[0], 0u);
        EXPECT_LE(misdrawn[1] * 2, misdrawn[0]);
        EXPECT_LT((double)changed, 0.02 * (double)texels);
    }
}

// A square has sharp corners that the channels get right and nothing to
// repair: the corrected field is the clash-repaired one, every bit.
TEST(TrueDistance, SharpCornersThatAreRightStay)
{
    test_font f(DEJAVU_SANS);
    ASSERT_TRUE(f.ok);
    for (int c : { 'E', 'H', 'L', 'T', 'l' }) {
        SCOPED_TRACE((char)c);
        const float scale = stbtt_ScaleForPixelHeight(&f.info, 32.0f);
        const float range = 4.0f / (64.0f * scale);
        glyph_field clash(f, f.glyph(c), 4, scale, range, msdf_correction_clash);
        glyph_field full(f, f.glyph(c), 4, scale, range, msdf_correction_true);
        ASSERT_TRUE(clash.ok && full.ok);
        EXPECT_EQ(0, std::memcmp(clash.r.rgb, full.r.rgb,
                                 sizeof(float) * 3 * (size_t)clash.r.width * clash.r.height));
    }
}

// Every block the call takes goes back, with and without the true field; a
// glyph without outline fails writing nothing.
TEST(TrueDistance, ReleasesItsMemoryAndFailsCleanly)
{
    test_font f(TEXGYRE_CURSOR);
    ASSERT_TRUE(f.ok);
    const float scale = stbtt_ScaleForPixelHeight(&f.info, 32.0f);
    for (int correction : { msdf_correction_clash, msdf_correction_true })
        for (bool want_field : { false, true }) {
            Heap heap;
            msdf_AllocCtx ctx = heap.ctx();
            msdf_Result r;
            float *field = nullptr;
            ASSERT_EQ(1, msdf_genGlyphTrue(&r, want_field ? &field : nullptr, &f.info, f.glyph('g'),
                                           4, scale, 2.0f / 32.0f, correction, &ctx));
            EXPECT_EQ(want_field ? 2u : 1u, heap.live.size());
            ctx.free(r.rgb, ctx.ctx);
            if (field)
                ctx.free(field, ctx.ctx);
            EXPECT_TRUE(heap.live.empty());
        }
    Heap heap;
    msdf_AllocCtx ctx = heap.ctx();
    msdf_Result r;
    std::memset(&r, 0x5A, sizeof r);
    float *field = reinterpret_cast<float *>(&r);
    EXPECT_EQ(0, msdf_genGlyphTrue(&r, &field, &f.info, f.glyph(' '), 4, scale, 2.0f / 32.0f,
                                   msdf_correction_true, &ctx));
    EXPECT_EQ(reinterpret_cast<float *>(&r), field);
    EXPECT_TRUE(heap.live.empty());
}
