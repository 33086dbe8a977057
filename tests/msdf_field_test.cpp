// Contour windings, the per-pixel field, clash correction, and whole glyphs
// checked against an outline test of our own.
#define MSDF_IMPLEMENTATION
#include "msdf_c/msdf.h"

#include "msdf_fixtures.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

typedef std::vector<std::pair<float, float>> Points;

typedef TestShape Shape;

struct Field {
    int w, h;
    std::vector<float> rgb;
    std::vector<msdf_MultiDistance> contour_sd;
    const float *at(int x, int row) const { return &rgb[((size_t)row * w + x) * 3]; }
};

Field fill(const Shape &shape, int w, int h, int tx, int ty, float scale, float range, int iy0 = 0,
           int iy1 = 1) {
    Field f;
    f.w = w;
    f.h = h;
    f.rgb.assign((size_t)w * h * 3, 0.0f);
    f.contour_sd.resize(shape.contours.size());
    const std::vector<int> windings = shape.windings();
    Heap heap;
    const msdf_AllocCtx ctx = heap.ctx();
    const msdf_FieldBox box = { 0, iy0, 0, iy1, w, h, tx, ty };
    const msdf__Work work = { f.rgb.data(), const_cast<msdf_Contour *>(shape.contours.data()),
                              (int)shape.contours.size(), const_cast<int *>(windings.data()),
                              f.contour_sd.data() };
    msdf__fillField(nullptr, &box, &work, scale, range, &ctx);
    EXPECT_TRUE(heap.live.empty()) << "the evaluation kept a block";
    return f;
}

// The sample point of column x and sample line y, as the field maps pixels.
std::pair<float, float> samplePoint(int tx, int ty, int x, int y, float scale) {
    return { ((float)(tx + x) + 0.0f) / (scale * 64.0f), ((float)(ty + y) + 0.0f) / (scale * 64.0f) };
}

double median3(double a, double b, double c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Reference geometry in double: closed polylines, nonzero rule.
struct Segment {
    double ax, ay, bx, by;
};

double segmentDistance(const Segment &s, double qx, double qy) {
    const double dx = s.bx - s.ax, dy = s.by - s.ay;
    double u = ((qx - s.ax) * dx + (qy - s.ay) * dy) / (dx * dx + dy * dy);
    u = u < 0 ? 0 : (u > 1 ? 1 : u);
    return std::hypot(qx - (s.ax + u * dx), qy - (s.ay + u * dy));
}

// Winding number by upward and downward crossings of the ray to +x.
bool insideNonZero(const std::vector<Segment> &segs, double qx, double qy) {
    int winding = 0;
    for (const Segment &s : segs) {
        const double side = (s.bx - s.ax) * (qy - s.ay) - (qx - s.ax) * (s.by - s.ay);
        if (s.ay <= qy && s.by > qy && side > 0)
            ++winding;
        else if (s.by <= qy && s.ay > qy && side < 0)
            --winding;
    }
    return winding != 0;
}

double outlineDistance(const std::vector<Segment> &segs, double qx, double qy) {
    double best = std::numeric_limits<double>::infinity();
    for (const Segment &s : segs)
        best = std::min(best, segmentDistance(s, qx, qy));
    return best;
}

std::vector<Segment> segmentsOf(const std::vector<Points> &polys) {
    std::vector<Segment> segs;
    for (const Points &p : polys)
        for (size_t i = 0; i < p.size(); ++i) {
            const auto &a = p[i], &b = p[(i + 1) % p.size()];
            segs.push_back({ a.first, a.second, b.first, b.second });
        }
    return segs;
}

// Clockwise in y-up (outer), counter-clockwise (hole).
const Points kTriangle = { { 1, 1 }, { 1, 7 }, { 5, 1 } };
const Points kOuter = { { 1, 1 }, { 1, 10 }, { 11, 10 }, { 11, 1 } };
const Points kHole = { { 4, 3 }, { 8, 3 }, { 8, 6 }, { 4, 6 } };

}  // namespace

//-----------------------------------------------------------------------------
// Windings
//-----------------------------------------------------------------------------

TEST(ContourWindings, SignOfTheSampledPolygon) {
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    // A lens of two arcs over and under the chord (0,0)-(2,0); its start
    // points alone span no area, the points at 0.5, (1, 1) and (1, -1), do.
    const msdf_EdgeSegment over = quad(0, 0, 1, 2, 2, 0), under = quad(2, 0, 1, -2, 0, 0);
    const msdf_EdgeSegment overBack = quad(2, 0, 1, 2, 0, 0), underBack = quad(0, 0, 1, -2, 2, 0);
    const struct {
        const char *description;
        std::vector<msdf_EdgeSegment> edges;
        int winding;
    } cases[] = {
        { "clockwise square", polygon({ { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 0 } }), 1 },
        { "counter-clockwise square", polygon({ { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } }), -1 },
        { "clockwise lens of two edges", { over, under }, 1 },
        { "counter-clockwise lens of two edges", { underBack, overBack }, -1 },
        // Crescents: both arcs above the chord, middles (1, 2) and (1, 1).
        // Each middle point is needed for the right sign.
        { "crescent, deep arc first (clockwise)", { quad(0, 0, 1, 4, 2, 0), quad(2, 0, 1, 2, 0, 0) },
          1 },
        { "crescent, shallow arc first (counter-clockwise)",
          { quad(0, 0, 1, 2, 2, 0), quad(2, 0, 1, 4, 0, 0) }, -1 },
        { "no edges", {}, 0 },
        { "three collinear edges span no area", polygon({ { 0, 0 }, { 1, 1 }, { 3, 3 } }), 0 },
        { "a NaN point", polygon({ { 0, 0 }, { 0, nanf }, { 1, 1 }, { 1, 0 } }), 0 },
        // Only start points count: the third edge of the clockwise triangle
        // (0,0), (0,4), (3,0) swings out over it in a large counter-clockwise
        // lobe (through (20.75, 20)), yet the triangle's sign stands.
        { "curves count by their start points",
          { line(0, 0, 0, 4), line(0, 4, 3, 0), quad(3, 0, 40, 40, 0, 0) }, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        Shape shape;
        shape.add(c.edges);
        EXPECT_EQ(std::vector<int>{ c.winding }, shape.windings());
    }
}

TEST(ContourWindings, OneEdgeLoopWindsByItsThirds) {
    // The loop (0,0) -> (2,3), (-2,3) -> (0,0) runs counter-clockwise. After
    // colouring it is three thirds starting at (0,0), (4/9, 2), (-4/9, 2):
    // the shoelace sum is 8/9 + 8/9 - 32/9 < 0.
    Shape shape;
    shape.add({ cubic(0, 0, 2, 3, -2, 3, 0, 0) });
    shape.add(polygon({ { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 0 } }));
    shape.color();
    ASSERT_EQ(3u, shape.contours[0].edge_count);
    EXPECT_EQ((std::vector<int>{ -1, 1 }), shape.windings());
}

//-----------------------------------------------------------------------------
// Field evaluation
//-----------------------------------------------------------------------------

// A triangle with no symmetry: a flipped row order or a swapped coordinate
// puts inside values outside. Sample point (x - 1, y - 3) / 2 shape units;
// range 0.5, so a value is 2 * distance + 0.5.
//
//   (1,7)
//     |\        clockwise: up the left side, down the slant,
//     | \       back along the bottom
//     |__\ (5,1)
//   (1,1)
TEST(FieldEvaluation, TriangleInsideAboveHalfTopRowFirst) {
    const int w = 14, h = 18, tx = -1, ty = -3;
    const float scale = 1.0f / 32, range = 0.5f, invRange = 2;
    Shape shape;
    shape.add(polygon(kTriangle));
    shape.color();
    ASSERT_EQ(std::vector<int>{ 1 }, shape.windings());
    const Field f = fill(shape, w, h, tx, ty, scale, range);
    const std::vector<Segment> segs = segmentsOf({ kTriangle });
    const msdf_Contour &tri = shape.contours[0];
    int inside = 0, outside = 0, channels = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto p = samplePoint(tx, ty, x, y, scale);
            const double dist = outlineDistance(segs, p.first, p.second);
            const bool in = insideNonZero(segs, p.first, p.second);
            const int row = h - 1 - y;  // lowest sample line stored last
            const float *v = f.at(x, row);
            const double med = median3(v[0], v[1], v[2]);
            SCOPED_TRACE("sample (" + std::to_string(p.first) + ", " + std::to_string(p.second) +
                         ") stored at column " + std::to_string(x) + " row " +
                         std::to_string(row));
            if (dist < 0.01)
                continue;
            if (in) {
                ++inside;
                // Inside a convex polygon every edge carries two channels and
                // the median is the true distance.
                EXPECT_NEAR(0.5 + invRange * dist, med, 1e-4);
            } else {
                ++outside;
                EXPECT_LT(med, 0.5);
            }
            // Each channel is the signed distance to the line of the nearest
            // edge carrying it (a line edge's pseudo-distance), where that edge
            // is clearly the nearest.
            for (int ch = 0; ch < 3; ++ch) {
                double best = 1e300, second = 1e300, lineDist = 0;
                for (size_t j = 0; j < tri.edge_count; ++j) {
                    if (!(tri.edges[j].color & (1 << ch)))
                        continue;
                    const msdf_EdgeSegment &e = tri.edges[j];
                    const Segment s = { e.p[0][0], e.p[0][1], e.p[1][0], e.p[1][1] };
                    const double d = segmentDistance(s, p.first, p.second);
                    if (d < best) {
                        second = best;
                        best = d;
                        const double dx = s.bx - s.ax, dy = s.by - s.ay;
                        lineDist = ((p.first - s.ax) * dy - (p.second - s.ay) * dx) /
                                   std::hypot(dx, dy);
                    } else if (d < second) {
                        second = d;
                    }
                }
                if (second - best < 1e-3)
                    continue;
                ++channels;
                EXPECT_NEAR(0.5 + invRange * lineDist, v[ch], 1e-4) << "channel " << ch;
            }
        }
    }
    // The fixture really exercises both sides and most channel values.
    EXPECT_GT(inside, 20);
    EXPECT_GT(outside, 100);
    EXPECT_GT(channels, 3 * (inside + outside) / 2);
}

TEST(FieldEvaluation, DescendingBoxStoresRowsBottomUp) {
    const int w = 14, h = 18;
    Shape shape;
    shape.add(polygon(kTriangle));
    shape.color();
    const Field up = fill(shape, w, h, -1, -1, 1.0f / 32, 0.5f, -3, 40);
    const Field down = fill(shape, w, h, -1, -1, 1.0f / 32, 0.5f, 40, -3);
    for (int row = 0; row < h; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(0, std::memcmp(up.at(0, row), down.at(0, h - 1 - row), sizeof(float) * 3 * w));
    }
}

// Outer square (1,1)-(11,10) clockwise with a counter-clockwise hole
// (4,3)-(8,6); sample point (x, y) / 2, range 1.
TEST(FieldEvaluation, SquareWithHole) {
    const int w = 25, h = 23;
    const float scale = 1.0f / 32;
    Shape shape;
    shape.add(polygon(kOuter));
    shape.add({});  // a lone move between them must not change a single bit
    shape.add(polygon(kHole));
    shape.color();
    EXPECT_EQ((std::vector<int>{ 1, 0, -1 }), shape.windings());
    const Field f = fill(shape, w, h, 0, 0, scale, 1.0f);
    const std::vector<Segment> segs = segmentsOf({ kOuter, kHole });
    int ring = 0, hole = 0, outside = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto p = samplePoint(0, 0, x, y, scale);
            const double dist = outlineDistance(segs, p.first, p.second);
            if (dist < 0.25)
                continue;
            const bool in = insideNonZero(segs, p.first, p.second);
            const float *v = f.at(x, h - 1 - y);
            const double med = median3(v[0], v[1], v[2]);
            const bool inHole = p.first > 4 && p.first < 8 && p.second > 3 && p.second < 6;
            (in ? ring : (inHole ? hole : outside))++;
            EXPECT_EQ(in, med > 0.5) << "sample (" << p.first << ", " << p.second << ") values "
                                     << v[0] << " " << v[1] << " " << v[2];
        }
    }
    EXPECT_GT(ring, 100);
    EXPECT_GE(hole, 10);
    EXPECT_GT(outside, 50);
    // The hole's centre (6, 4.5) is 1.5 from the hole and 3.5 from the outer
    // square: the hole decides, and inside the convex hole its median is exact.
    const float *centre = f.at(12, h - 1 - 9);
    EXPECT_NEAR(0.5 - 1.5, median3(centre[0], centre[1], centre[2]), 1e-5);
    // In the ring at (2, 5.5), 1 from the outer square's left side and 2 from
    // the hole: the outer contour decides by its median 1. Its own red edges
    // are 4.5 away, but the nearest red edge of all is the hole's left side
    // at 2, and since the nearest edges of all have the same median, their
    // channels are the ones stored.
    const float *left = f.at(4, h - 1 - 11);
    EXPECT_NEAR(0.5 + 2, left[0], 1e-5);
    EXPECT_NEAR(0.5 + 1, left[1], 1e-5);
    EXPECT_NEAR(0.5 + 1, left[2], 1e-5);

    Shape without;
    without.add(polygon(kOuter));
    without.add(polygon(kHole));
    without.color();
    const Field g = fill(without, w, h, 0, 0, scale, 1.0f);
    EXPECT_EQ(0, std::memcmp(f.rgb.data(), g.rgb.data(), sizeof(float) * f.rgb.size()));
    // The empty contour's scratch entry holds the far value in all four fields.
    EXPECT_EQ(-1e24, f.contour_sd[1].r);
    EXPECT_EQ(-1e24, f.contour_sd[1].g);
    EXPECT_EQ(-1e24, f.contour_sd[1].b);
    EXPECT_EQ(-1e24, f.contour_sd[1].med);
}

TEST(FieldEvaluation, AllEmptyContoursStoreTheFarValue) {
    const float range = 0.25f;
    // -1e24 rounded to float, scaled by 1 / range in float, plus 0.5.
    const float far = (float)-1e24 * (1.0f / range) + 0.5f;
    Shape shape;
    shape.add({});
    shape.add({});
    shape.color();
    EXPECT_EQ((std::vector<int>{ 0, 0 }), shape.windings());
    const Field f = fill(shape, 3, 2, -2, 5, 1.0f / 64, range);
    for (size_t i = 0; i < f.rgb.size(); ++i)
        EXPECT_EQ(far, f.rgb[i]) << "float " << i;
}

//-----------------------------------------------------------------------------
// Clash correction
//-----------------------------------------------------------------------------

TEST(ClashCorrection, PixelClashTable) {
    static const struct {
        const char *description;
        float a[3], b[3];
        double threshold;
        int clash;
    } cases[] = {
        // Red and green flip, blue stays above: a's blue (0.2 from the edge
        // level) is farther than b's (0.15), so a is the one to repair.
        { "red and green flip: the farther unflipped channel is flagged", { 0.9f, 0.2f, 0.7f },
          { 0.3f, 0.8f, 0.65f }, 0.25, 1 },
        { "the nearer one is not", { 0.3f, 0.8f, 0.65f }, { 0.9f, 0.2f, 0.7f }, 0.25, 0 },
        { "green and blue flip, red unflipped", { 0.7f, 0.9f, 0.2f }, { 0.6f, 0.1f, 0.8f }, 0.25,
          1 },
        { "green and blue flip, the nearer one", { 0.6f, 0.1f, 0.8f }, { 0.7f, 0.9f, 0.2f }, 0.25,
          0 },
        // Red and blue flip: green decides (0.1 against 0.2), not blue.
        { "red and blue flip, green is the unflipped channel", { 0.9f, 0.6f, 0.1f },
          { 0.2f, 0.7f, 0.8f }, 0.25, 0 },
        { "red and blue flip, the other way round", { 0.2f, 0.7f, 0.8f }, { 0.9f, 0.6f, 0.1f },
          0.25, 1 },
        { "equally far unflipped channels: flagged either way", { 0.6f, 0.2f, 0.7f },
          { 0.1f, 0.95f, 0.7f }, 0.25, 1 },
        { "equally far, other way", { 0.1f, 0.95f, 0.7f }, { 0.6f, 0.2f, 0.7f }, 0.25, 1 },
        // Differences of exactly 0.5 in float.
        { "a step of exactly the threshold clashes", { 0.75f, 0.25f, 0.875f },
          { 0.25f, 0.75f, 0.625f }, 0.5, 1 },
        { "a step just under the threshold does not", { 0.75f, 0.25f, 0.875f },
          { 0.25f, 0.75f, 0.625f }, std::nextafter(0.5, 1.0), 0 },
        { "one flipping channel above the threshold is not enough", { 0.9f, 0.45f, 0.7f },
          { 0.1f, 0.55f, 0.7f }, 0.25, 0 },
        { "different majorities never clash", { 0.9f, 0.8f, 0.2f }, { 0.1f, 0.2f, 0.8f }, 0.25,
          0 },
        { "all three above never clashes", { 0.9f, 0.8f, 0.7f }, { 0.9f, 0.2f, 0.7f }, 0.25, 0 },
        // If 0.5 counted as below, green would flip with red and a would clash.
        { "a channel of exactly 0.5 in a does not flip", { 0.9f, 0.5f, 0.7f },
          { 0.2f, 0.8f, 0.6f }, 0.25, 0 },
        // If 0.5 counted as above, green would flip with red and a would clash.
        { "a channel of exactly 0.5 in b does not flip", { 0.8f, 0.1f, 0.2f },
          { 0.2f, 0.5f, 0.3f }, 0.25, 0 },
        { "an unflipped channel of 0.5 in both", { 0.9f, 0.5f, 0.2f }, { 0.1f, 0.5f, 0.8f }, 0.25,
          1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.clash, msdf_pixelClash(c.a, c.b, c.threshold));
    }
}

namespace {

// Values that never clash with anything: all channels above the edge level.
const float kCalm[3] = { 0.9f, 0.8f, 0.7f };
// P clashes with Q and is the one to repair (median 0.7); Q is not.
const float kP[3] = { 0.9f, 0.2f, 0.7f };
const float kQ[3] = { 0.3f, 0.8f, 0.65f };
// P2 and Q2 clash with equally far unflipped channels: both are repaired,
// P2 to 0.6 and Q2 to 0.7.
const float kP2[3] = { 0.6f, 0.2f, 0.7f };
const float kQ2[3] = { 0.1f, 0.95f, 0.7f };

}  // namespace

TEST(ClashCorrection, ScanAndRepair) {
    const double never = 100;  // no step is this large
    const struct {
        const char *description;
        int w, h;
        double tx, ty;
        std::vector<const float *> pixels;  // stored row by row
        std::vector<float> medians;         // 0: unchanged, else all three channels
    } cases[] = {
        { "1 x 1 has no neighbours", 1, 1, 0, 0, { kP }, { 0 } },
        { "a horizontal pair", 3, 2, 0.25, never, { kCalm, kP, kQ, kCalm, kCalm, kCalm },
          { 0, 0.7f, 0, 0, 0, 0 } },
        { "a horizontal pair is judged by tx", 3, 2, never, 0.25,
          { kCalm, kP, kQ, kCalm, kCalm, kCalm }, { 0, 0, 0, 0, 0, 0 } },
        // The row below (1, 0) is three pixels on, not one or two.
        { "a vertical pair", 3, 2, never, 0.25, { kCalm, kP, kCalm, kCalm, kQ, kCalm },
          { 0, 0.7f, 0, 0, 0, 0 } },
        { "a vertical pair is judged by ty", 3, 2, 0.25, never,
          { kCalm, kP, kCalm, kCalm, kQ, kCalm }, { 0, 0, 0, 0, 0, 0 } },
        { "the lower pixel of a vertical pair can be the one", 2, 2, never, 0.25,
          { kCalm, kQ, kCalm, kP }, { 0, 0, 0, 0.7f } },
        { "one wide: only vertical neighbours", 1, 2, 0.25, never, { kP, kQ }, { 0, 0 } },
        { "one wide, vertical clash", 1, 2, never, 0.25, { kP, kQ }, { 0.7f, 0 } },
        { "one high: only horizontal neighbours", 2, 1, never, 0.25, { kQ, kP }, { 0, 0 } },
        { "one high, horizontal clash", 2, 1, 0.25, never, { kQ, kP }, { 0, 0.7f } },
        // Q2 is tested against P2 as it was stored, not as repaired (0.6 in all
        // channels would no longer clash with anything).
        { "a flagged pixel stays a neighbour with its old values", 2, 1, 0.25, never, { kP2, kQ2 },
          { 0.6f, 0.7f } },
        { "likewise in the next row", 1, 2, never, 0.25, { kP2, kQ2 }, { 0.6f, 0.7f } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        ASSERT_EQ((size_t)(c.w * c.h), c.pixels.size());
        std::vector<float> bitmap;
        for (const float *p : c.pixels)
            bitmap.insert(bitmap.end(), p, p + 3);
        Heap heap;
        const msdf_AllocCtx ctx = heap.ctx();
        msdf__correctClashes(bitmap.data(), c.w, c.h, c.tx, c.ty, &ctx);
        for (size_t i = 0; i < c.pixels.size(); ++i) {
            SCOPED_TRACE("pixel " + std::to_string(i));
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(c.medians[i] != 0 ? c.medians[i] : c.pixels[i][ch], bitmap[i * 3 + ch]);
        }
        EXPECT_TRUE(heap.live.empty()) << "the clash list was not released";
        EXPECT_EQ(0, heap.foreign_frees);
    }
}

TEST(ClashCorrection, NullFreeKeepsTheList) {
    std::vector<float> bitmap;
    for (const float *p : { kQ, kP })
        bitmap.insert(bitmap.end(), p, p + 3);
    Heap heap;
    const msdf_AllocCtx ctx = heap.ctx(false);
    msdf__correctClashes(bitmap.data(), 2, 1, 0.25, 100, &ctx);
    EXPECT_EQ(1u, heap.live.size());
    EXPECT_EQ(0.7f, bitmap[3]);
}

//-----------------------------------------------------------------------------
// Whole glyphs
//-----------------------------------------------------------------------------

namespace {

// The outline as closed polylines in font units, curves cut into 64 chords
// each (at glyph sizes the chords stay well under a font unit from the curve).
std::vector<Segment> flattenGlyph(const stbtt_fontinfo *font, int glyph) {
    stbtt_vertex *v = nullptr;
    const int n = stbtt_GetGlyphShape(font, glyph, &v);
    std::vector<Segment> segs;
    double px = 0, py = 0, sx = 0, sy = 0;
    const int pieces = 64;
    auto close = [&]() {
        if (px != sx || py != sy)
            segs.push_back({ px, py, sx, sy });
    };
    for (int i = 0; i < n; ++i) {
        const double x = v[i].x, y = v[i].y;
        switch (v[i].type) {
        case STBTT_vmove:
            if (i > 0)
                close();
            sx = px = x;
            sy = py = y;
            continue;
        case STBTT_vline:
            segs.push_back({ px, py, x, y });
            break;
        case STBTT_vcurve:
        case STBTT_vcubic: {
            double lx = px, ly = py;
            for (int k = 1; k <= pieces; ++k) {
                const double t = (double)k / pieces, s = 1 - t;
                double cx, cy;
                if (v[i].type == STBTT_vcurve) {
                    cx = s * s * px + 2 * s * t * v[i].cx + t * t * x;
                    cy = s * s * py + 2 * s * t * v[i].cy + t * t * y;
                } else {
                    cx = s * s * s * px + 3 * s * s * t * v[i].cx + 3 * s * t * t * v[i].cx1 +
                         t * t * t * x;
                    cy = s * s * s * py + 3 * s * s * t * v[i].cy + 3 * s * t * t * v[i].cy1 +
                         t * t * t * y;
                }
                segs.push_back({ lx, ly, cx, cy });
                lx = cx;
                ly = cy;
            }
            break;
        }
        default:
            continue;
        }
        px = x;
        py = y;
    }
    if (n > 0)
        close();
    stbtt_FreeShape(font, v);
    return segs;
}

const char kGlyphs[] = "ciaomeMKg&@8";

struct FontCase {
    const char *name;
    test_font &(*font)();
};
const FontCase kFonts[] = {
    { "DejaVu Sans Mono", dejavu_mono },
    { "TeX Gyre Cursor", tex_gyre_cursor },
};

}  // namespace

// Every sample more than one output pixel inside the outline has a median
// above 0.5, every one more than one pixel outside a median below, judged by
// a nonzero winding test of the font's own outline. Returns the number of
// samples judged inside.
int checkSides(const test_font &font, const std::string &where, int glyph, float scale) {
    const double pixel = 1 / (double)scale;  // font units
    msdf_Result r = {};
    EXPECT_EQ(1, msdf_genGlyph(&r, const_cast<stbtt_fontinfo *>(&font.info), glyph, 4, scale,
                               2.0f / 32.0f, NULL));
    if (!r.rgb)
        return 0;
    msdf_FieldBox box;
    EXPECT_EQ(1, msdf_fieldBox(&box, &font.info, glyph, 4, scale));
    const int translateX = box.translateX;
    const int translateY = r.yOffset;
    EXPECT_EQ(box.translateY, translateY);
    EXPECT_EQ(box.width, r.width);
    EXPECT_EQ(box.height, r.height);
    const std::vector<Segment> outline = flattenGlyph(&font.info, glyph);
    int inside = 0, outside = 0, wrong = 0;
    std::ostringstream report;
    for (int y = 0; y < r.height; ++y) {    // sample lines from the bottom
        const int row = r.height - 1 - y;  // stored top row first
        for (int x = 0; x < r.width; ++x) {
            const double qx = (translateX + x) / (double)scale;
            const double qy = (translateY + y) / (double)scale;
            const double dist = outlineDistance(outline, qx, qy);
            if (dist <= pixel)
                continue;
            const bool in = insideNonZero(outline, qx, qy);
            const float *v = &r.rgb[((size_t)row * r.width + x) * 3];
            const double med = median3(v[0], v[1], v[2]);
            (in ? inside : outside)++;
            if (in ? med > 0.5 : med < 0.5)
                continue;
            if (++wrong <= 10)
                report << "\n  pixel (" << x << ", row " << row << "), sample line " << y
                       << ", font units (" << qx << ", " << qy << "), "
                       << (in ? "inside" : "outside") << " by " << dist / pixel << " px: r "
                       << v[0] << " g " << v[1] << " b " << v[2] << " median " << med;
        }
    }
    EXPECT_EQ(0, wrong) << where << ", " << r.width << " x " << r.height << ": " << wrong
                        << " samples on the wrong side:" << report.str();
    EXPECT_GT(outside, 100) << where;
    std::free(r.rgb);
    return inside;
}

TEST(GlyphField, MedianSideMatchesTheOutline) {
    for (const FontCase &fc : kFonts) {
        test_font &font = fc.font();
        ASSERT_TRUE(font.ok) << fc.name;
        for (const char *ch = kGlyphs; *ch; ++ch) {
            const std::string where = std::string(fc.name) + " '" + *ch + "'";
            SCOPED_TRACE(where);
            const int glyph = stbtt_FindGlyphIndex(&font.info, *ch);
            ASSERT_NE(0, glyph);
            // The atlas's size. Its strokes (TeX Gyre Cursor's especially) are
            // barely two pixels wide, so hardly a sample is a pixel inside.
            checkSides(font, where + " at 32 px", glyph, stbtt_ScaleForPixelHeight(&font.info, 32));
            // Three times larger, many samples are.
            const int inside = checkSides(font, where + " at 96 px", glyph,
                                          stbtt_ScaleForPixelHeight(&font.info, 96));
            EXPECT_GT(inside, 10);
        }
    }
}

TEST(GlyphField, SameGlyphSameBits) {
    for (const FontCase &fc : kFonts) {
        test_font &font = fc.font();
        ASSERT_TRUE(font.ok) << fc.name;
        const float scale = stbtt_ScaleForPixelHeight(&font.info, 32);
        for (const char *ch = "aMK"; *ch; ++ch) {
            SCOPED_TRACE(std::string(fc.name) + " '" + *ch + "'");
            const int glyph = stbtt_FindGlyphIndex(&font.info, *ch);
            msdf_Result a = {}, b = {};
            ASSERT_EQ(1, msdf_genGlyph(&a, &font.info, glyph, 4, scale, 2.0f / 32.0f, NULL));
            ASSERT_EQ(1, msdf_genGlyph(&b, &font.info, glyph, 4, scale, 2.0f / 32.0f, NULL));
            EXPECT_EQ(a.width, b.width);
            EXPECT_EQ(a.height, b.height);
            EXPECT_EQ(a.yOffset, b.yOffset);
            if (a.width == b.width && a.height == b.height) {
                EXPECT_EQ(0, std::memcmp(a.rgb, b.rgb, sizeof(float) * 3 * a.width * a.height));
            }
            std::free(a.rgb);
            std::free(b.rgb);
        }
    }
}
