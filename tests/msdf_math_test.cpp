// Vector helpers, root solvers and edge segments of the distance-field generator.
//
// Many expectations are exact bit patterns. Where a case pins a rounding point
// (float products widened afterwards, double blends rounded on store, ...),
// the expected value is written out with explicit casts in that order, and the
// case first asserts that the obvious alternative order gives a different
// number: that is what makes the row a check rather than a copy of the code.
#define MSDF_IMPLEMENTATION
#include "msdf_c/msdf.h"

#include "msdf_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>
#include <sstream>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

uint64_t Bits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

template <typename T>
::testing::AssertionResult SameBits(const char *expected_expr, const char *actual_expr, T expected,
                                    T actual) {
    if (Bits(expected) == Bits(actual)) return ::testing::AssertionSuccess();
    std::ostringstream os;
    os << std::setprecision(17) << actual_expr << " is " << actual << " (bits 0x" << std::hex
       << Bits(actual) << std::dec << "), expected " << expected_expr << " = " << expected
       << " (bits 0x" << std::hex << Bits(expected) << ")";
    return ::testing::AssertionFailure() << os.str();
}

#define EXPECT_SAME_FLOAT(e, a) EXPECT_PRED_FORMAT2(SameBits<float>, e, a)
#define EXPECT_SAME_DOUBLE(e, a) EXPECT_PRED_FORMAT2(SameBits<double>, e, a)

// The blend the generator is meant to use, for expected values only.
float Blend(float a, float b, double w) { return (float)((1.0 - w) * (double)a + w * (double)b); }


//-----------------------------------------------------------------------------
// Median and sign
//-----------------------------------------------------------------------------

TEST(MsdfMedian, MiddleValueAndNaNPlacement) {
    static const struct {
        const char *description;
        double a, b, c;
        double median;
    } cases[] = {
        {"middle of three", 0.2, 0.8, 0.5, 0.5},
        {"pair above the third", 1, 1, 0, 1},
        {"three equal", 0.25, 0.25, 0.25, 0.25},
        {"ascending", 1, 2, 3, 2},
        {"descending", 3, 2, 1, 2},
        {"largest first", 3, 1, 2, 2},
        {"smallest last", 2, 3, 1, 2},
        {"largest in the middle", 1, 3, 2, 2},
        {"smallest in the middle", 2, 1, 3, 2},
        {"negative values", -4, -1e-300, -7, -4},
        // min(x, y) and max(x, y) yield y whenever their comparison fails, so a
        // NaN in front loses both and disappears (std::min/std::max, which keep
        // the first argument, would return NaN here) ...
        {"NaN first drops out", kNaN, 1, 2, 1},
        // ... in the middle it is dropped by the later comparisons ...
        {"NaN second drops out", 1, kNaN, 2, 2},
        // ... and last it wins both and comes out.
        {"NaN last comes out", 1, 2, kNaN, kNaN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        double m = msdf_median(c.a, c.b, c.c);
        if (std::isnan(c.median))
            EXPECT_TRUE(std::isnan(m)) << m;
        else
            EXPECT_SAME_DOUBLE(c.median, m);
    }
}

TEST(MsdfNonZeroSign, ZeroAndNaNCountAsNegative) {
    static const struct {
        const char *description;
        double n;
        int sign;
    } cases[] = {
        {"positive zero", 0.0, -1},
        {"negative zero", -0.0, -1},
        {"tiny positive", 1e-300, 1},
        {"smallest subnormal", std::numeric_limits<double>::denorm_min(), 1},
        {"tiny negative", -1e-300, -1},
        {"NaN", kNaN, -1},
        {"infinity", kInf, 1},
        {"minus infinity", -kInf, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.sign, msdf_nonZeroSign(c.n));
    }
}

//-----------------------------------------------------------------------------
// Float vector operations
//-----------------------------------------------------------------------------

TEST(MsdfCross, FloatProductsWidenedAfterTheDifference) {
    const msdf_Vec2 x = {1, 0}, y = {0, 1}, u = {2, 4}, v = {1, 2};
    EXPECT_SAME_DOUBLE(1.0, msdf_cross(x, y));
    EXPECT_SAME_DOUBLE(-1.0, msdf_cross(y, x));
    EXPECT_SAME_DOUBLE(0.0, msdf_cross(u, v));

    {
        SCOPED_TRACE("inexact products round in float");
        const msdf_Vec2 a = {0.1f, 0.3f}, b = {0.7f, 0.9f};
        double expected = (double)(a[0] * b[1] - a[1] * b[0]);
        ASSERT_NE(expected, (double)a[0] * b[1] - (double)a[1] * b[0]);
        EXPECT_SAME_DOUBLE(expected, msdf_cross(a, b));
    }
    {
        SCOPED_TRACE("float products overflow where double ones would not");
        const msdf_Vec2 a = {1e20f, 1e20f}, b = {1e20f, -1e20f};
        EXPECT_SAME_DOUBLE(-kInf, msdf_cross(a, b));
    }
}

TEST(MsdfVectorOps, SubAndScaleInFloat) {
    const msdf_Vec2 a = {0.1f, 3.0f}, b = {0.3f, -1.0f};
    msdf_Vec2 r;
    msdf_v2Sub(r, a, b);
    EXPECT_SAME_FLOAT(0.1f - 0.3f, r[0]);
    EXPECT_SAME_FLOAT(4.0f, r[1]);

    const msdf_Vec2 v = {1.5f, -2.0f};
    msdf_v2Scale(r, v, 0.1f);
    EXPECT_SAME_FLOAT(1.5f * 0.1f, r[0]);
    EXPECT_SAME_FLOAT(-2.0f * 0.1f, r[1]);
}

// Callers write results over their own inputs (msdf_v2Sub(as, as, br),
// msdf_v2Norm(dir, dir)), so every one of these reads all it needs before
// it stores.
TEST(MsdfVectorOps, ResultMayBeAnInput) {
    static const struct {
        const char *description;
        void (*op)(float *r, const float *a, const float *b);
        int inputs;
    } cases[] = {
        {"msdf_v2Sub", [](float *r, const float *a, const float *b) { msdf_v2Sub(r, a, b); }, 2},
        {"msdf_mix at 0.45", [](float *r, const float *a, const float *b) { msdf_mix(r, a, b, 0.45); }, 2},
        {"msdf_v2Scale by 0.1", [](float *r, const float *a, const float *) { msdf_v2Scale(r, a, 0.1f); }, 1},
        {"msdf_v2Norm", [](float *r, const float *a, const float *) { msdf_v2Norm(r, a); }, 1},
    };
    const msdf_Vec2 in[2] = {{0.2f, 5.0f}, {0.7f, 0.3f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        msdf_Vec2 apart;
        c.op(apart, in[0], in[1]);
        for (int k = 0; k < c.inputs; ++k) {
            SCOPED_TRACE(::testing::Message() << "written over input " << k);
            msdf_Vec2 args[2] = {{in[0][0], in[0][1]}, {in[1][0], in[1][1]}};
            c.op(args[k], args[0], args[1]);
            EXPECT_SAME_FLOAT(apart[0], args[k][0]);
            EXPECT_SAME_FLOAT(apart[1], args[k][1]);
        }
    }
}

TEST(MsdfVectorOps, DotAndLengthAccumulateInFloat) {
    {
        SCOPED_TRACE("each product rounds to float before the sum");
        const msdf_Vec2 a = {0.1f, 0.1f}, b = {0.1f, -0.3f};
        float expected = 0.0f;
        expected += a[0] * b[0];
        expected += a[1] * b[1];
        ASSERT_NE(expected, (float)((double)a[0] * b[0] + (double)a[1] * b[1]));
        EXPECT_SAME_FLOAT(expected, msdf_v2MulInner(a, b));
    }
    {
        const msdf_Vec2 v = {3, 4};
        EXPECT_SAME_FLOAT(5.0f, msdf_v2Leng(v));
    }
    {
        SCOPED_TRACE("float square root of the float dot product");
        const msdf_Vec2 v = {0.1f, 0.2f};
        float dot = 0.0f;
        dot += v[0] * v[0];
        dot += v[1] * v[1];
        float expected = std::sqrt(dot);
        ASSERT_NE(expected, (float)std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1]));
        EXPECT_SAME_FLOAT(expected, msdf_v2Leng(v));
    }
}

TEST(MsdfVectorOps, NormMultipliesByARoundedReciprocal) {
    {
        const msdf_Vec2 v = {3, 4};
        msdf_Vec2 r;
        msdf_v2Norm(r, v);
        EXPECT_FLOAT_EQ(0.6f, r[0]);
        EXPECT_FLOAT_EQ(0.8f, r[1]);
    }
    {
        SCOPED_TRACE("reciprocal in double, rounded, then a float product");
        const msdf_Vec2 v = {0.1f, 0.2f};
        float len = msdf_v2Leng(v);
        float k = (float)(1.0 / (double)len);
        ASSERT_TRUE(v[0] * k != v[0] / len || v[1] * k != v[1] / len);
        msdf_Vec2 r;
        msdf_v2Norm(r, v);
        EXPECT_SAME_FLOAT(v[0] * k, r[0]);
        EXPECT_SAME_FLOAT(v[1] * k, r[1]);
    }
    {
        SCOPED_TRACE("zero vector is not guarded");
        const msdf_Vec2 v = {0, 0};
        msdf_Vec2 r;
        msdf_v2Norm(r, v);
        EXPECT_TRUE(std::isnan(r[0]));
        EXPECT_TRUE(std::isnan(r[1]));
    }
}

TEST(MsdfGetOrtho, UnitPerpendicularAndZeroVector) {
    static const struct {
        const char *description;
        float vx, vy;
        int polarity, allow_zero;
        float rx, ry;
    } cases[] = {
        {"clockwise turn without polarity", 3, 4, 0, 0, 0.8f, -0.6f},
        {"counter-clockwise turn with polarity", 3, 4, 1, 0, -0.8f, 0.6f},
        {"any non-zero polarity turns counter-clockwise", 3, 4, -7, 0, -0.8f, 0.6f},
        {"allow_zero changes nothing for a non-zero vector", 3, 4, 0, 1, 0.8f, -0.6f},
        {"zero vector without polarity points down", 0, 0, 0, 0, 0, -1},
        {"zero vector with polarity points up", 0, 0, 1, 0, 0, 1},
        {"zero vector, allow_zero, no polarity", 0, 0, 0, 1, 0, 0},
        {"zero vector, allow_zero, polarity", 0, 0, 1, 1, 0, 0},
        {"negative zeros have zero length", -0.0f, -0.0f, 1, 0, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        const msdf_Vec2 v = {c.vx, c.vy};
        msdf_Vec2 r = {99, 99};
        msdf_getOrtho(r, v, c.polarity, c.allow_zero);
        EXPECT_EQ(c.rx, r[0]);
        EXPECT_EQ(c.ry, r[1]);
    }

    SCOPED_TRACE("each component divided in double by the widened float length");
    const msdf_Vec2 v = {0.2f, 0.3f};
    double len = (double)msdf_v2Leng(v);
    float ex = (float)((double)v[1] / len), ey = (float)(-(double)v[0] / len);
    // Neither a multiplication by a rounded reciprocal nor a double-precision
    // length gives these bits.
    float k = (float)(1.0 / len);
    ASSERT_TRUE(ex != v[1] * k || ey != -v[0] * k);
    double dlen = std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1]);
    ASSERT_TRUE(ex != (float)((double)v[1] / dlen) || ey != (float)(-(double)v[0] / dlen));
    msdf_Vec2 r;
    msdf_getOrtho(r, v, 0, 0);
    EXPECT_SAME_FLOAT(ex, r[0]);
    EXPECT_SAME_FLOAT(ey, r[1]);
    msdf_getOrtho(r, v, 1, 0);
    EXPECT_SAME_FLOAT((float)(-(double)v[1] / len), r[0]);
    EXPECT_SAME_FLOAT((float)((double)v[0] / len), r[1]);
}

TEST(MsdfMix, EndWeightsExactAndDoubleBlend) {
    const msdf_Vec2 a = {0.1f, -3.7e30f}, b = {1e-30f, 7.7f};
    msdf_Vec2 r;
    msdf_mix(r, a, b, 0.0);
    EXPECT_SAME_FLOAT(a[0], r[0]);
    EXPECT_SAME_FLOAT(a[1], r[1]);
    msdf_mix(r, a, b, 1.0);
    EXPECT_SAME_FLOAT(b[0], r[0]);
    EXPECT_SAME_FLOAT(b[1], r[1]);

    const msdf_Vec2 o = {0, 0}, one = {1, -1};
    msdf_mix(r, o, one, 2.0);  // weights outside [0, 1] extrapolate
    EXPECT_SAME_FLOAT(2.0f, r[0]);
    EXPECT_SAME_FLOAT(-2.0f, r[1]);

    // The x components were picked so that blending in float, or as
    // a + w (b - a) in double, lands on another float.
    static const struct {
        const char *description;
        float ax, ay, bx, by;
        double weight;
    } cases[] = {
        {"weight 0.3", 0.2f, 0.2f, 1.1f, -2.5f, 0.3},
        {"weight 0.45", 0.2f, 5.0f, 0.7f, 0.3f, 0.45},
        {"weight 0.7", 0.1f, 1.0f, 0.001f, 3.0f, 0.7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        const msdf_Vec2 p = {c.ax, c.ay}, q = {c.bx, c.by};
        float ex = Blend(c.ax, c.bx, c.weight), ey = Blend(c.ay, c.by, c.weight);
        float w = (float)c.weight;
        ASSERT_NE(ex, (1.0f - w) * c.ax + w * c.bx);
        ASSERT_NE(ex, (float)(c.ax + c.weight * (c.bx - c.ax)));
        msdf_mix(r, p, q, c.weight);
        EXPECT_SAME_FLOAT(ex, r[0]);
        EXPECT_SAME_FLOAT(ey, r[1]);
    }
}

//-----------------------------------------------------------------------------
// Root solvers
//-----------------------------------------------------------------------------

struct RootCase {
    const char *description;
    double a, b, c, d;  // d unused by the quadratic and the monic cubic
    int count;
    double roots[3];
    double tolerance;  // 0: exact, else relative to max(1, |root|)
};

void ExpectRoots(const RootCase &c, int n, const double *x) {
    ASSERT_EQ(c.count, n);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(::testing::Message() << "root " << i);
        if (c.tolerance == 0)
            EXPECT_EQ(c.roots[i], x[i]);  // exact value; the sign of a zero root is not pinned
        else
            EXPECT_NEAR(c.roots[i], x[i], c.tolerance * std::max(1.0, std::fabs(c.roots[i])));
    }
}

TEST(MsdfSolveQuadratic, BranchesAndRootOrder) {
    static const RootCase cases[] = {
        {"two roots: (s - b) / 2a first", 1, -3, 2, 0, 2, {2, 1}, 0},
        {"order follows the formula, not size", -1, 3, -2, 0, 2, {1, 2}, 0},
        {"zero discriminant: one root", 1, 2, 1, 0, 1, {-1}, 0},
        {"negative discriminant: none", 1, 0, 1, 0, 0, {}, 0},
        {"linear", 0, 2, -4, 0, 1, {2}, 0},
        {"every x solves 0 = 0", 0, 0, 0, 0, -1, {}, 0},
        {"non-zero constant: none", 0, 0, 1, 0, 0, {}, 0},
        {"a below 1e-14 is linear", 1e-15, 2, -4, 0, 1, {2}, 0},
        {"negative a below 1e-14 is linear", -1e-15, 2, -4, 0, 1, {2}, 0},
        {"a and b below 1e-14, c zero", 1e-15, -1e-15, 0, 0, -1, {}, 0},
        {"a and b below 1e-14, c not zero", 0, 1e-15, 1, 0, 0, {}, 0},
        // The bound is strict: this is solved as a quadratic whose second
        // root is near the linear answer 2/3 and whose first is huge.
        {"a of exactly 1e-14 is quadratic", 1e-14, -3, 2, 0, 2, {3e14, 2.0 / 3}, 1e-2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        double x[2] = {kNaN, kNaN};
        ExpectRoots(c, msdf_solveQuadratic(x, c.a, c.b, c.c), x);
    }
}

TEST(MsdfSolveQuadratic, KeepsTheCancellingFormula) {
    // x^2 - 1e8 x + 1 = 0: the small root suffers cancellation in
    // (-b - s) / 2a; a solver that takes it as c / (a x0) would give 1e-8.
    const double a = 1, b = -1e8, c = 1;
    double s = std::sqrt(b * b - (4 * a) * c);
    double x0 = (s - b) / (a + a), x1 = (-b - s) / (a + a);
    ASSERT_NE(x1, c / (a * x0));
    double x[2];
    ASSERT_EQ(2, msdf_solveQuadratic(x, a, b, c));
    EXPECT_SAME_DOUBLE(x0, x[0]);
    EXPECT_SAME_DOUBLE(x1, x[1]);
}

TEST(MsdfSolveCubicNormed, BranchesAndRootOrder) {
    static const RootCase cases[] = {
        // Trigonometric branch: the roots come in the order of the three
        // angles t/3, (t + 2 pi)/3, (t - 2 pi)/3, not sorted.
        {"(x-1)(x-2)(x-3): r = 0", -6, 11, -6, 0, 3, {1, 3, 2}, 1e-12},
        {"x(x-1)(x-3)", -4, 3, 0, 0, 3, {0, 3, 1}, 1e-12},
        {"(x+1) x (x-1)", 0, -1, 0, 0, 3, {-1, 1, 0}, 1e-12},
        // r^2 equal to q^3 is not "less": Cardano form, double root second.
        {"(x-1)^2 (x+2)", 0, -3, 2, 0, 2, {-2, 1}, 0},
        {"x^3 - 1: r < 0 flips A to positive", 0, 0, -1, 0, 1, {1}, 0},
        {"x^3 + 1: r > 0 keeps A negative", 0, 0, 1, 0, 1, {-1}, 0},
        // A = -0 here: B must be 0 rather than q / A = 0 / 0.
        {"x^3: triple root at 0", 0, 0, 0, 0, 2, {0, 0}, 0},
        {"(x+1)^3", 3, 3, 1, 0, 2, {-1, -1}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        double x[3] = {kNaN, kNaN, kNaN};
        ExpectRoots(c, msdf_solveCubicNormed(x, c.a, c.b, c.c), x);
    }
}

TEST(MsdfSolveCubicNormed, CubeRootTakenWithPow) {
    // x^3 - 64: A = pow(64, 0.3333333333333333), which is one ulp below the
    // exact cube root 4 that cbrt would give.
    double expected = std::pow(64.0, 0.3333333333333333);
    ASSERT_NE(expected, std::cbrt(64.0));
    double x[3];
    ASSERT_EQ(1, msdf_solveCubicNormed(x, 0, 0, -64));
    EXPECT_SAME_DOUBLE(expected, x[0]);
}

TEST(MsdfSolveCubic, LeadingCoefficientSelectsTheSolver) {
    static const RootCase cases[] = {
        {"quadratic with two roots", 1e-15, 1, -3, 2, 2, {2, 1}, 0},
        {"quadratic with a double root", 0, 1, 2, 1, 1, {-1}, 0},
        {"quadratic without roots", -1e-15, 1, 0, 1, 0, {}, 0},
        {"linear", 0, 0, 2, -4, 1, {2}, 0},
        {"every x solves 0 = 0", 0, 0, 0, 0, -1, {}, 0},
        {"non-zero constant", 0, 0, 0, 1, 0, {}, 0},
        {"scaled (x-1)(x-2)(x-3)", 2, -12, 22, -12, 3, {1, 3, 2}, 1e-12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        double x[3] = {kNaN, kNaN, kNaN};
        ExpectRoots(c, msdf_solveCubic(x, c.a, c.b, c.c, c.d), x);
    }
}

TEST(MsdfSolveCubic, DividesEachCoefficientByA) {
    static const struct {
        const char *description;
        double a, b, c, d;
        uint64_t root;  // the one real root's bits
    } cases[] = {
        // 3x^3 - 20x^2 - 20x - 7 has its real root at 7.586022015960966012;
        // the monic form from b / a, c / a, d / a gives 0x401e581627c52743,
        // one ulp above the nearest double. Multiplying by a rounded 1/3
        // instead gives 0x401e581627c52740.
        {"a = 3", 3, -20, -20, -7, 0x401e581627c52743},
        // Just not below the bound: a cubic whose far root is -1e14 - 3.
        {"a of exactly 1e-14 is a cubic", 1e-14, 1, -3, 2, 0xc2d6bcc41e9000c0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        double x[3];
        ASSERT_EQ(1, msdf_solveCubic(x, c.a, c.b, c.c, c.d));
        EXPECT_EQ(c.root, Bits(x[0])) << std::hex << Bits(x[0]);
    }
}

//-----------------------------------------------------------------------------
// Edge segments: points
//-----------------------------------------------------------------------------

TEST(MsdfPoint, EndsAreExactControlPoints) {
    const msdf_EdgeSegment cases[] = {
        edge(2, {{0.1f, -7.3f}, {1e-7f, 3.3e5f}}),
        edge(3, {{0.1f, -7.3f}, {2.7f, 0.3f}, {-1.3f, 1e5f}}),
        edge(4, {{0.1f, -7.3f}, {2.7f, 0.3f}, {-1.3f, 1e5f}, {5.9f, -0.7f}}),
    };
    for (const auto &e : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << e.type);
        const float *end = e.p[e.type - 1];
        msdf_Vec2 r;
        msdf_point(r, &e, 0.0);
        EXPECT_SAME_FLOAT(e.p[0][0], r[0]);
        EXPECT_SAME_FLOAT(e.p[0][1], r[1]);
        msdf_point(r, &e, 1.0);
        EXPECT_SAME_FLOAT(end[0], r[0]);
        EXPECT_SAME_FLOAT(end[1], r[1]);
    }
}

TEST(MsdfPoint, InteriorAndExtrapolatedPoints) {
    static const struct {
        const char *description;
        msdf_EdgeSegment e;
        double param;
        float x, y;
    } cases[] = {
        {"line midpoint", edge(2, {{0, 0}, {3, 6}}), 0.5, 1.5f, 3},
        {"line beyond its end", edge(2, {{0, 0}, {3, 6}}), 2, 6, 12},
        {"line behind its start", edge(2, {{0, 0}, {3, 6}}), -1, -3, -6},
        {"quadratic apex", edge(3, {{0, 0}, {3, 3}, {6, 0}}), 0.5, 3, 1.5f},
        {"cubic arch middle", edge(4, {{0, 0}, {0, 3}, {3, 3}, {3, 0}}), 0.5, 1.5f, 2.25f},
        {"cubic arch at a quarter", edge(4, {{0, 0}, {0, 3}, {3, 3}, {3, 0}}), 0.25, 0.46875f,
         1.6875f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        msdf_Vec2 r;
        msdf_point(r, &c.e, c.param);
        EXPECT_SAME_FLOAT(c.x, r[0]);
        EXPECT_SAME_FLOAT(c.y, r[1]);
    }
}

TEST(MsdfPoint, EveryStepRoundsToFloat) {
    // de Casteljau through float intermediates; a single double evaluation of
    // the Bernstein form rounds to a different float for these x values.
    {
        SCOPED_TRACE("quadratic");
        const double t = 0.3;
        const float x0 = 0.1f, x1 = 0.1f, x2 = -1.3f;
        float expected = Blend(Blend(x0, x1, t), Blend(x1, x2, t), t);
        double direct = (1 - t) * (1 - t) * x0 + 2 * t * (1 - t) * x1 + t * t * x2;
        ASSERT_NE(expected, (float)direct);
        msdf_EdgeSegment e = edge(3, {{x0, 0}, {x1, 1}, {x2, 0}});
        msdf_Vec2 r;
        msdf_point(r, &e, t);
        EXPECT_SAME_FLOAT(expected, r[0]);
    }
    {
        SCOPED_TRACE("cubic");
        const double t = 0.7;
        const float x0 = 0.1f, x1 = 0.1f, x2 = 0.1f, x3 = 2.7f;
        float p12 = Blend(x1, x2, t), a = Blend(x0, x1, t), b = Blend(a, p12, t);
        float c = Blend(x2, x3, t), d = Blend(p12, c, t);
        float expected = Blend(b, d, t);
        double s = 1 - t;
        double direct = s * s * s * x0 + 3 * t * s * s * x1 + 3 * t * t * s * x2 + t * t * t * x3;
        ASSERT_NE(expected, (float)direct);
        msdf_EdgeSegment e = edge(4, {{x0, 0}, {x1, 1}, {x2, 1}, {x3, 0}});
        msdf_Vec2 r;
        msdf_point(r, &e, t);
        EXPECT_SAME_FLOAT(expected, r[0]);
    }
}

//-----------------------------------------------------------------------------
// Edge segments: directions
//-----------------------------------------------------------------------------

TEST(MsdfDirection, UnnormalisedTangents) {
    const msdf_EdgeSegment line = edge(2, {{0, 0}, {3, 6}});
    const msdf_EdgeSegment quad = edge(3, {{0, 0}, {3, 3}, {6, 0}});
    const msdf_EdgeSegment arch = edge(4, {{0, 0}, {0, 3}, {3, 3}, {3, 0}});
    // Coinciding first two points: the tangent at 0 vanishes.
    const msdf_EdgeSegment flatStart = edge(4, {{1, 1}, {1, 1}, {4, 2}, {6, 5}});
    // Coinciding last two points: the tangent at 1 vanishes.
    const msdf_EdgeSegment flatEnd = edge(4, {{1, 1}, {2, 4}, {6, 5}, {6, 5}});
    // p0 + p1 = p2 + p3: a cusp, the tangent at 0.5 vanishes.
    const msdf_EdgeSegment cusp = edge(4, {{0, 0}, {4, 4}, {0, 4}, {4, 0}});
    const struct {
        const char *description;
        const msdf_EdgeSegment *e;
        double param;
        float x, y;
    } cases[] = {
        {"line at 0", &line, 0, 3, 6},
        {"line at 0.3", &line, 0.3, 3, 6},
        {"line beyond the end", &line, 2, 3, 6},
        {"line behind the start", &line, -1, 3, 6},
        {"quadratic at 0 (half the derivative)", &quad, 0, 3, 3},
        {"quadratic at 0.5", &quad, 0.5, 3, 0},
        {"quadratic at 1", &quad, 1, 3, -3},
        {"cubic at 0", &arch, 0, 0, 3},
        {"cubic at 0.5 (a third of the derivative)", &arch, 0.5, 1.5f, 0},
        {"cubic at 1", &arch, 1, 0, -3},
        {"vanishing start tangent: p2 - p0", &flatStart, 0, 3, 1},
        {"tangent at the far end unaffected", &flatStart, 1, 2, 3},
        // The fallback is for a parameter of exactly 0: this tiny one makes
        // the tangent underflow to zero, which is returned as it is.
        {"vanishing tangent near, not at, 0", &flatStart, 1e-300, 0, 0},
        {"vanishing end tangent: p3 - p1", &flatEnd, 1, 4, 1},
        {"cusp: zero vector", &cusp, 0.5, 0, 0},
        {"cusp at 0 is a plain tangent", &cusp, 0, 4, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        msdf_Vec2 r = {99, 99};
        msdf_direction(r, c.e, c.param);
        EXPECT_EQ(c.x, r[0]);
        EXPECT_EQ(c.y, r[1]);
    }
}

//-----------------------------------------------------------------------------
// Edge segments: splitting into thirds
//-----------------------------------------------------------------------------

void ExpectPart(const msdf_EdgeSegment &e, const msdf_EdgeSegment &part,
                std::initializer_list<std::pair<float, float>> expected) {
    EXPECT_EQ(e.type, part.type);
    EXPECT_EQ(e.color, part.color);
    int i = 0;
    for (const auto &p : expected) {
        SCOPED_TRACE(::testing::Message() << "control point " << i);
        EXPECT_NEAR(p.first, part.p[i][0], 2e-6);
        EXPECT_NEAR(p.second, part.p[i][1], 2e-6);
        ++i;
    }
    for (; i < 4; ++i) {  // slots the kind does not use are left alone
        EXPECT_SAME_FLOAT(-777.0f, part.p[i][0]);
        EXPECT_SAME_FLOAT(-777.0f, part.p[i][1]);
    }
}

TEST(MsdfEdgeSplit, ThirdsOfEachKind) {
    const msdf_EdgeSegment line = edge(2, {{0, 0}, {3, 6}}, msdf_edgeColor_magenta);
    const msdf_EdgeSegment quad = edge(3, {{0, 0}, {3, 3}, {6, 0}}, msdf_edgeColor_yellow);
    const msdf_EdgeSegment arch =
        edge(4, {{0, 0}, {0, 3}, {3, 3}, {3, 0}}, msdf_edgeColor_cyan);
    msdf_EdgeSegment blank;
    for (auto &q : blank.p) q[0] = q[1] = -777.0f;
    blank.type = blank.color = -1;
    msdf_EdgeSegment parts[3][3];
    for (auto &row : parts)
        for (auto &p : row) p = blank;

    msdf_edgeSplit(&line, &parts[0][0], &parts[0][1], &parts[0][2]);
    {
        SCOPED_TRACE("line");
        ExpectPart(line, parts[0][0], {{0, 0}, {1, 2}});
        ExpectPart(line, parts[0][1], {{1, 2}, {2, 4}});
        ExpectPart(line, parts[0][2], {{2, 4}, {3, 6}});
    }
    msdf_edgeSplit(&quad, &parts[1][0], &parts[1][1], &parts[1][2]);
    {
        SCOPED_TRACE("quadratic");
        ExpectPart(quad, parts[1][0], {{0, 0}, {1, 1}, {2, 4.0f / 3}});
        ExpectPart(quad, parts[1][1], {{2, 4.0f / 3}, {3, 5.0f / 3}, {4, 4.0f / 3}});
        ExpectPart(quad, parts[1][2], {{4, 4.0f / 3}, {5, 1}, {6, 0}});
    }
    msdf_edgeSplit(&arch, &parts[2][0], &parts[2][1], &parts[2][2]);
    {
        SCOPED_TRACE("cubic");
        ExpectPart(arch, parts[2][0], {{0, 0}, {0, 1}, {1.0f / 3, 5.0f / 3}, {7.0f / 9, 2}});
        ExpectPart(arch, parts[2][1],
                   {{7.0f / 9, 2}, {11.0f / 9, 7.0f / 3}, {16.0f / 9, 7.0f / 3}, {20.0f / 9, 2}});
        ExpectPart(arch, parts[2][2], {{20.0f / 9, 2}, {8.0f / 3, 5.0f / 3}, {3, 1}, {3, 0}});
    }
}

TEST(MsdfEdgeSplit, ThirdsToTheBit) {
    // Awkward coordinates, so that another way of reaching the same points (a
    // float 1/3, other blend pairs, blends chained in double without rounding
    // to float between them) shows in the low bits. The bits were worked out
    // step by step outside the generator: every blend (1 - t) a + t b taken in
    // double from float points and rounded to float, t the double 1/3 or 2/3;
    // the quadratic's middle control blends at 5/9 and 4/9, then halves; the
    // cubic's middle controls blend the second de Casteljau levels from
    // either end. Chained in double instead, two coordinates of the cubic's
    // middle controls would end one bit higher, 0x3f9bf86b and 0x40617e4c.
    const msdf_EdgeSegment whole = edge(4, {{0.1f, -7.3f}, {2.7f, 0.37f}, {-1.3f, 9.1f}, {5.9f, -0.7f}});
    static const struct {
        const char *description;
        int type;
        uint32_t bits[3][4][2];  // part, control point, x and y
    } cases[] = {
        {"line",
         2,
         {{{0x3dcccccd, 0xc0e9999a}, {0x3f777778, 0xc097c963}},
          {{0x3f777778, 0xc097c963}, {0x3feaaaab, 0xc00bf259}},
          {{0x3feaaaab, 0xc00bf259}, {0x402ccccd, 0x3ebd70a4}}}},
        {"quadratic",
         3,
         {{{0x3dcccccd, 0xc0e9999a}, {0x3f777778, 0xc097c963}, {0x3f8ccccd, 0xc00468ad}},
          {{0x3f8ccccd, 0xc00468ad}, {0x3f9dddde, 0x3f1b05b0}, {0x3f222223, 0x40597531}},
          {{0x3f222223, 0x40597531}, {0x3d088895, 0x40c6147b}, {0xbfa66666, 0x4111999a}}}},
        {"cubic",
         4,
         {{{0x3dcccccd, 0xc0e9999a}, {0x3f777778, 0xc097c963}, {0x3f8ccccd, 0xc00468ad}, {0x3f94629c, 0xbb11a2ab}},
          {{0x3f94629c, 0xbb11a2ab}, {0x3f9bf86a, 0x40041fdc}, {0x3f9a12f7, 0x40617e4b}, {0x3fe314dc, 0x40698766}},
          {{0x3fe314dc, 0x40698766}, {0x40160b61, 0x40719080}, {0x40600000, 0x40244445}, {0x40bccccd, 0xbf333333}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        msdf_EdgeSegment e = whole;
        e.type = c.type;
        msdf_EdgeSegment p[3];
        msdf_edgeSplit(&e, &p[0], &p[1], &p[2]);
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < c.type; ++i) {
                SCOPED_TRACE(::testing::Message() << "part " << k << ", control point " << i);
                EXPECT_EQ(c.bits[k][i][0], Bits(p[k].p[i][0])) << std::hex << Bits(p[k].p[i][0]);
                EXPECT_EQ(c.bits[k][i][1], Bits(p[k].p[i][1])) << std::hex << Bits(p[k].p[i][1]);
            }
        }
    }
}

TEST(MsdfEdgeSegments, OtherTypesGiveZeroPointsAndLeaveSplitsAlone) {
    for (int type : {0, 1, 5, -1}) {
        SCOPED_TRACE(::testing::Message() << "type " << type);
        const msdf_EdgeSegment e = edge(type, {{1, 2}, {3, 4}, {5, 6}, {7, 8}});
        msdf_Vec2 r = {-5.5f, 6.5f};
        msdf_point(r, &e, 0.5);
        EXPECT_SAME_FLOAT(0.0f, r[0]);
        EXPECT_SAME_FLOAT(0.0f, r[1]);
        r[0] = -5.5f;
        r[1] = 6.5f;
        msdf_direction(r, &e, 0.0);
        EXPECT_SAME_FLOAT(0.0f, r[0]);
        EXPECT_SAME_FLOAT(0.0f, r[1]);

        msdf_EdgeSegment parts[3], before[3];
        std::memset(parts, 0xA5, sizeof parts);
        std::memcpy(before, parts, sizeof parts);
        msdf_edgeSplit(&e, &parts[0], &parts[1], &parts[2]);
        EXPECT_EQ(0, std::memcmp(before, parts, sizeof parts));
    }
}

}  // namespace
