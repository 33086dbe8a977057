// The generator against the baseline (bench/msdf_baseline.h), the plain
// evaluation that measures every pixel against every edge: over the glyphs of
// five fonts, TrueType and CFF, at 16, 32, 64 and 128 px, every field must
// come out identical to the bit, with the same size and placement. The fast
// evaluation skips edges by a bound with a rounding margin and visits the
// edges in another order; a bound that is not conservative, or a tie broken
// differently, shows here as a field that differs.
#define MSDF_IMPLEMENTATION
#include "msdf_c/msdf.h"

#include "../bench/msdf_baseline.h"

#include "msdf_fixtures.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The generator's evaluation of contours into rgb, a w x h field whose first
// sample is at pixel (tx, ty), rows stored top first.
void fastFill(float *rgb, int w, int h, const msdf_Contour *contours, int count,
              const int *windings, msdf_MultiDistance *sd, int tx, int ty, float scale, float range,
              const msdf_AllocCtx *ctx)
{
    const msdf_FieldBox box = { 0, 0, 0, 1, w, h, tx, ty };
    const msdf__Work work = { rgb, const_cast<msdf_Contour *>(contours), count,
                              const_cast<int *>(windings), sd };
    msdf__fillField(nullptr, &box, &work, scale, range, ctx);
}

struct Font {
    const char *path;
    std::vector<uint32_t> codes;
    test_font font;
    Font(const char *p, std::vector<uint32_t> c) : path(p), codes(std::move(c)), font(p) {}
};

std::vector<uint32_t> Codes(uint32_t first, uint32_t last, std::vector<uint32_t> codes = {})
{
    for (uint32_t c = first; c <= last; ++c)
        codes.push_back(c);
    return codes;
}

struct Job {
    const Font *font;
    uint32_t code;
    int px;
};

// Both generators on one glyph; an empty string when they agree.
std::string Compare(const Job &job)
{
    const stbtt_fontinfo *info = &job.font->font.info;
    const int glyph = stbtt_FindGlyphIndex(info, (int)job.code);
    const float scale = stbtt_ScaleForPixelHeight(info, (float)job.px);
    // The atlas's range at 32 px; elsewhere 4 pixels in shape units, a usual
    // range, so clash repair sees other thresholds too.
    const float range = job.px == 32 ? 2.0f / 32.0f : 4.0f / (64.0f * scale);
    const uint32_t border = 4;
    char where[160];
    std::snprintf(where, sizeof where, "%s U+%04X %dpx: ", std::strrchr(job.font->path, '/') + 1,
                  (unsigned)job.code, job.px);

    msdf_Result fast;
    msdf_Result base;
    std::memset(&fast, 0, sizeof fast);
    std::memset(&base, 0, sizeof base);
    stbtt_fontinfo *font = const_cast<stbtt_fontinfo *>(info);
    const int ok_fast = msdf_genGlyph(&fast, font, glyph, border, scale, range, nullptr);
    const int ok_base =
        msdf_baseline::msdf_genGlyph(&base, font, glyph, border, scale, range, nullptr);
    std::string fault;
    if (ok_fast != ok_base) {
        fault = std::string(where) + "returns " + std::to_string(ok_fast) + ", baseline " +
                std::to_string(ok_base);
    } else if (ok_fast && (fast.width != base.width || fast.height != base.height ||
                           fast.yOffset != base.yOffset || fast.glyphIdx != base.glyphIdx)) {
        fault = std::string(where) + "box differs";
    } else if (ok_fast) {
        const size_t n = (size_t)fast.width * (size_t)fast.height * 3;
        size_t diffs = 0, first = 0;
        for (size_t i = 0; i < n; ++i) {
            if (std::memcmp(&fast.rgb[i], &base.rgb[i], sizeof(float)) != 0) {
                if (diffs++ == 0)
                    first = i;
            }
        }
        if (diffs) {
            char buf[200];
            std::snprintf(buf, sizeof buf,
                          "%zu of %zu floats differ, first at pixel (%zu, %zu) channel %zu: %.9g, "
                          "baseline %.9g",
                          diffs, n, first / 3 % (size_t)fast.width, first / 3 / (size_t)fast.width,
                          first % 3, (double)fast.rgb[first], (double)base.rgb[first]);
            fault = std::string(where) + buf;
        }
    }
    if (ok_fast)
        std::free(fast.rgb);
    if (ok_base)
        std::free(base.rgb);
    return fault;
}

TEST(Baseline, EveryFieldIdenticalOverFiveFonts)
{
    const std::vector<uint32_t> ascii = Codes(33, 126);
    Font fonts[] = {
        { FONT_DIR_DEJAVU "/DejaVuSansMono.ttf", ascii },
        // Latin-1 and Latin Extended-A: accents make extra contours close to
        // the letter, and caron and ogonek shapes.
        { FONT_DIR_DEJAVU "/DejaVuSans.ttf", Codes(0xC0, 0x17F, ascii) },
        { FONT_DIR_DEJAVU "/DejaVuSerif-Bold.ttf", ascii },
        { FONT_DIR_TEXGYRE "/texgyrecursor-regular.otf", ascii },
        { FONT_DIR_TEXGYRE "/texgyrepagella-regular.otf", ascii },
    };
    std::vector<Job> jobs;
    for (Font &f : fonts) {
        ASSERT_TRUE(f.font.ok) << f.path;
        for (uint32_t code : f.codes) {
            ASSERT_NE(0, f.font.glyph((int)code)) << f.path << " lacks U+" << code;
            // The largest first: they take longest, and the pool ends evenly.
            for (int px : { 128, 64, 32, 16 })
                jobs.push_back({ &f, code, px });
        }
    }
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const Job &a, const Job &b) { return a.px > b.px; });

    std::atomic<size_t> next(0);
    std::mutex lock;
    std::vector<std::string> faults;
    auto work = [&]() {
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            std::string fault = Compare(jobs[i]);
            if (!fault.empty()) {
                std::lock_guard<std::mutex> hold(lock);
                faults.push_back(fault);
            }
        }
    };
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(work);
    for (std::thread &t : pool)
        t.join();

    std::sort(faults.begin(), faults.end());
    std::string report;
    for (size_t i = 0; i < faults.size() && i < 20; ++i)
        report += faults[i] + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << jobs.size() << " fields differ:\n"
                                << report;
}

// A closed ring of n edges of one kind around (cx, cy): radius r, wobbling by
// w over k waves, counter-clockwise (a hole) when reversed is set.
std::vector<msdf_EdgeSegment> Ring(int n, int type, double cx, double cy, double r, double w, int k,
                                   bool reversed)
{
    const double pi = std::acos(-1.0);
    auto at = [&](double t, float out[2]) {
        const double a = 2 * pi * (reversed ? -t : t);
        const double rr = r + w * std::sin(k * a);
        out[0] = (float)(cx + rr * std::cos(a));
        out[1] = (float)(cy + rr * std::sin(a));
    };
    std::vector<msdf_EdgeSegment> edges((size_t)n);
    for (int i = 0; i < n; ++i) {
        msdf_EdgeSegment &e = edges[(size_t)i];
        std::memset(&e, 0, sizeof e);
        e.type = type;
        for (int j = 0; j < type; ++j)
            at((i + (double)j / (type - 1)) / n, e.p[j]);
        at((double)(i + 1) / n, e.p[type - 1]);  // the next edge's start, to the bit
        if (i > 0)
            std::memcpy(e.p[0], edges[(size_t)i - 1].p[edges[(size_t)i - 1].type - 1],
                        sizeof e.p[0]);
    }
    // The controls off the ring (inward and outward in turn) make curves of
    // the quadratics and cubics.
    for (int i = 0; i < n; ++i)
        for (int j = 1; j + 1 < type; ++j)
            for (int a = 0; a < 2; ++a) {
                const double c = a ? cy : cx;
                edges[(size_t)i].p[j][a] =
                    (float)(c + (edges[(size_t)i].p[j][a] - c) * (i % 2 ? 1.02 : 0.98));
            }
    std::memcpy(edges.back().p[type - 1], edges[0].p[0], sizeof edges[0].p[0]);
    return edges;
}

// Contours of hundreds or thousands of short edges crowded together: the
// row order over many edges, and the fall-back to every edge in order where
// too many candidates pass, must give the baseline's field to the bit.
TEST(Baseline, ContoursOfManyEdgesIdentical)
{
    static const struct {
        const char *description;
        int type, outer, inner;  // kind; edges of the outer ring and of its hole
    } cases[] = {
        { "lines", 2, 3000, 700 },
        { "quadratics", 3, 1200, 300 },
        { "cubics", 4, 500, 120 },
    };
    const int w = 34, h = 30;
    const float scale = 1.0f / 64, range = 4;  // a pixel per shape unit
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        std::vector<std::vector<msdf_EdgeSegment>> rings = {
            Ring(c.outer, c.type, 16.5, 14.25, 12, 1.5, 9, false),
            Ring(c.inner, c.type, 15.75, 14.5, 5, 0.75, 5, true),
        };
        std::vector<msdf_Contour> contours;
        for (auto &ring : rings)
            contours.push_back({ ring.data(), ring.size() });
        msdf_AllocCtx ctx = { msdf__alloc, msdf__free, nullptr };
        msdf__colorEdges(contours.data(), (int)contours.size(), &ctx);
        std::vector<int> windings(contours.size());
        msdf__contourWindings(windings.data(), contours.data(), (int)contours.size());

        std::vector<float> fast((size_t)w * h * 3), base((size_t)w * h * 3);
        std::vector<msdf_MultiDistance> sd(contours.size());
        std::vector<msdf_MultiDistance> base_sd(contours.size());
        fastFill(fast.data(), w, h, contours.data(), (int)contours.size(), windings.data(),
                 sd.data(), 0, 0, scale, range, &ctx);
        msdf_baseline::msdf__fillField(base.data(), w, h, contours.data(), (int)contours.size(),
                                       windings.data(), base_sd.data(), 0, 0, 0.0f, 0.0f, scale,
                                       range, 0, 1);
        size_t differ = 0;
        for (size_t i = 0; i < fast.size(); ++i)
            differ += std::memcmp(&fast[i], &base[i], sizeof(float)) != 0;
        EXPECT_EQ(0u, differ) << "of " << fast.size() << " values";
        // Both signs: the field spans the ring, the hole and the outside.
        EXPECT_LT(*std::min_element(fast.begin(), fast.end()), 0.5f);
        EXPECT_GT(*std::max_element(fast.begin(), fast.end()), 0.5f);
    }
}

}  // namespace

namespace {

// The clash test works on side masks that the repair takes once per pixel;
// the baseline compares values at every test. Every pair of pixels whose
// channels take values below, at and above the edge level (and not a
// number), at thresholds that the steps between them meet or miss, must get
// the baseline's answer.
TEST(Baseline, PixelClashAgreesOverEverySideCombination)
{
    const float values[] = { -0.5f, 0.2f, 0.45f, 0.5f, 0.55f, 0.8f, 1.5f, std::nanf("") };
    const int n = (int)(sizeof values / sizeof values[0]);
    size_t clashes = 0, faults = 0;
    std::string report;
    for (double threshold : { 0.05, 0.3, 0.6 }) {
        for (int i = 0; i < n * n * n; ++i) {
            const float a[3] = { values[i % n], values[i / n % n], values[i / n / n] };
            for (int k = 0; k < n * n * n; ++k) {
                const float b[3] = { values[k % n], values[k / n % n], values[k / n / n] };
                const int got = msdf_pixelClash(a, b, threshold);
                const int want = msdf_baseline::msdf_pixelClash(a, b, threshold);
                clashes += want != 0;
                if (got != want && faults++ < 10) {
                    char line[160];
                    std::snprintf(line, sizeof line,
                                  "(%g %g %g) against (%g %g %g) at %g: %d, baseline %d\n",
                                  (double)a[0], (double)a[1], (double)a[2], (double)b[0],
                                  (double)b[1], (double)b[2], threshold, got, want);
                    report += line;
                }
            }
        }
    }
    EXPECT_EQ(0u, faults) << report;
    // The grid holds clashing pairs, so agreement is not only on "no".
    EXPECT_LT(0u, clashes);
}

}  // namespace

namespace {

// A field of one contour, from the generator's evaluation and from the
// baseline's, which combines contours by the general rules whatever their
// number. Outer contours, holes and contours of no winding (none in the
// fonts, but a contour whose lobes cancel has one), lines and curves, a
// point that is not a number and a contour so far away that no distance
// comes below 1e24; samples inside, outside and around each.
TEST(Baseline, OneContourFieldsAgree)
{
    const float nanf = std::nanf("");
    const struct {
        const char *description;
        std::vector<msdf_EdgeSegment> edges;
        int winding;
    } cases[] = {
        { "clockwise triangle", polygon({ { 1, 1 }, { 1, 7 }, { 5, 1 } }), 1 },
        { "counter-clockwise triangle", polygon({ { 1, 1 }, { 5, 1 }, { 1, 7 } }), -1 },
        { "bow tie: its two lobes cancel", polygon({ { 1, 1 }, { 6, 6 }, { 6, 1 }, { 1, 6 } }), 0 },
        { "collinear edges span no area", polygon({ { 1, 1 }, { 3, 3 }, { 6, 6 } }), 0 },
        { "clockwise lens of two arcs", { quad(1, 4, 3, 8, 5, 4), quad(5, 4, 3, 0, 1, 4) }, 1 },
        { "counter-clockwise cubic drop",
          { cubic(3, 1, 8, 2, 6, 8, 3, 7), cubic(3, 7, 0, 8, -2, 2, 3, 1) },
          -1 },
        { "a point that is not a number", polygon({ { 1, 1 }, { 1, nanf }, { 5, 5 }, { 5, 1 } }),
          0 },
        // Narrow, so that its shoelace sum stays a float.
        { "a triangle beyond 1e24", polygon({ { 1, 2e24f }, { 1, 3e24f }, { 5, 2e24f } }), 1 },
    };
    const int w = 20, h = 22, tx = -4, ty = -5;
    const float scale = 1.0f / 32, range = 0.5f;  // sample (x - 4, y - 5) / 2
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        TestShape shape(c.edges);
        shape.color();
        const std::vector<int> windings = shape.windings();
        ASSERT_EQ(std::vector<int>{ c.winding }, windings);

        std::vector<float> fast((size_t)w * h * 3), base((size_t)w * h * 3);
        msdf_MultiDistance fast_sd;
        msdf_MultiDistance base_sd;
        Heap heap;
        const msdf_AllocCtx ctx = heap.ctx();
        fastFill(fast.data(), w, h, shape.contours.data(), 1, windings.data(), &fast_sd, tx, ty,
                 scale, range, &ctx);
        msdf_baseline::msdf__fillField(base.data(), w, h, shape.contours.data(), 1, windings.data(),
                                       &base_sd, tx, ty, 0.0f, 0.0f, scale, range, 0, 1);
        size_t diffs = 0;
        for (size_t i = 0; i < fast.size(); ++i)
            diffs += std::memcmp(&fast[i], &base[i], sizeof(float)) != 0;
        EXPECT_EQ(0u, diffs) << "of " << fast.size() << " floats";
    }
}

}  // namespace

namespace {

// Whole repairs against the baseline's, which lists every clash of the field
// before it repairs any: fields crowded with clashes of every kind, at their
// edges and corners too, from one pixel to a few rows, in both row orders of
// the thresholds.
TEST(Baseline, ClashRepairAgreesOnCrowdedFields)
{
    const float values[] = { 0.1f, 0.3f, 0.45f, 0.5f, 0.55f, 0.7f, 0.9f };
    const struct {
        int w, h;
    } sizes[] = { { 1, 1 }, { 1, 5 }, { 5, 1 }, { 2, 2 }, { 7, 6 }, { 16, 9 } };
    uint32_t random = 12345;  // a fixed linear congruential sequence
    size_t repaired = 0;
    for (const auto &size : sizes) {
        for (int trial = 0; trial < 40; ++trial) {
            const double tx = trial & 1 ? 0.1 : 0.3, ty = trial & 1 ? 0.3 : 0.1;
            std::vector<float> fast((size_t)size.w * size.h * 3);
            for (float &v : fast) {
                random = random * 1664525u + 1013904223u;
                v = values[(random >> 16) % (sizeof values / sizeof values[0])];
            }
            std::vector<float> base = fast;
            const std::vector<float> before = fast;
            Heap heap;
            const msdf_AllocCtx ctx = heap.ctx();
            msdf__correctClashes(fast.data(), size.w, size.h, tx, ty, &ctx);
            const msdf_AllocCtx base_ctx = { msdf__alloc, msdf__free, nullptr };
            msdf_baseline::msdf__correctClashes(base.data(), size.w, size.h, tx, ty, &base_ctx);
            ASSERT_EQ(0, std::memcmp(fast.data(), base.data(), sizeof(float) * fast.size()))
                << size.w << " x " << size.h << ", trial " << trial;
            repaired += before != fast;
        }
    }
    // Of the 240 fields, a third or more have something to repair, so the
    // agreement is not only on fields left alone.
    EXPECT_GE(repaired, 80u);
}

}  // namespace
