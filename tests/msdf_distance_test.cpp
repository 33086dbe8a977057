// Signed distances from a point to one edge segment, the pseudo-distance
// beyond an end and the ranking of two distances.
//
// Sign convention: positive on the right-hand side of the direction of
// travel. For the arch fixtures below, which run clockwise over the top
// (left to right), "right" is the region under the arch:
//
//        (5,10) control                 (0,3)  (3,3) controls
//          .                              .-----.
//        /   \      quadratic arch       /       \     cubic arch
//   (0,0)     (10,0)                 (0,0)       (3,0)
//        + below                           + below
#define MSDF_IMPLEMENTATION
#include "msdf_c/msdf.h"

#include "../bench/msdf_baseline.h"
#include "msdf_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

const double nan_v = std::numeric_limits<double>::quiet_NaN();

const msdf_EdgeSegment kLine = line(0, 0, 10, 0);
const msdf_EdgeSegment kQuadArch = quad(0, 0, 5, 10, 10, 0);
const msdf_EdgeSegment kCubicArch = cubic(0, 0, 0, 3, 3, 3, 3, 0);

// The same bits, NaN included.
bool same(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The public function of e's kind.
msdf_signedDistance publicDist(const msdf_EdgeSegment &e, const msdf_Vec2 origin, double *param)
{
    switch (e.type) {
    case 2: return msdf_linearDist(&e, origin, param);
    case 3: return msdf_quadraticDist(&e, origin, param);
    default: return msdf_cubicDist(&e, origin, param);
    }
}

// An edge prepared on its own, as the evaluation prepares each edge, with
// room for its hull strip and its kind's constants.
struct Prepared {
    msdf__PreparedEdge pe;
    alignas(double) char room[sizeof(msdf__Strip) + sizeof(msdf__KindStore) + sizeof(double)];
    explicit Prepared(const msdf_EdgeSegment &e)
    {
        EXPECT_LE(msdf__placeEdge(&pe, &e, room), room + sizeof room);
    }
    Prepared(const Prepared &) = delete;
    Prepared &operator=(const Prepared &) = delete;
};

// The distance functions as they were before the evaluation had prepared
// edges, frozen in the baseline generator: the reference for every bit.
msdf_signedDistance frozenDist(const msdf_EdgeSegment &e, const msdf_Vec2 origin, double *param)
{
    switch (e.type) {
    case 2: return msdf_baseline::msdf_linearDist(&e, origin, param);
    case 3: return msdf_baseline::msdf_quadraticDist(&e, origin, param);
    default: return msdf_baseline::msdf_cubicDist(&e, origin, param);
    }
}

void frozenPseudo(msdf_signedDistance *sd, const msdf_Vec2 origin, double param,
                  const msdf_EdgeSegment &e)
{
    msdf_baseline::msdf_distToPseudo(sd, origin, param, &e);
}

bool same(const msdf_signedDistance &a, const msdf_signedDistance &b)
{
    return same(a.dist, b.dist) && same(a.d, b.d);
}

// Through the generator's own dispatcher on the prepared edge, as the field
// evaluation measures; it and the public function must give the frozen
// function's bits.
msdf_signedDistance distanceTo(const msdf_EdgeSegment &e, const msdf_Vec2 origin, double *param)
{
    const Prepared p(e);
    msdf_signedDistance sd = { nan_v, nan_v }, pub, ref;
    double pub_param = nan_v, ref_param = nan_v;
    EXPECT_EQ(1, msdf__preparedDist(&sd, param, &p.pe, origin));
    pub = publicDist(e, origin, &pub_param);
    ref = frozenDist(e, origin, &ref_param);
    EXPECT_TRUE(same(ref, sd) && same(ref_param, *param))
        << "prepared " << sd.dist << " " << sd.d << " " << *param << ", frozen " << ref.dist << " "
        << ref.d << " " << ref_param;
    EXPECT_TRUE(same(ref, pub) && same(ref_param, pub_param))
        << "public " << pub.dist << " " << pub.d << " " << pub_param << ", frozen " << ref.dist
        << " " << ref.d << " " << ref_param;
    return sd;
}

// Exact position on the arches, for the brute-force reference.
void archPoint(const msdf_EdgeSegment &e, double t, double *x, double *y) {
    const double s = 1 - t;
    if (e.type == 3) {
        *x = s * s * e.p[0][0] + 2 * s * t * e.p[1][0] + t * t * e.p[2][0];
        *y = s * s * e.p[0][1] + 2 * s * t * e.p[1][1] + t * t * e.p[2][1];
    } else {
        *x = s * s * s * e.p[0][0] + 3 * s * s * t * e.p[1][0] + 3 * s * t * t * e.p[2][0] +
             t * t * t * e.p[3][0];
        *y = s * s * s * e.p[0][1] + 3 * s * s * t * e.p[1][1] + 3 * s * t * t * e.p[2][1] +
             t * t * t * e.p[3][1];
    }
}

// Distance to a curve by dense polyline sampling: independent of the closed
// form and of the Newton search. Also reports the parameter of the nearest
// sample.
double bruteDistance(const msdf_EdgeSegment &e, double qx, double qy, double *nearest_t) {
    const int n = 4000;
    double best = 1e300, px, py;
    archPoint(e, 0, &px, &py);
    for (int i = 1; i <= n; ++i) {
        double cx, cy;
        archPoint(e, (double)i / n, &cx, &cy);
        const double dx = cx - px, dy = cy - py;
        double u = ((qx - px) * dx + (qy - py) * dy) / (dx * dx + dy * dy);
        u = u < 0 ? 0 : (u > 1 ? 1 : u);
        const double d = std::hypot(qx - (px + u * dx), qy - (py + u * dy));
        if (d < best) {
            best = d;
            *nearest_t = (i - 1 + u) / n;
        }
        px = cx;
        py = cy;
    }
    return best;
}

}  // namespace

TEST(SegmentDistance, DistanceParameterAndPseudoDistance) {
    const double r2 = std::sqrt(2.0), r5 = std::sqrt(5.0);
    const struct {
        const char *description;
        msdf_EdgeSegment e;
        float ox, oy;
        double dist, d, param;   // from the distance function
        double pdist, pd;        // after msdf_distToPseudo with that param
    } cases[] = {
        { "line: left of the travel direction is negative", kLine, 5, 2, -2, 0, 0.5, -2, 0 },
        { "line: right of it is positive", kLine, 5, -2, 2, 0, 0.5, 2, 0 },
        { "line: on the line", kLine, 5, 0, 0, 0, 0.5, 0, 0 },
        // Nearest point is the start (3, -4) away; |cos| to the direction 3/5.
        // Pseudo: the extended line lies 4 away.
        { "line: behind the start", kLine, -3, 4, -5, 0.6, -0.3, -4, 0 },
        { "line: beyond the end", kLine, 13, 4, -5, 0.6, 1.3, -4, 0 },
        { "line: beyond the end on the right", kLine, 13, -4, 5, 0.6, 1.3, 4, 0 },
        { "quadratic: above the apex (5, 5)", kQuadArch, 5, 7, -2, 0, 0.5, -2, 0 },
        { "quadratic: below the apex", kQuadArch, 5, 3, 2, 0, 0.5, 2, 0 },
        // On the start tangent (5, 10) extended backwards: the cross product
        // there is 0, which counts as negative; the pseudo-distance is 0.
        { "quadratic: on the start tangent behind the start", kQuadArch, -1, -2, -r5, 1, -0.2, 0,
          0 },
        // End direction (1, -2)/sqrt5; to the end (-2, 1)/sqrt5; cos 4/5.
        // param = ((7, -11) . (5, -10)) / 125 = 1.16; tangent line 3/sqrt5 away.
        { "quadratic: beyond the end", kQuadArch, 12, -1, -r5, 0.8, 1.16, -3 / r5, 0 },
        { "cubic: above the apex (1.5, 2.25)", kCubicArch, 1.5, 3, -0.75, 0, 0.5, -0.75, 0 },
        { "cubic: below the apex", kCubicArch, 1.5, 2, 0.25, 0, 0.5, 0.25, 0 },
        // Start direction (0, 3): param = -3/9; cos 45 degrees to the start.
        { "cubic: behind the start", kCubicArch, -1, -1, -r2, r2 / 2, -1.0 / 3, -1, 0 },
        // End direction (0, -3): param = 1 + 3/9.
        { "cubic: beyond the end", kCubicArch, 4, -1, -r2, r2 / 2, 4.0 / 3, -1, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        const msdf_Vec2 origin = { c.ox, c.oy };
        double param = nan_v;
        msdf_signedDistance sd = distanceTo(c.e, origin, &param);
        EXPECT_NEAR(c.dist, sd.dist, 1e-5);
        EXPECT_NEAR(c.d, sd.d, 1e-5);
        EXPECT_NEAR(c.param, param, 1e-5);
        msdf_signedDistance ref = sd;
        msdf_distToPseudo(&sd, origin, param, &c.e);
        frozenPseudo(&ref, origin, param, c.e);
        EXPECT_NEAR(c.pdist, sd.dist, 1e-5);
        EXPECT_NEAR(c.pd, sd.d, 1e-6);
        EXPECT_TRUE(same(ref, sd))
            << sd.dist << " " << sd.d << ", frozen " << ref.dist << " " << ref.d;
    }
}

TEST(SegmentDistance, ParameterQuotientIsFloatWidened) {
    // -30 / 100 divided in float, then widened: not the double -0.3.
    const msdf_Vec2 origin = { -3, 4 };
    double param = 0;
    msdf_linearDist(&kLine, origin, &param);
    EXPECT_EQ((double)(-30.0f / 100.0f), param);
    EXPECT_NE(-0.3, param);
}

TEST(SegmentDistance, ZeroLengthLineIsNotGuarded) {
    // Both points at (1, 1), query (4, 5): param is 0/0, the distance is the
    // one to p[0] with the sign of a NaN cross product (negative).
    const msdf_EdgeSegment e = line(1, 1, 1, 1);
    const msdf_Vec2 origin = { 4, 5 };
    double param = 0;
    msdf_signedDistance sd = msdf_linearDist(&e, origin, &param);
    EXPECT_TRUE(std::isnan(param));
    EXPECT_NEAR(-5, sd.dist, 1e-6);
    EXPECT_TRUE(std::isnan(sd.d));
    // A NaN param is neither below 0 nor above 1: nothing changes.
    msdf_distToPseudo(&sd, origin, param, &e);
    EXPECT_NEAR(-5, sd.dist, 1e-6);
    EXPECT_TRUE(std::isnan(sd.d));
}

TEST(SegmentDistance, PseudoDistanceOnlyBeyondAnEnd) {
    const struct {
        const char *description;
        msdf_EdgeSegment e;
        float ox, oy;
        double param;
        msdf_signedDistance in, out;
    } cases[] = {
        { "param exactly 0 is on the segment", kLine, -3, 4, 0, { -5, 0.6 }, { -5, 0.6 } },
        { "param exactly 1 is on the segment", kLine, 13, 4, 1, { -5, 0.6 }, { -5, 0.6 } },
        // param says behind, but the point projects in front of the start.
        { "param < 0 with the point in front of the start", kLine, 2, 3, -0.5, { -3.6, 0.5 },
          { -3.6, 0.5 } },
        { "param < 0 with the point level with the start", kLine, 0, 3, -0.1, { -3, 0.5 },
          { -3, 0.5 } },
        { "param > 1 with the point before the end", kLine, 8, 3, 1.2, { -3.6, 0.5 },
          { -3.6, 0.5 } },
        { "an equally far tangent line replaces the distance", kLine, -3, 4, -0.3, { -4, 0.7 },
          { -4, 0 } },
        { "a farther tangent line does not", kLine, -3, 4, -0.3, { 1, 0.5 }, { 1, 0.5 } },
        { "cubic: tangent line beyond the end", kCubicArch, 4, -1, 1.4, { 7, 0.5 }, { -1, 0 } },
        // Start direction (1, 2)/sqrt5; aq = (-2, -1) lies behind it, 3/sqrt5
        // to the left of the tangent line.
        { "quadratic: tangent line behind the start", kQuadArch, -2, -1, -0.3, { 9, 0.5 },
          { -3 / std::sqrt(5.0), 0 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        const msdf_Vec2 origin = { c.ox, c.oy };
        msdf_signedDistance sd = c.in;
        msdf_signedDistance ref = c.in;
        msdf_distToPseudo(&sd, origin, c.param, &c.e);
        frozenPseudo(&ref, origin, c.param, c.e);
        EXPECT_NEAR(c.out.dist, sd.dist, 1e-5);
        EXPECT_EQ(c.out.d, sd.d);
        EXPECT_TRUE(same(ref, sd))
            << sd.dist << " " << sd.d << ", frozen " << ref.dist << " " << ref.d;
    }
}

TEST(SegmentDistance, SignedCompareRanking) {
    static const struct {
        const char *description;
        msdf_signedDistance a, b;
        int nearer;
    } cases[] = {
        { "equal magnitude: smaller d ranks nearer", { -3, 0.2 }, { 3, 0.5 }, 1 },
        { "equal magnitude: larger d does not", { 3, 0.5 }, { -3, 0.2 }, 0 },
        { "magnitude decides before d", { 2, 1 }, { -3, 0 }, 1 },
        { "larger magnitude with smaller d", { -3, 0 }, { 2, 1 }, 0 },
        { "a value against itself", { 1.5, 0.25 }, { 1.5, 0.25 }, 0 },
        { "opposite signs, same d: a tie keeps the earlier", { -2, 0.3 }, { 2, 0.3 }, 0 },
        { "anything real beats the empty start value", { 5, 1 }, { -1e24, 1 }, 1 },
        { "NaN distance never ranks nearer", { nan_v, 0 }, { 1, 0 }, 0 },
        { "nor is anything nearer than NaN", { 1, 0 }, { nan_v, 0 }, 0 },
        { "NaN tie-break loses the tie", { 2, nan_v }, { 2, 0.5 }, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.nearer, msdf_signedCompare(c.a, c.b));
    }
}

// Over a grid around each arch, the magnitude is the true distance to the
// curve (the closed form for the quadratic, the five-start Newton search for
// the cubic), an interior nearest point reports d = 0 and a param near the
// true nearest point, and close to the curve the sign says which side.
TEST(SegmentDistance, ArchesAgreeWithBruteForce) {
    static const struct {
        const char *description;
        msdf_EdgeSegment e;
        double x0, x1, y0, y1, step;
    } cases[] = {
        { "quadratic arch", kQuadArch, -4, 14, -4, 12, 0.5 },
        { "cubic arch", kCubicArch, -1, 4, -1, 4, 0.25 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        const double xEnd = c.e.type == 3 ? c.e.p[2][0] : c.e.p[3][0];
        int failures = 0;
        for (double qy = c.y0; qy <= c.y1 && failures < 10; qy += c.step) {
            for (double qx = c.x0; qx <= c.x1 && failures < 10; qx += c.step) {
                const msdf_Vec2 origin = { (float)qx, (float)qy };
                double param = nan_v, t = 0;
                const msdf_signedDistance sd = distanceTo(c.e, origin, &param);
                const double ref = bruteDistance(c.e, qx, qy, &t);
                const std::string at = "at (" + std::to_string(qx) + ", " + std::to_string(qy) +
                                       ") dist " + std::to_string(sd.dist) + " param " +
                                       std::to_string(param) + " true " + std::to_string(ref);
                bool ok = std::fabs(std::fabs(sd.dist) - ref) < 1e-4;
                if (param >= 0 && param <= 1) {
                    ok = ok && sd.d == 0;
                } else {
                    ok = ok && sd.d >= 0 && sd.d <= 1 && (param < 0 ? t < 1e-3 : t > 1 - 1e-3);
                }
                // Close to an interior point of the arch the side is plain:
                // under the curve is the right-hand side.
                if (param > 0 && param < 1 && ref > 0.01 && ref < 1 && qx > 0 && qx < xEnd) {
                    double cx, cy, lo = 0, hi = 1;
                    for (int i = 0; i < 60; ++i) {  // x grows along both arches
                        archPoint(c.e, (lo + hi) / 2, &cx, &cy);
                        (cx < qx ? lo : hi) = (lo + hi) / 2;
                    }
                    ok = ok && (qy < cy) == (sd.dist > 0);
                    ok = ok && std::fabs(param - t) < 1e-3;
                }
                if (!ok) {
                    ++failures;
                    ADD_FAILURE() << at;
                }
            }
        }
    }
}

namespace {

// Edges for the prepared-edge checks: the arches, and the degenerate shapes
// whose special cases the prepared functions must keep (a zero tangent at an
// end, a vanishing leading coefficient, a single point, a loop, an S, controls
// on the chord or beyond an end), and negative zeros, whose sign a shortcut
// through an equal-looking value could lose.
const struct {
    const char *description;
    msdf_EdgeSegment e;
} kPreparedCases[] = {
    { "line", line(0, 0, 10, 0) },
    { "slanted line", line(-1.25f, 3.5f, 7.75f, -2.125f) },
    { "zero-length line", line(1, 1, 1, 1) },
    { "vertical line through negative zeros", line(-0.0f, -0.0f, -0.0f, 5) },
    { "quadratic arch", kQuadArch },
    { "quadratic with its control on the chord", quad(0, 0, 5, 0, 10, 0) },
    { "quadratic with its control beyond the end", quad(0, 0, 12, 0, 10, 0) },
    { "quadratic, control point on the start", quad(0, 0, 0, 0, 4, 3) },
    { "quadratic, control point on the end", quad(0, 0, 4, 3, 4, 3) },
    { "quadratic of one point", quad(2, 2, 2, 2, 2, 2) },
    { "quadratic through negative zeros", quad(-0.0f, 0, -0.0f, 4, 3, -0.0f) },
    { "cubic arch", kCubicArch },
    { "cubic, first control on the start", cubic(0, 0, 0, 0, 3, 3, 3, 0) },
    { "cubic, last control on the end", cubic(0, 0, 0, 3, 3, 0, 3, 0) },
    { "cubic, both controls on their ends", cubic(0, 0, 0, 0, 3, 1, 3, 1) },
    { "cubic with a cusp", cubic(0, 0, 4, 4, 0, 4, 4, 0) },
    { "cubic loop", cubic(0, 0, 6, 4, -2, 4, 4, 0) },
    { "S-shaped cubic", cubic(0, 0, 3, 4, 1, -4, 4, 0) },
    { "cubic of one point", cubic(1, 1, 1, 1, 1, 1, 1, 1) },
    { "straight cubic", cubic(0, 0, 1, 1, 2, 2, 3, 3) },
    { "straight cubic doubling back", cubic(0, 0, 4, 0, -1, 0, 3, 0) },
    { "cubic through negative zeros", cubic(-0.0f, -0.0f, -0.0f, 3, 3, -0.0f, 3, 0) },
    // Coordinates whose sums and products round, so that an operation done
    // in another order gives other bits.
    { "line of rounding coordinates", line(0.1f, 0.7f, 3.3f, -1.9f) },
    { "quadratic of rounding coordinates", quad(-2.54f, 6.94f, 9.85f, 1.48f, -8.32f, 9.92f) },
    { "cubic of rounding coordinates",
      cubic(-2.54f, 6.94f, 9.85f, 1.48f, -8.32f, 9.92f, -5.6f, 0.87f) },
};

// Edges that no font gives but the functions must still treat as before:
// differences that overflow, and coordinates that are not finite.
const struct {
    const char *description;
    msdf_EdgeSegment e;
} kExtremeCases[] = {
    { "line across the float range", line(-3e38f, 1, 3e38f, -1) },
    { "quadratic across the float range", quad(-3e38f, 0, 0, 3e38f, 3e38f, -3e38f) },
    { "cubic across the float range", cubic(-3e38f, 0, -3e38f, 3e38f, 3e38f, 3e38f, 3e38f, 0) },
    { "line to infinity", line(0, 0, std::numeric_limits<float>::infinity(), 1) },
    { "quadratic with a NaN control", quad(0, 0, 1, std::nanf(""), 2, 0) },
    { "quadratic with an infinite end",
      quad(0, 0, 1, 1, std::numeric_limits<float>::infinity(), 0) },
    { "cubic with an infinite control",
      cubic(0, 0, 1, 1, -std::numeric_limits<float>::infinity(), 2, 3, 0) },
};

// Sample points around an edge: a grid over its neighbourhood, its control
// points themselves, points on the curve, and a few far away.
std::vector<std::pair<float, float>> origins(const msdf_EdgeSegment &e)
{
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < e.type; ++i)
        out.push_back({ e.p[i][0], e.p[i][1] });
    for (double t : { 0.1, 0.25, 1.0 / 3, 0.5, 0.75, 0.9 }) {
        msdf_Vec2 p;
        msdf_point(p, &e, t);
        out.push_back({ p[0], p[1] });
    }
    for (int y = -24; y <= 24; ++y)
        for (int x = -24; x <= 32; ++x)
            out.push_back({ x * 0.375f, y * 0.3125f });
    for (float f : { 1e3f, -7e4f, 3e6f })
        out.push_back({ f, f * 0.5f });
    return out;
}

// The distance, the tie-break, the parameter and the pseudo-distance from
// every origin, through the prepared edge and through the public functions,
// against the frozen functions; at most five failures are named.
void expectFrozenBits(const msdf_EdgeSegment &e, const std::vector<std::pair<float, float>> &at)
{
    const Prepared p(e);
    int failures = 0;
    for (const auto &o : at) {
        const msdf_Vec2 origin = { o.first, o.second };
        double param = nan_v, pub_param = nan_v, ref_param = nan_v;
        msdf_signedDistance sd = { nan_v, nan_v };
        ASSERT_EQ(1, msdf__preparedDist(&sd, &param, &p.pe, origin));
        msdf_signedDistance pub = publicDist(e, origin, &pub_param);
        msdf_signedDistance ref = frozenDist(e, origin, &ref_param);
        bool ok =
            same(ref, sd) && same(ref_param, param) && same(ref, pub) && same(ref_param, pub_param);
        msdf__preparedToPseudo(&sd, origin, param, &p.pe);
        msdf_distToPseudo(&pub, origin, pub_param, &e);
        frozenPseudo(&ref, origin, ref_param, e);
        ok = ok && same(ref, sd) && same(ref, pub);
        if (!ok && ++failures <= 5)
            ADD_FAILURE() << "at (" << o.first << ", " << o.second << "): prepared " << sd.dist
                          << " " << sd.d << " " << param << ", public " << pub.dist << " " << pub.d
                          << " " << pub_param << ", frozen " << ref.dist << " " << ref.d << " "
                          << ref_param;
    }
}

}  // namespace

// The evaluation measures prepared edges, and the public functions are the
// same code on an edge prepared for the call: both must keep the bits of the
// functions as they were before edges were prepared.
TEST(PreparedEdges, SameBitsAsTheFrozenFunctions)
{
    // Origins no field samples, whose bits must come out as before all the same.
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, float> odd[] = {
        { -0.0f, -0.0f }, { 0.0f, -0.0f }, { 3e38f, -3e38f }, { inf, 0 }, { 0, std::nanf("") },
    };
    for (const auto &c : kPreparedCases) {
        SCOPED_TRACE(c.description);
        std::vector<std::pair<float, float>> at = origins(c.e);
        at.insert(at.end(), std::begin(odd), std::end(odd));
        expectFrozenBits(c.e, at);
    }
    for (const auto &c : kExtremeCases) {
        SCOPED_TRACE(c.description);
        std::vector<std::pair<float, float>> at = origins(c.e);
        at.push_back({ -1e38f, 2e38f });
        expectFrozenBits(c.e, at);
    }
}

TEST(PreparedEdges, KindWithoutDistance)
{
    msdf_EdgeSegment e = line(0, 0, 1, 1);
    e.type = 1;
    const Prepared p(e);
    msdf_signedDistance sd = { 7, 8 };
    double param = 9;
    const msdf_Vec2 origin = { 0, 0 };
    EXPECT_EQ(0, msdf__preparedDist(&sd, &param, &p.pe, origin));
    EXPECT_EQ(7, sd.dist);
    EXPECT_EQ(9, param);
    EXPECT_EQ(0, p.pe.bounded);
    EXPECT_EQ(0, p.pe.color);
    // Without a tangent there is no pseudo-distance: beyond either end the
    // distance stays, as it always did.
    for (double beyond : { -0.5, 1.5 }) {
        msdf_signedDistance pub = { -2, 0.5 }, ref = pub;
        const msdf_Vec2 o = { -3, 1 };
        msdf_distToPseudo(&pub, o, beyond, &e);
        frozenPseudo(&ref, o, beyond, e);
        EXPECT_TRUE(same(ref, pub) && pub.dist == -2 && pub.d == 0.5) << beyond;
    }
}

// Calls check(pe, origin, |distance|, worst) for every prepared case and
// every sample point around it, where worst = 2^-19 M + 2^-62 is the most by
// which the distance may fall short of a bound; check returns false on a
// failure, of which the first five per case are reported.
template <typename Check>
void forEveryMeasurement(const Check &check)
{
    for (const auto &c : kPreparedCases) {
        SCOPED_TRACE(c.description);
        const Prepared p(c.e);
        ASSERT_EQ(1, p.pe.bounded);
        double extent = 0;
        for (int i = 0; i < c.e.type; ++i)
            extent = std::max(
                { extent, std::fabs((double)c.e.p[i][0]), std::fabs((double)c.e.p[i][1]) });
        int failures = 0;
        for (const auto &o : origins(c.e)) {
            const msdf_Vec2 origin = { o.first, o.second };
            const double m =
                std::max({ extent, std::fabs((double)o.first), std::fabs((double)o.second) });
            double param;
            msdf_signedDistance sd;
            msdf__preparedDist(&sd, &param, &p.pe, origin);
            const double dist = std::fabs(sd.dist);
            if (!check(p.pe, origin, dist, std::ldexp(m, -19) + std::ldexp(1.0, -62)) &&
                ++failures <= 5)
                ADD_FAILURE() << "at (" << o.first << ", " << o.second << "): |dist| " << dist;
        }
    }
}

// The evaluation skips an edge when its box lies farther than a channel's
// best distance plus a margin (2^-14 M + 2^-60, M the largest coordinate
// magnitude). The margin rests on a worst case of 2^-19 M + 2^-62 by which a
// computed distance can fall short of the box distance; that worst case must
// hold, with room, for every edge and sample point here, and the box must
// not be loose where a curve reaches it (the arches' apexes).
TEST(PreparedEdges, BoxBoundsEveryDistance)
{
    forEveryMeasurement(
        [](const msdf__PreparedEdge &pe, const msdf_Vec2 origin, double dist, double worst) {
            const double shortfall = std::sqrt(msdf__boxDist2(pe.box, origin[0], origin[1])) - dist;
            return shortfall <= worst;  // false also for a NaN shortfall
        });
    // The quadratic arch peaks at y = 5 and the cubic arch at 2.25, well
    // inside their control points' boxes (10 and 3 high).
    const Prepared quadArch(kQuadArch), cubicArch(kCubicArch);
    EXPECT_FLOAT_EQ(5, quadArch.pe.box[3]);
    EXPECT_FLOAT_EQ(2.25f, cubicArch.pe.box[3]);
    EXPECT_EQ(0, quadArch.pe.box[0]);
    EXPECT_EQ(10, quadArch.pe.box[2]);
}

// The box is kept in float: rounded to the nearest float, a corner where the
// curve turns between two floats would cut the curve off by up to half a
// float step, and the skipping would no longer be conservative. Rounded
// outward, every point of the exact curve lies inside.
TEST(PreparedEdges, BoxHoldsTheExactCurve)
{
    // y = -6t (1 - t) + t^2 is least at t = 3/7, y = -9/7, whose nearest
    // float lies above it (-1.28571426...); turned over, the nearest float
    // to the peak lies below it.
    const msdf_EdgeSegment low = quad(0, 0, 0.5f, -3, 1, 1), high = quad(0, 0, 0.5f, 3, 1, -1);
    const struct {
        const char *description;
        msdf_EdgeSegment e;
    } more[] = {
        { "quadratic turning between floats", low },
        { "the same, turned over", high },
        { "cubic turning between floats", cubic(0, 0, 1, 3, 2, -1, 3, 0.5f) },
    };
    std::vector<std::pair<const char *, msdf_EdgeSegment>> edges;
    for (const auto &c : kPreparedCases)
        edges.push_back({ c.description, c.e });
    for (const auto &c : more)
        edges.push_back({ c.description, c.e });
    for (const auto &c : edges) {
        SCOPED_TRACE(c.first);
        const msdf_EdgeSegment &e = c.second;
        if (e.type == 2)
            continue;  // a line's box is its end points, which are floats
        const Prepared p(e);
        int failures = 0;
        for (int i = 0; i <= 100000; ++i) {
            double x, y;
            archPoint(e, i / 100000.0, &x, &y);
            const double slack = 1e-12 * (1 + std::fabs(x) + std::fabs(y));
            if (!(x >= p.pe.box[0] - slack && y >= p.pe.box[1] - slack &&
                  x <= p.pe.box[2] + slack && y <= p.pe.box[3] + slack) &&
                ++failures <= 3)
                ADD_FAILURE() << "curve point (" << x << ", " << y << ") outside the box ("
                              << p.pe.box[0] << ", " << p.pe.box[1] << ") - (" << p.pe.box[2]
                              << ", " << p.pe.box[3] << ")";
        }
    }
    // Outward, and no further than the next float.
    const Prepared lo(low), hi(high);
    EXPECT_LT((double)lo.pe.box[1], -9.0 / 7);
    EXPECT_GT((double)std::nextafter(lo.pe.box[1], 0.0f), -9.0 / 7);
    EXPECT_GT((double)hi.pe.box[3], 9.0 / 7);
    EXPECT_LT((double)std::nextafter(hi.pe.box[3], 0.0f), 9.0 / 7);
}

TEST(PreparedEdges, NoBoundWithoutFiniteCoordinates)
{
    for (const auto &c : kExtremeCases) {
        SCOPED_TRACE(c.description);
        const Prepared p(c.e);
        bool finite = true;
        for (int i = 0; i < c.e.type; ++i)
            finite = finite && std::isfinite(c.e.p[i][0]) && std::isfinite(c.e.p[i][1]);
        EXPECT_EQ(finite ? 1 : 0, p.pe.bounded);
        if (!finite) {
            EXPECT_EQ(-std::numeric_limits<float>::infinity(), p.pe.box[0]);
            EXPECT_EQ(std::numeric_limits<float>::infinity(), p.pe.box[3]);
        }
    }
}

// The hull bound (a quadratic's triangle, a chord strip for lines and
// cubics) skips an edge when it lies farther than a channel's best distance
// plus the same margin as the box. It rests on the same worst case: no
// computed distance may fall more than 2^-19 M + 2^-62 short of it.
TEST(PreparedEdges, HullBoundsEveryDistance)
{
    forEveryMeasurement(
        [](const msdf__PreparedEdge &pe, const msdf_Vec2 origin, double dist, double worst) {
            const double r = dist + worst;
            return !msdf__hullBeyond(&pe, origin[0], origin[1], r * r);
        });
}

// Where the box says nothing, the hull bound must: it is the exact distance
// to a slanted line, to a quadratic's triangle, and to a cubic's chord strip
// (which the cubic's apex touches when both controls lie at one height above
// the chord, the case its 3/4 is tight for). Each row is checked just inside
// and just outside that distance.
TEST(PreparedEdges, HullBoundWhereTheBoxSaysNothing)
{
    const double s2 = std::sqrt(2.0);
    static const struct {
        const char *description;
        msdf_EdgeSegment e;
        float x, y;
        double bound;  // the hull bound's distance; 0: none
    } cases[] = {
        { "diagonal line, point beside it", line(0, 0, 10, 10), 0, 10, 5 * s2 },
        { "quadratic, point off its first leg", quad(0, 0, 10, 10, 20, 0), 0, 10, 5 * s2 },
        { "quadratic, point off its second leg", quad(0, 0, 10, 10, 20, 0), 20, 10, 5 * s2 },
        { "quadratic, point inside its triangle", quad(0, 0, 10, 10, 20, 0), 10, 2, 0 },
        // Chord (0,0)-(10,10), both controls 8 / sqrt 2 above it: the apex
        // B(0.5) = (2, 8) is 3/4 of that above, 2 sqrt 2 from (0, 10).
        { "cubic, point beyond its apex", cubic(0, 0, -2, 6, 4, 12, 10, 10), 0, 10, 2 * s2 },
        { "cubic, point behind its chord", cubic(0, 0, -2, 6, 4, 12, 10, 10), 10, 0, 5 * s2 },
        { "cubic closing on itself: no chord", cubic(0, 0, 4, 4, -4, 4, 0, 0), 0, 9, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        const Prepared p(c.e);
        const msdf__PreparedEdge &pe = p.pe;
        if (c.bound > 0) {
            EXPECT_GT(c.bound * c.bound * 0.99, msdf__boxDist2(pe.box, c.x, c.y))
                << "the box alone already bounds it";
        }
        const double below = c.bound * (1 - 1e-9), above = c.bound * (1 + 1e-9) + 1e-9;
        EXPECT_EQ(c.bound > 0, msdf__hullBeyond(&pe, c.x, c.y, below * below));
        EXPECT_EQ(0, msdf__hullBeyond(&pe, c.x, c.y, above * above));
    }
}
