// msdf_baseline.h - the reference generator for the benchmark and for the
// old-versus-new field comparison test: the straightforward evaluation that
// measures every pixel against every edge, and the clash repair that tests
// every pixel against all four neighbours. msdf.h must produce exactly its
// bits, faster; nothing else may use it.
//
// Everything lives in namespace msdf_baseline so that it can sit beside
// msdf.h in one program. Include it after msdf.h (or after the C headers and
// stb_truetype.h below), in one translation unit only: its functions have
// external linkage inside the namespace. Its body is pinned by the same
// pragmas as msdf.h, so both are built alike whatever the flags.
#ifndef MSDF_BASELINE_H
#define MSDF_BASELINE_H

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <stb_truetype.h>

#ifdef __FAST_MATH__
#error "msdf_baseline.h: the fields are specified to the bit; build without -ffast-math"
#endif
#if defined(__clang__)
#pragma float_control(push)
#pragma float_control(precise, on)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC push_options
#pragma GCC optimize("no-tree-vectorize", "fp-contract=off", "no-unsafe-math-optimizations", \
                     "no-finite-math-only")
#endif

namespace msdf_baseline {

//-----------------------------------------------------------------------------
// [SECTION] Types
//-----------------------------------------------------------------------------

typedef float msdf_Vec2[2];  // x, y

// Channel masks: bit 1 red, 2 green, 4 blue.
enum msdf_edgeColor {
    msdf_edgeColor_black = 0,
    msdf_edgeColor_red = 1,
    msdf_edgeColor_green = 2,
    msdf_edgeColor_yellow = 3,
    msdf_edgeColor_blue = 4,
    msdf_edgeColor_magenta = 5,
    msdf_edgeColor_cyan = 6,
    msdf_edgeColor_white = 7
};

typedef struct msdf_EdgeSegment {
    int color;       // msdf_edgeColor
    msdf_Vec2 p[4];  // control points; how many are used depends on type
    int type;        // 2 linear, 3 quadratic, 4 cubic (stb_truetype's vertex kinds)
} msdf_EdgeSegment;

typedef struct msdf_signedDistance {
    double dist;  // positive on the right of the edge's direction of travel
    double d;     // tie-break: 0 for an interior nearest point, else |cos| at the end
} msdf_signedDistance;

typedef struct msdf_Result {
    int glyphIdx;
    int left_bearing;  // not written by the generator
    int advance;       // not written by the generator
    float *rgb;        // width * height * 3 floats, top row first
    int width;
    int height;
    int yOffset;  // pixel y (up) of the lowest sample row, relative to the baseline
} msdf_Result;

typedef struct msdf_AllocCtx {
    void *(*alloc)(size_t size, void *ctx);
    void (*free)(void *ptr, void *ctx);  // may be null: then nothing is released
    void *ctx;
} msdf_AllocCtx;

typedef struct msdf_Indices {
    size_t start;  // the contour's move vertex
    size_t end;    // one past its last vertex
} msdf_Indices;

typedef struct msdf_Contour {
    msdf_EdgeSegment *edges;
    size_t edge_count;
} msdf_Contour;

typedef struct msdf_EdgePoint {
    msdf_signedDistance min_distance;
    msdf_EdgeSegment *near_edge;  // null while no edge was found
    double near_param;
} msdf_EdgePoint;

typedef struct msdf_MultiDistance {
    double r, g, b, med;
} msdf_MultiDistance;

typedef struct msdf_Clash {
    int x, y;  // column and stored row
} msdf_Clash;

//-----------------------------------------------------------------------------
// [SECTION] Vector and root-solving math
//-----------------------------------------------------------------------------

void msdf_getOrtho(msdf_Vec2 r, const msdf_Vec2 v, int polarity, int allow_zero);
// Unit perpendicular of v: (-y, x) with polarity, (y, -x) without. A zero v
// gives (0, +-1), or (0, 0) with allow_zero. r must not alias v.

void msdf_mix(msdf_Vec2 r, const msdf_Vec2 a, const msdf_Vec2 b, double weight);
// (1 - weight) a + weight b, blended in double. r may alias a or b.

int msdf_solveQuadratic(double x[2], double a, double b, double c);
// Real roots of a x^2 + b x + c; -1 when every x solves it.

int msdf_solveCubicNormed(double x[3], double a, double b, double c);
// Real roots of x^3 + a x^2 + b x + c: 1, 2 (x[1] the double root) or 3.

int msdf_solveCubic(double x[3], double a, double b, double c, double d);
// Real roots of a x^3 + b x^2 + c x + d; -1 when every x solves it.

//-----------------------------------------------------------------------------
// [SECTION] Edge segments
//-----------------------------------------------------------------------------
// Each dispatcher selects by e->type and leaves its outputs alone for any type
// other than 2, 3 and 4.

void msdf_linearPoint(msdf_Vec2 r, const msdf_EdgeSegment *e, double param);
void msdf_quadraticPoint(msdf_Vec2 r, const msdf_EdgeSegment *e, double param);
void msdf_cubicPoint(msdf_Vec2 r, const msdf_EdgeSegment *e, double param);
void msdf_point(msdf_Vec2 r, const msdf_EdgeSegment *e, double param);
// The point of e at param, 0 at the start and 1 at the end.

void msdf_linearDirection(msdf_Vec2 r, const msdf_EdgeSegment *e, double param);
void msdf_quadraticDirection(msdf_Vec2 r, const msdf_EdgeSegment *e, double param);
void msdf_cubicDirection(msdf_Vec2 r, const msdf_EdgeSegment *e, double param);
void msdf_direction(msdf_Vec2 r, const msdf_EdgeSegment *e, double param);
// The tangent of e at param, not normalised: its length matters to callers.

void msdf_linearSplit(const msdf_EdgeSegment *e, msdf_EdgeSegment *p1, msdf_EdgeSegment *p2,
                      msdf_EdgeSegment *p3);
void msdf_quadraticSplit(const msdf_EdgeSegment *e, msdf_EdgeSegment *p1, msdf_EdgeSegment *p2,
                         msdf_EdgeSegment *p3);
void msdf_cubicSplit(const msdf_EdgeSegment *e, msdf_EdgeSegment *p1, msdf_EdgeSegment *p2,
                     msdf_EdgeSegment *p3);
void msdf_edgeSplit(const msdf_EdgeSegment *e, msdf_EdgeSegment *p1, msdf_EdgeSegment *p2,
                    msdf_EdgeSegment *p3);
// The thirds of e on [0, 1/3], [1/3, 2/3], [2/3, 1], each with e's type and
// color. The parts must be distinct from e and from each other.

//-----------------------------------------------------------------------------
// [SECTION] Segment distance
//-----------------------------------------------------------------------------

msdf_signedDistance msdf_linearDist(const msdf_EdgeSegment *e, const msdf_Vec2 origin,
                                    double *param);
msdf_signedDistance msdf_quadraticDist(const msdf_EdgeSegment *e, const msdf_Vec2 origin,
                                       double *param);
msdf_signedDistance msdf_cubicDist(const msdf_EdgeSegment *e, const msdf_Vec2 origin,
                                   double *param);
// Signed distance from origin to e and the parameter of the nearest point,
// extrapolated below 0 or above 1 when that point is an end the origin lies
// beyond. The caller picks the function that matches e->type.

void msdf_distToPseudo(msdf_signedDistance *distance, const msdf_Vec2 origin, double param,
                       const msdf_EdgeSegment *e);
// Beyond an end (param < 0 or > 1), replaces distance by the signed distance to
// the tangent line through that end when it is no farther.

int msdf_signedCompare(msdf_signedDistance a, msdf_signedDistance b);
// 1 when a ranks strictly nearer than b: smaller |dist|, then smaller d.

//-----------------------------------------------------------------------------
// [SECTION] Edge colouring
//-----------------------------------------------------------------------------

int msdf_isCorner(const msdf_Vec2 a, const msdf_Vec2 b, double threshold);
// 1 when the unit directions a (arriving) and b (leaving) meet at a corner:
// a turn of 90 degrees or more, or |cross| above threshold.

void msdf_switchColor(int *color, uint64_t *seed, int banned);
// The next colour of the walk, never sharing a lone channel with banned.

//-----------------------------------------------------------------------------
// [SECTION] Distance field evaluation
//-----------------------------------------------------------------------------

double msdf_shoelace(const float a[2], const float b[2]);
// (b.x - a.x) (a.y + b.y) in float, widened: one term of -2 x signed area.

//-----------------------------------------------------------------------------
// [SECTION] Clash correction
//-----------------------------------------------------------------------------

int msdf_pixelClash(const float a[3], const float b[3], double threshold);
// 1 when pixel a clashes with its neighbour b and a is the one to repair.

//-----------------------------------------------------------------------------
// [SECTION] Generator entry and outline import
//-----------------------------------------------------------------------------

int msdf_genGlyph(msdf_Result *result, stbtt_fontinfo *font, int stbttGlyphIndex,
                  uint32_t borderWidth, float scale, float range, msdf_AllocCtx *alloc);
// Generates the field of one glyph: its box at scale, ceiled, plus borderWidth
// pixels on every side. alloc may be null (malloc and free); a supplied context
// needs an alloc, and its free, if any, must accept blocks from the C heap (the
// outline comes from stb_truetype). Returns 1 and fills result, whose rgb then
// belongs to the caller; returns 0 for a glyph without outline, or one whose
// element count or sample coordinates do not fit an int, writing nothing and
// keeping no block.




//-----------------------------------------------------------------------------
// [SECTION] Vector and root-solving math
//-----------------------------------------------------------------------------

// max(min(a, b), min(max(a, b), c)), each min and max written out so that a
// not-a-number falls the way the comparisons make it fall.
static double msdf_median(double a, double b, double c)
{
    double lo = a < b ? a : b;
    double hi = a > b ? a : b;
    double mid = hi < c ? hi : c;
    return lo > mid ? lo : mid;
}

// Zero and not-a-number count as negative: a point exactly on an edge's line
// is never "inside" by its sign alone.
static int msdf_nonZeroSign(double n)
{
    return n > 0 ? 1 : -1;
}

static double msdf_cross(const msdf_Vec2 a, const msdf_Vec2 b)
{
    return (double)(a[0] * b[1] - a[1] * b[0]);
}

static void msdf_v2Scale(msdf_Vec2 r, const msdf_Vec2 v, float s)
{
    r[0] = v[0] * s;
    r[1] = v[1] * s;
}

static float msdf_v2MulInner(const msdf_Vec2 a, const msdf_Vec2 b)
{
    float p = 0.0f;
    p += a[0] * b[0];
    p += a[1] * b[1];
    return p;
}

static float msdf_v2Leng(const msdf_Vec2 v)
{
    return sqrtf(msdf_v2MulInner(v, v));
}

// The length is taken before anything is stored, so r may be v. A zero vector
// comes out not-a-number: callers that can meet one rely on that.
static void msdf_v2Norm(msdf_Vec2 r, const msdf_Vec2 v)
{
    float k = (float)(1.0 / (double)msdf_v2Leng(v));
    msdf_v2Scale(r, v, k);
}

static void msdf_v2Sub(msdf_Vec2 r, const msdf_Vec2 a, const msdf_Vec2 b)
{
    r[0] = a[0] - b[0];
    r[1] = a[1] - b[1];
}

static void msdf__v2Copy(msdf_Vec2 r, const msdf_Vec2 a)
{
    r[0] = a[0];
    r[1] = a[1];
}

void msdf_getOrtho(msdf_Vec2 r, const msdf_Vec2 v, int polarity, int allow_zero)
{
    double len = (double)msdf_v2Leng(v);
    if (len == 0) {
        r[0] = 0.0f;
        r[1] = allow_zero ? 0.0f : (polarity ? 1.0f : -1.0f);
        return;
    }
    if (polarity) {  // +90 degrees
        r[0] = (float)(-(double)v[1] / len);
        r[1] = (float)((double)v[0] / len);
    } else {  // -90 degrees
        r[0] = (float)((double)v[1] / len);
        r[1] = (float)(-(double)v[0] / len);
    }
}

void msdf_mix(msdf_Vec2 r, const msdf_Vec2 a, const msdf_Vec2 b, double weight)
{
    r[0] = (float)((1.0 - weight) * (double)a[0] + weight * (double)b[0]);
    r[1] = (float)((1.0 - weight) * (double)a[1] + weight * (double)b[1]);
}

int msdf_solveQuadratic(double x[2], double a, double b, double c)
{
    if (fabs(a) < 1e-14) {
        if (fabs(b) < 1e-14) {
            if (c == 0)
                return -1;
            return 0;
        }
        x[0] = -c / b;
        return 1;
    }
    double dscr = b * b - (4 * a) * c;
    if (dscr > 0) {
        double s = sqrt(dscr);
        x[0] = (s - b) / (a + a);
        x[1] = (-b - s) / (a + a);
        return 2;
    } else if (dscr == 0) {
        x[0] = -b / (a + a);
        return 1;
    }
    return 0;
}

int msdf_solveCubicNormed(double x[3], double a, double b, double c)
{
    double a2 = a * a;
    double q = (a2 - 3 * b) / 9;
    double r = (a * (2 * a2 - 9 * b) + 27 * c) / 54;
    double r2 = r * r;
    double q3 = q * q * q;
    if (r2 < q3) {
        // Three real roots: the trigonometric form.
        double t = r / sqrt(q3);
        if (t < -1)
            t = -1;
        if (t > 1)
            t = 1;
        t = acos(t);
        a /= 3;
        q = -2 * sqrt(q);
        x[0] = q * cos(t / 3) - a;
        x[1] = q * cos((t + 6.283185307179586) / 3) - a;
        x[2] = q * cos((t - 6.283185307179586) / 3) - a;
        return 3;
    }
    // One real root and a complex pair (Cardano); the pair's imaginary part
    // decides whether it has collapsed into a real double root.
    double A = -pow(fabs(r) + sqrt(r2 - q3), 0.3333333333333333);
    if (r < 0)
        A = -A;
    double B = A == 0 ? 0 : q / A;
    a /= 3;
    x[0] = (A + B) - a;
    x[1] = -0.5 * (A + B) - a;
    x[2] = 0.8660254037844386 * (A - B);
    if (fabs(x[2]) < 1e-14)
        return 2;
    return 1;
}

int msdf_solveCubic(double x[3], double a, double b, double c, double d)
{
    if (fabs(a) < 1e-14)
        return msdf_solveQuadratic(x, b, c, d);
    return msdf_solveCubicNormed(x, b / a, c / a, d / a);
}

//-----------------------------------------------------------------------------
// [SECTION] Edge segments
//-----------------------------------------------------------------------------

void msdf_linearPoint(msdf_Vec2 r, const msdf_EdgeSegment *e, double param)
{
    msdf_mix(r, e->p[0], e->p[1], param);
}

// Two levels of de Casteljau over three consecutive control points.
static void msdf__blend3(msdf_Vec2 r, const msdf_Vec2 p0, const msdf_Vec2 p1, const msdf_Vec2 p2,
                         double t)
{
    msdf_Vec2 a, b;
    msdf_mix(a, p0, p1, t);
    msdf_mix(b, p1, p2, t);
    msdf_mix(r, a, b, t);
}

void msdf_quadraticPoint(msdf_Vec2 r, const msdf_EdgeSegment *e, double param)
{
    msdf__blend3(r, e->p[0], e->p[1], e->p[2], param);
}

void msdf_cubicPoint(msdf_Vec2 r, const msdf_EdgeSegment *e, double param)
{
    msdf_Vec2 p12, a, b, c, d;
    msdf_mix(p12, e->p[1], e->p[2], param);
    msdf_mix(a, e->p[0], e->p[1], param);
    msdf_mix(b, a, p12, param);
    msdf_mix(c, e->p[2], e->p[3], param);
    msdf_mix(d, p12, c, param);
    msdf_mix(r, b, d, param);
}

void msdf_point(msdf_Vec2 r, const msdf_EdgeSegment *e, double param)
{
    switch (e->type) {
    case 2: msdf_linearPoint(r, e, param); break;
    case 3: msdf_quadraticPoint(r, e, param); break;
    case 4: msdf_cubicPoint(r, e, param); break;
    default:  // as msdf.h: a defined zero, so -O3 sees every output written
        r[0] = 0.0f;
        r[1] = 0.0f;
        break;
    }
}

void msdf_linearDirection(msdf_Vec2 r, const msdf_EdgeSegment *e, double param)
{
    (void)param;
    msdf_v2Sub(r, e->p[1], e->p[0]);
}

// Half the derivative.
void msdf_quadraticDirection(msdf_Vec2 r, const msdf_EdgeSegment *e, double param)
{
    msdf_Vec2 a, b;
    msdf_v2Sub(a, e->p[1], e->p[0]);
    msdf_v2Sub(b, e->p[2], e->p[1]);
    msdf_mix(r, a, b, param);
}

// A third of the derivative. Where a control point sits on its end point the
// tangent vanishes at that end; the chord to the next point over stands in.
void msdf_cubicDirection(msdf_Vec2 r, const msdf_EdgeSegment *e, double param)
{
    msdf_Vec2 a, b, c, d, tangent;
    msdf_v2Sub(a, e->p[1], e->p[0]);
    msdf_v2Sub(b, e->p[2], e->p[1]);
    msdf_mix(c, a, b, param);
    msdf_v2Sub(a, e->p[3], e->p[2]);
    msdf_mix(d, b, a, param);
    msdf_mix(tangent, c, d, param);
    if (tangent[0] == 0 && tangent[1] == 0) {
        if (param == 0) {
            msdf_v2Sub(r, e->p[2], e->p[0]);
        } else if (param == 1) {
            msdf_v2Sub(r, e->p[3], e->p[1]);
        } else {
            r[0] = 0.0f;
            r[1] = 0.0f;
        }
        return;
    }
    msdf__v2Copy(r, tangent);
}

void msdf_direction(msdf_Vec2 r, const msdf_EdgeSegment *e, double param)
{
    switch (e->type) {
    case 2: msdf_linearDirection(r, e, param); break;
    case 3: msdf_quadraticDirection(r, e, param); break;
    case 4: msdf_cubicDirection(r, e, param); break;
    default:  // as msdf.h: a defined zero, so -O3 sees every output written
        r[0] = 0.0f;
        r[1] = 0.0f;
        break;
    }
}

#define MSDF_BASELINE__THIRD 0.3333333333333333
#define MSDF_BASELINE__TWO_THIRDS 0.6666666666666666

static void msdf__splitHeader(const msdf_EdgeSegment *e, msdf_EdgeSegment *p1, msdf_EdgeSegment *p2,
                              msdf_EdgeSegment *p3)
{
    p1->type = p2->type = p3->type = e->type;
    p1->color = p2->color = p3->color = e->color;
}

// The inner joints come from the same point evaluation on both sides, so the
// parts meet exactly.
void msdf_linearSplit(const msdf_EdgeSegment *e, msdf_EdgeSegment *p1, msdf_EdgeSegment *p2,
                      msdf_EdgeSegment *p3)
{
    msdf__v2Copy(p1->p[0], e->p[0]);
    msdf_point(p1->p[1], e, MSDF_BASELINE__THIRD);
    msdf_point(p2->p[0], e, MSDF_BASELINE__THIRD);
    msdf_point(p2->p[1], e, MSDF_BASELINE__TWO_THIRDS);
    msdf_point(p3->p[0], e, MSDF_BASELINE__TWO_THIRDS);
    msdf__v2Copy(p3->p[1], e->p[1]);
    msdf__splitHeader(e, p1, p2, p3);
}

void msdf_quadraticSplit(const msdf_EdgeSegment *e, msdf_EdgeSegment *p1, msdf_EdgeSegment *p2,
                         msdf_EdgeSegment *p3)
{
    msdf_Vec2 a, b;
    msdf__v2Copy(p1->p[0], e->p[0]);
    msdf_mix(p1->p[1], e->p[0], e->p[1], MSDF_BASELINE__THIRD);
    msdf_point(p1->p[2], e, MSDF_BASELINE__THIRD);

    msdf_point(p2->p[0], e, MSDF_BASELINE__THIRD);
    msdf_mix(a, e->p[0], e->p[1], 0.5555555555555556);
    msdf_mix(b, e->p[1], e->p[2], 0.4444444444444444);
    msdf_mix(p2->p[1], a, b, 0.5);
    msdf_point(p2->p[2], e, MSDF_BASELINE__TWO_THIRDS);

    msdf_point(p3->p[0], e, MSDF_BASELINE__TWO_THIRDS);
    msdf_mix(p3->p[1], e->p[1], e->p[2], MSDF_BASELINE__TWO_THIRDS);
    msdf__v2Copy(p3->p[2], e->p[2]);
    msdf__splitHeader(e, p1, p2, p3);
}

// Second de Casteljau level at t, from the start (A) and from the end (B).
static void msdf__cubicA(msdf_Vec2 r, const msdf_EdgeSegment *e, double t)
{
    msdf__blend3(r, e->p[0], e->p[1], e->p[2], t);
}

static void msdf__cubicB(msdf_Vec2 r, const msdf_EdgeSegment *e, double t)
{
    msdf__blend3(r, e->p[1], e->p[2], e->p[3], t);
}

void msdf_cubicSplit(const msdf_EdgeSegment *e, msdf_EdgeSegment *p1, msdf_EdgeSegment *p2,
                     msdf_EdgeSegment *p3)
{
    msdf_Vec2 a, b;
    msdf__v2Copy(p1->p[0], e->p[0]);
    msdf_mix(p1->p[1], e->p[0], e->p[1], MSDF_BASELINE__THIRD);
    msdf__cubicA(p1->p[2], e, MSDF_BASELINE__THIRD);
    msdf_point(p1->p[3], e, MSDF_BASELINE__THIRD);

    msdf_point(p2->p[0], e, MSDF_BASELINE__THIRD);
    msdf__cubicA(a, e, MSDF_BASELINE__THIRD);
    msdf__cubicB(b, e, MSDF_BASELINE__THIRD);
    msdf_mix(p2->p[1], a, b, MSDF_BASELINE__TWO_THIRDS);
    msdf__cubicA(a, e, MSDF_BASELINE__TWO_THIRDS);
    msdf__cubicB(b, e, MSDF_BASELINE__TWO_THIRDS);
    msdf_mix(p2->p[2], a, b, MSDF_BASELINE__THIRD);
    msdf_point(p2->p[3], e, MSDF_BASELINE__TWO_THIRDS);

    msdf_point(p3->p[0], e, MSDF_BASELINE__TWO_THIRDS);
    msdf__cubicB(p3->p[1], e, MSDF_BASELINE__TWO_THIRDS);
    msdf_mix(p3->p[2], e->p[2], e->p[3], MSDF_BASELINE__TWO_THIRDS);
    msdf__v2Copy(p3->p[3], e->p[3]);
    msdf__splitHeader(e, p1, p2, p3);
}

void msdf_edgeSplit(const msdf_EdgeSegment *e, msdf_EdgeSegment *p1, msdf_EdgeSegment *p2,
                    msdf_EdgeSegment *p3)
{
    switch (e->type) {
    case 2: msdf_linearSplit(e, p1, p2, p3); break;
    case 3: msdf_quadraticSplit(e, p1, p2, p3); break;
    case 4: msdf_cubicSplit(e, p1, p2, p3); break;
    default: break;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Segment distance
//-----------------------------------------------------------------------------
// Sign: for the nearest point P with direction D there, the distance is
// positive when cross(D, P - origin) > 0, i.e. when the origin lies to the
// right of the direction of travel. With clockwise outer contours (y up) that
// is inside the glyph:
//
//        D --->
//   ====P========  edge
//        |
//        origin      cross(D, P - origin) > 0: right-hand side, positive

static msdf_signedDistance msdf__sd(double dist, double d)
{
    msdf_signedDistance s;
    s.dist = dist;
    s.d = d;
    return s;
}

// |v| widened, signed by the side of dir that v points to.
static double msdf__signedLength(const msdf_Vec2 v, const msdf_Vec2 dir)
{
    return msdf_nonZeroSign(msdf_cross(dir, v)) * (double)msdf_v2Leng(v);
}

msdf_signedDistance msdf_linearDist(const msdf_EdgeSegment *e, const msdf_Vec2 origin,
                                    double *param)
{
    msdf_Vec2 aq, ab, eq;
    msdf_v2Sub(aq, origin, e->p[0]);
    msdf_v2Sub(ab, e->p[1], e->p[0]);
    *param = (double)(msdf_v2MulInner(aq, ab) / msdf_v2MulInner(ab, ab));
    msdf_v2Sub(eq, *param > 0.5 ? e->p[1] : e->p[0], origin);
    double endpoint_distance = (double)msdf_v2Leng(eq);
    if (*param > 0 && *param < 1) {
        msdf_Vec2 ab_ortho;
        msdf_getOrtho(ab_ortho, ab, 0, 0);
        double ortho_dist = (double)msdf_v2MulInner(ab_ortho, aq);
        if (fabs(ortho_dist) < endpoint_distance)
            return msdf__sd(ortho_dist, 0);
    }
    msdf_v2Norm(ab, ab);
    msdf_v2Norm(eq, eq);
    double dist = msdf_nonZeroSign(msdf_cross(aq, ab)) * endpoint_distance;
    return msdf__sd(dist, (double)fabsf(msdf_v2MulInner(ab, eq)));
}

// The curve is p0 + 2t ab + t^2 br; the distance is stationary at the roots of
// a cubic in t.
msdf_signedDistance msdf_quadraticDist(const msdf_EdgeSegment *e, const msdf_Vec2 origin,
                                       double *param)
{
    const float *p0 = e->p[0], *p1 = e->p[1], *p2 = e->p[2];
    msdf_Vec2 qa, ab, br, v, dir;
    msdf_v2Sub(qa, p0, origin);
    msdf_v2Sub(ab, p1, p0);
    br[0] = ((p2[0] + p0[0]) - p1[0]) - p1[0];
    br[1] = ((p2[1] + p0[1]) - p1[1]) - p1[1];

    double a = (double)msdf_v2MulInner(br, br);
    double b = (double)(3 * msdf_v2MulInner(ab, br));
    double c = (double)(msdf_v2MulInner(qa, br) + (msdf_v2MulInner(ab, ab) + msdf_v2MulInner(ab, ab)));
    double d = (double)msdf_v2MulInner(qa, ab);
    double t[3];
    int solutions = msdf_solveCubic(t, a, b, c, d);

    double min_distance = msdf__signedLength(qa, ab);
    *param = (double)(-msdf_v2MulInner(qa, ab) / msdf_v2MulInner(ab, ab));

    msdf_v2Sub(v, p2, origin);
    msdf_v2Sub(dir, p2, p1);
    double distance = msdf__signedLength(v, dir);
    if (fabs(distance) < fabs(min_distance)) {
        msdf_Vec2 oq;
        min_distance = distance;
        msdf_v2Sub(oq, origin, p1);
        *param = (double)(msdf_v2MulInner(oq, dir) / msdf_v2MulInner(dir, dir));
    }

    msdf_v2Sub(dir, p2, p0);
    for (int i = 0; i < solutions; ++i) {
        if (t[i] > 0 && t[i] < 1) {
            msdf_Vec2 end_point;
            end_point[0] = (float)((double)p0[0] + (double)ab[0] * (t[i] + t[i]) + (double)br[0] * (t[i] * t[i]));
            end_point[1] = (float)((double)p0[1] + (double)ab[1] * (t[i] + t[i]) + (double)br[1] * (t[i] * t[i]));
            msdf_v2Sub(v, end_point, origin);
            distance = msdf__signedLength(v, dir);
            if (fabs(distance) <= fabs(min_distance)) {
                min_distance = distance;
                *param = t[i];
            }
        }
    }

    if (*param >= 0 && *param <= 1)
        return msdf__sd(min_distance, 0);

    msdf_Vec2 aa, bb;
    msdf_v2Norm(ab, ab);
    msdf_v2Norm(qa, qa);
    msdf_v2Sub(aa, p2, p1);
    msdf_v2Norm(aa, aa);
    msdf_v2Sub(bb, p2, origin);
    msdf_v2Norm(bb, bb);
    if (*param < 0.5)
        return msdf__sd(min_distance, (double)fabsf(msdf_v2MulInner(ab, qa)));
    return msdf__sd(min_distance, (double)fabsf(msdf_v2MulInner(aa, bb)));
}

// The curve is p0 + 3t ab + 3t^2 br + t^3 as. No closed form: Newton steps
// from five evenly spaced starts, each bounded to the same four updates.
msdf_signedDistance msdf_cubicDist(const msdf_EdgeSegment *e, const msdf_Vec2 origin,
                                   double *param)
{
    const float *p0 = e->p[0], *p1 = e->p[1], *p2 = e->p[2], *p3 = e->p[3];
    msdf_Vec2 qa, ab, br, as, t21, t32, ep_dir, a;
    msdf_v2Sub(qa, p0, origin);
    msdf_v2Sub(ab, p1, p0);
    msdf_v2Sub(t21, p2, p1);
    msdf_v2Sub(br, t21, ab);
    msdf_v2Sub(t32, p3, p2);
    msdf_v2Sub(as, t32, t21);
    msdf_v2Sub(as, as, br);

    msdf_direction(ep_dir, e, 0);
    double min_distance = msdf__signedLength(qa, ep_dir);
    *param = (double)(-msdf_v2MulInner(qa, ep_dir) / msdf_v2MulInner(ep_dir, ep_dir));

    msdf_v2Sub(a, p3, origin);
    msdf_direction(ep_dir, e, 1);
    double distance = msdf__signedLength(a, ep_dir);
    if (fabs(distance) < fabs(min_distance)) {
        min_distance = distance;
        a[0] = (ep_dir[0] + origin[0]) - p3[0];
        a[1] = (ep_dir[1] + origin[1]) - p3[1];
        *param = (double)(msdf_v2MulInner(a, ep_dir) / msdf_v2MulInner(ep_dir, ep_dir));
    }

    const int search_starts = 4;
    for (int i = 0; i <= search_starts; ++i) {
        double t = (double)i / search_starts;
        for (int step = 0;; ++step) {
            msdf_Vec2 qpt, dir, d1, d2;
            msdf_point(qpt, e, t);
            msdf_v2Sub(qpt, qpt, origin);
            msdf_direction(dir, e, t);
            distance = msdf__signedLength(qpt, dir);
            if (fabs(distance) < fabs(min_distance)) {
                min_distance = distance;
                *param = t;
            }
            if (step == search_starts)
                break;
            for (int k = 0; k < 2; ++k) {
                float as3 = 3 * as[k], br6 = 6 * br[k], ab3 = 3 * ab[k], as6 = 6 * as[k];
                d1[k] = (float)(((double)as3 * t * t + (double)br6 * t) + (double)ab3);
                d2[k] = (float)((double)as6 * t + (double)br6);
            }
            t = t - (double)(msdf_v2MulInner(qpt, d1) / (msdf_v2MulInner(qpt, d2) + msdf_v2MulInner(d1, d1)));
            if (t < 0 || t > 1)
                break;
        }
    }

    if (*param >= 0 && *param <= 1)
        return msdf__sd(min_distance, 0);

    msdf_Vec2 d0, d1;
    msdf_direction(d0, e, 0);
    msdf_v2Norm(d0, d0);
    msdf_direction(d1, e, 1);
    msdf_v2Norm(d1, d1);
    msdf_v2Norm(qa, qa);
    msdf_v2Sub(a, p3, origin);
    msdf_v2Norm(a, a);
    if (*param < 0.5)
        return msdf__sd(min_distance, (double)fabsf(msdf_v2MulInner(d0, qa)));
    return msdf__sd(min_distance, (double)fabsf(msdf_v2MulInner(d1, a)));
}

// The tangent line through the end at t (0 or 1) continues the edge beyond
// it. Its distance stands in when the origin lies beyond that end, so that
// neighbouring edges' channels do not meet in a rounded bevel at corners.
static void msdf__pseudoBeyondEnd(msdf_signedDistance *distance, const msdf_Vec2 origin,
                                  const msdf_EdgeSegment *e, double t)
{
    msdf_Vec2 dir, end, q;
    msdf_direction(dir, e, t);
    msdf_v2Norm(dir, dir);
    msdf_point(end, e, t);
    msdf_v2Sub(q, origin, end);
    double ts = (double)msdf_v2MulInner(q, dir);
    if (t == 0 ? ts < 0 : ts > 0) {
        double pseudo_dist = msdf_cross(q, dir);
        if (fabs(pseudo_dist) <= fabs(distance->dist)) {
            distance->dist = pseudo_dist;
            distance->d = 0;
        }
    }
}

void msdf_distToPseudo(msdf_signedDistance *distance, const msdf_Vec2 origin, double param,
                       const msdf_EdgeSegment *e)
{
    if (param < 0)
        msdf__pseudoBeyondEnd(distance, origin, e, 0);
    else if (param > 1)
        msdf__pseudoBeyondEnd(distance, origin, e, 1);
}

int msdf_signedCompare(msdf_signedDistance a, msdf_signedDistance b)
{
    return fabs(a.dist) < fabs(b.dist) || (fabs(a.dist) == fabs(b.dist) && a.d < b.d);
}

//-----------------------------------------------------------------------------
// [SECTION] Edge colouring
//-----------------------------------------------------------------------------

int msdf_isCorner(const msdf_Vec2 a, const msdf_Vec2 b, double threshold)
{
    return msdf_v2MulInner(a, b) <= 0 || fabs(msdf_cross(a, b)) > threshold;
}

void msdf_switchColor(int *color, uint64_t *seed, int banned)
{
    static const int start[3] = { msdf_edgeColor_cyan, msdf_edgeColor_magenta, msdf_edgeColor_yellow };
    int combined = *color & banned;
    if (combined == msdf_edgeColor_red || combined == msdf_edgeColor_green || combined == msdf_edgeColor_blue) {
        *color = combined ^ msdf_edgeColor_white;
        return;
    }
    if (*color == msdf_edgeColor_black || *color == msdf_edgeColor_white) {
        *color = start[*seed % 3];
        *seed /= 3;
        return;
    }
    int shifted = *color << (1 + (int)(*seed & 1));
    *color = (shifted | (shifted >> 3)) & msdf_edgeColor_white;
    *seed >>= 1;
}

static void msdf__replaceEdges(msdf_Contour *contour, const msdf_EdgeSegment *parts, size_t room,
                               const msdf_AllocCtx *ctx)
{
    if (ctx->free)
        ctx->free(contour->edges, ctx->ctx);
    contour->edges = (msdf_EdgeSegment *)ctx->alloc(sizeof(msdf_EdgeSegment) * room, ctx->ctx);
    contour->edge_count = 0;
    for (size_t k = 0; k < room && parts[k].type != 0; ++k)
        contour->edges[contour->edge_count++] = parts[k];
}

// Two edges that meet at a corner never share a colour, so the channels keep
// the corner sharp where the median of three rounds it off. The seed starts
// at 0 and only ever shrinks, so every glyph is coloured the same way each run.
static void msdf__colorEdges(msdf_Contour *contours, int contour_count, const msdf_AllocCtx *ctx)
{
    uint64_t seed = 0;
    double anglethreshold = 3.0;
    double crossthreshold = sin(anglethreshold);
    size_t corner_count = 0;
    for (int i = 0; i < contour_count; ++i)
        corner_count += contours[i].edge_count;
    int *corners = (int *)ctx->alloc(sizeof(int) * corner_count, ctx->ctx);

    for (int i = 0; i < contour_count; ++i) {
        msdf_Contour *contour = &contours[i];
        msdf_EdgeSegment *edges = contour->edges;
        size_t m = contour->edge_count;
        int cornerIndex = 0;

        // Corner j is the joint where edge j begins; the first joint examined
        // is the one that closes the contour.
        if (m > 0) {
            msdf_Vec2 prev_dir, dir;
            msdf_direction(prev_dir, &edges[m - 1], 1.0);
            for (size_t j = 0; j < m; ++j) {
                msdf_direction(dir, &edges[j], 0.0);
                msdf_v2Norm(dir, dir);
                msdf_v2Norm(prev_dir, prev_dir);
                if (msdf_isCorner(prev_dir, dir, crossthreshold))
                    corners[cornerIndex++] = (int)j;
                msdf_direction(prev_dir, &edges[j], 1.0);
            }
        }

        if (cornerIndex == 0) {
            for (size_t j = 0; j < m; ++j)
                edges[j].color = msdf_edgeColor_white;
        } else if (cornerIndex == 1) {
            // A teardrop: three colours along the contour, the two ends of the
            // walk meeting at the corner differing.
            int colors[3] = { msdf_edgeColor_white, msdf_edgeColor_white, msdf_edgeColor_black };
            msdf_switchColor(&colors[0], &seed, msdf_edgeColor_black);
            colors[2] = colors[0];
            msdf_switchColor(&colors[2], &seed, msdf_edgeColor_black);
            int corner = corners[0];
            if (m >= 3) {
                for (size_t j = 0; j < m; ++j) {
                    int k = (int)(((3.0 + 2.875 * (double)j / (double)(m - 1)) - 1.4375) + 0.5);
                    edges[(corner + j) % m].color = colors[k - 2];
                }
            } else {
                // Too few edges to carry three colours: cut them into thirds.
                msdf_EdgeSegment parts[7];
                memset(parts, 0, sizeof parts);
                msdf_edgeSplit(&edges[0], &parts[3 * corner], &parts[1 + 3 * corner], &parts[2 + 3 * corner]);
                if (m >= 2) {
                    msdf_edgeSplit(&edges[1], &parts[3 - 3 * corner], &parts[4 - 3 * corner],
                                   &parts[5 - 3 * corner]);
                    parts[0].color = parts[1].color = colors[0];
                    parts[2].color = parts[3].color = colors[1];
                    parts[4].color = parts[5].color = colors[2];
                } else {
                    parts[0].color = colors[0];
                    parts[1].color = colors[1];
                    parts[2].color = colors[2];
                }
                msdf__replaceEdges(contour, parts, 7, ctx);
            }
        } else {
            // One colour per stretch between corners; the last stretch is
            // kept off the first one's colour as well as its neighbour's.
            int spline = 0;
            int start = corners[0];
            int color = msdf_edgeColor_white;
            msdf_switchColor(&color, &seed, msdf_edgeColor_black);
            int initial_color = color;
            for (size_t j = 0; j < m; ++j) {
                size_t index = (start + j) % m;
                if (spline + 1 < cornerIndex && corners[spline + 1] == (int)index) {
                    ++spline;
                    msdf_switchColor(&color, &seed,
                                     spline == cornerIndex - 1 ? initial_color : msdf_edgeColor_black);
                }
                edges[index].color = color;
            }
        }
    }

    if (ctx->free)
        ctx->free(corners, ctx->ctx);

    // A single smooth edge cannot close a contour for the distance test's
    // purposes; its thirds can.
    for (int i = 0; i < contour_count; ++i) {
        if (contours[i].edge_count == 1) {
            msdf_EdgeSegment parts[3];
            msdf_edgeSplit(&contours[i].edges[0], &parts[0], &parts[1], &parts[2]);
            msdf__replaceEdges(&contours[i], parts, 3, ctx);
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Distance field evaluation
//-----------------------------------------------------------------------------

double msdf_shoelace(const float a[2], const float b[2])
{
    return (double)((b[0] - a[0]) * (a[1] + b[1]));
}

// The shoelace sum is -2 x the signed area (y up), so a clockwise contour
// gets +1 and a counter-clockwise one -1.
static void msdf__contourWindings(int *windings, const msdf_Contour *contours, int contour_count)
{
    for (int i = 0; i < contour_count; ++i) {
        const msdf_EdgeSegment *edges = contours[i].edges;
        size_t n = contours[i].edge_count;
        double total = 0;
        if (n == 0) {
            windings[i] = 0;
            continue;
        }
        if (n == 2) {
            // Two start points span no area: sample the middles too.
            msdf_Vec2 a, b, c, d;
            msdf_point(a, &edges[0], 0);
            msdf_point(b, &edges[0], 0.5);
            msdf_point(c, &edges[1], 0);
            msdf_point(d, &edges[1], 0.5);
            total += msdf_shoelace(a, b);
            total += msdf_shoelace(b, c);
            total += msdf_shoelace(c, d);
            total += msdf_shoelace(d, a);
        } else if (n >= 3) {
            msdf_Vec2 prev, cur;
            msdf_point(prev, &edges[n - 1], 0);
            for (size_t j = 0; j < n; ++j) {
                msdf_point(cur, &edges[j], 0);
                total += msdf_shoelace(prev, cur);
                msdf__v2Copy(prev, cur);
            }
        }
        windings[i] = total > 0 ? 1 : (total < 0 ? -1 : 0);
    }
}

static void msdf__emptyEdgePoint(msdf_EdgePoint *p)
{
    p->min_distance = msdf__sd(-1e24, 1);
    p->near_edge = NULL;
    p->near_param = 0;
}

static void msdf__toPseudo(msdf_EdgePoint *p, const msdf_Vec2 origin)
{
    if (p->near_edge)
        msdf_distToPseudo(&p->min_distance, origin, p->near_param, p->near_edge);
}

static void msdf__fillField(float *bitmap, int w, int h, const msdf_Contour *contours,
                            int contour_count, const int *windings, msdf_MultiDistance *contour_sd,
                            int translateX, int translateY, float xoff, float yoff,
                            float scale, float range, int iy0, int iy1)
{
    float invRange = 1.0f / range;
    float a64 = 64.0f;
    float pixelsPerShapeUnit = scale * a64;
    for (int y = 0; y < h; ++y) {
        // y counts sample lines up from the bottom; rows are stored top first.
        int row = iy0 > iy1 ? y : h - 1 - y;
        for (int x = 0; x < w; ++x) {
            msdf_Vec2 p;
            p[0] = ((float)(translateX + x) + xoff) / pixelsPerShapeUnit;
            p[1] = ((float)(translateY + y) + yoff) / pixelsPerShapeUnit;

            msdf_EdgePoint sr, sg, sb;
            msdf__emptyEdgePoint(&sr);
            msdf__emptyEdgePoint(&sg);
            msdf__emptyEdgePoint(&sb);
            double d = 1e24;
            double neg_dist = 1e24;
            double pos_dist = -1e24;
            int winding = 0;

            for (int j = 0; j < contour_count; ++j) {
                msdf_EdgePoint r, g, b;
                msdf__emptyEdgePoint(&r);
                msdf__emptyEdgePoint(&g);
                msdf__emptyEdgePoint(&b);

                for (size_t k = 0; k < contours[j].edge_count; ++k) {
                    msdf_EdgeSegment *e = &contours[j].edges[k];
                    double param;
                    msdf_signedDistance distance;
                    switch (e->type) {
                    case 2: distance = msdf_linearDist(e, p, &param); break;
                    case 3: distance = msdf_quadraticDist(e, p, &param); break;
                    case 4: distance = msdf_cubicDist(e, p, &param); break;
                    default: continue;
                    }
                    if ((e->color & msdf_edgeColor_red) && msdf_signedCompare(distance, r.min_distance)) {
                        r.min_distance = distance;
                        r.near_edge = e;
                        r.near_param = param;
                    }
                    if ((e->color & msdf_edgeColor_green) && msdf_signedCompare(distance, g.min_distance)) {
                        g.min_distance = distance;
                        g.near_edge = e;
                        g.near_param = param;
                    }
                    if ((e->color & msdf_edgeColor_blue) && msdf_signedCompare(distance, b.min_distance)) {
                        b.min_distance = distance;
                        b.near_edge = e;
                        b.near_param = param;
                    }
                }

                if (msdf_signedCompare(r.min_distance, sr.min_distance))
                    sr = r;
                if (msdf_signedCompare(g.min_distance, sg.min_distance))
                    sg = g;
                if (msdf_signedCompare(b.min_distance, sb.min_distance))
                    sb = b;

                double med_min_dist = fabs(msdf_median(r.min_distance.dist, g.min_distance.dist,
                                                       b.min_distance.dist));
                if (med_min_dist < d) {
                    d = med_min_dist;
                    winding = -windings[j];
                }

                msdf__toPseudo(&r, p);
                msdf__toPseudo(&g, p);
                msdf__toPseudo(&b, p);
                med_min_dist = msdf_median(r.min_distance.dist, g.min_distance.dist, b.min_distance.dist);
                contour_sd[j].r = r.min_distance.dist;
                contour_sd[j].g = g.min_distance.dist;
                contour_sd[j].b = b.min_distance.dist;
                contour_sd[j].med = med_min_dist;
                if (windings[j] > 0 && med_min_dist >= 0 && fabs(med_min_dist) < fabs(pos_dist))
                    pos_dist = med_min_dist;
                if (windings[j] < 0 && med_min_dist <= 0 && fabs(med_min_dist) < fabs(neg_dist))
                    neg_dist = med_min_dist;
            }

            msdf__toPseudo(&sr, p);
            msdf__toPseudo(&sg, p);
            msdf__toPseudo(&sb, p);

            // Overlapping and nested contours: the nearest contour on the
            // side that wins decides, unless a contour of the other winding
            // is nearer still.
            msdf_MultiDistance msd;
            msd.r = msd.g = msd.b = msd.med = -1e24;
            if (pos_dist >= 0 && fabs(pos_dist) <= fabs(neg_dist)) {
                msd.med = -1e24;
                winding = 1;
                for (int i = 0; i < contour_count; ++i)
                    if (windings[i] > 0 && contour_sd[i].med > msd.med && fabs(contour_sd[i].med) < fabs(neg_dist))
                        msd = contour_sd[i];
            } else if (neg_dist <= 0 && fabs(neg_dist) <= fabs(pos_dist)) {
                msd.med = 1e24;
                winding = -1;
                for (int i = 0; i < contour_count; ++i)
                    if (windings[i] < 0 && contour_sd[i].med < msd.med && fabs(contour_sd[i].med) < fabs(pos_dist))
                        msd = contour_sd[i];
            }
            for (int i = 0; i < contour_count; ++i)
                if (windings[i] != winding && fabs(contour_sd[i].med) < fabs(msd.med))
                    msd = contour_sd[i];

            if (msdf_median(sr.min_distance.dist, sg.min_distance.dist, sb.min_distance.dist) == msd.med) {
                msd.r = sr.min_distance.dist;
                msd.g = sg.min_distance.dist;
                msd.b = sb.min_distance.dist;
            }

            int index = (row * w + x) * 3;
            bitmap[index] = (float)msd.r * invRange + 0.5f;
            bitmap[index + 1] = (float)msd.g * invRange + 0.5f;
            bitmap[index + 2] = (float)msd.b * invRange + 0.5f;
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Clash correction
//-----------------------------------------------------------------------------

int msdf_pixelClash(const float a[3], const float b[3], double threshold)
{
    int aAbove = (a[0] > 0.5f) + (a[1] > 0.5f) + (a[2] > 0.5f);
    int bAbove = (b[0] > 0.5f) + (b[1] > 0.5f) + (b[2] > 0.5f);
    int aBelow = (a[0] < 0.5f) + (a[1] < 0.5f) + (a[2] < 0.5f);
    int bBelow = (b[0] < 0.5f) + (b[1] < 0.5f) + (b[2] < 0.5f);
    if ((aAbove >= 2) != (bAbove >= 2))
        return 0;
    if (aAbove == 3 || aBelow == 3 || bAbove == 3 || bBelow == 3)
        return 0;

    int flip[3];
    for (int i = 0; i < 3; ++i)
        flip[i] = (a[i] > 0.5f && b[i] < 0.5f) || (a[i] < 0.5f && b[i] > 0.5f);

    float aa, ba, ab, bb, ac, bc;
    if (flip[0]) {
        aa = a[0];
        ba = b[0];
        if (flip[1]) {
            ab = a[1]; bb = b[1];
            ac = a[2]; bc = b[2];
        } else if (flip[2]) {
            ab = a[2]; bb = b[2];
            ac = a[1]; bc = b[1];
        } else {
            return 0;
        }
    } else if (flip[1] && flip[2]) {
        aa = a[1]; ba = b[1];
        ab = a[2]; bb = b[2];
        ac = a[0]; bc = b[0];
    } else {
        return 0;
    }
    // Of the two pixels, repair the one whose steady channel is farther from
    // the edge: its two flipped channels are the ones out of step.
    return (double)fabsf(aa - ba) >= threshold && (double)fabsf(ab - bb) >= threshold &&
           fabsf(ac - 0.5f) >= fabsf(bc - 0.5f);
}

// Detection reads only unrepaired values; the repairs follow in a second pass.
static void msdf__correctClashes(float *bitmap, int w, int h, double tx, double ty,
                                 const msdf_AllocCtx *ctx)
{
    msdf_Clash *clashes = (msdf_Clash *)ctx->alloc(sizeof(msdf_Clash) * (size_t)((uint64_t)w * (uint64_t)h),
                                                   ctx->ctx);
    size_t cindex = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float *a = &bitmap[(y * w + x) * 3];
            if ((x > 0 && msdf_pixelClash(a, a - 3, tx)) ||
                (x < w - 1 && msdf_pixelClash(a, a + 3, tx)) ||
                (y > 0 && msdf_pixelClash(a, a - w * 3, ty)) ||
                (y < h - 1 && msdf_pixelClash(a, a + w * 3, ty))) {
                clashes[cindex].x = x;
                clashes[cindex].y = y;
                ++cindex;
            }
        }
    }
    for (size_t i = 0; i < cindex; ++i) {
        int index = (clashes[i].y * w + clashes[i].x) * 3;
        float med = (float)msdf_median((double)bitmap[index], (double)bitmap[index + 1],
                                       (double)bitmap[index + 2]);
        bitmap[index] = bitmap[index + 1] = bitmap[index + 2] = med;
    }
    if (ctx->free)
        ctx->free(clashes, ctx->ctx);
}

//-----------------------------------------------------------------------------
// [SECTION] Generator entry and outline import
//-----------------------------------------------------------------------------

static void *msdf__alloc(size_t size, void *ctx)
{
    (void)ctx;
    return malloc(size);
}

static void msdf__free(void *ptr, void *ctx)
{
    (void)ctx;
    free(ptr);
}

static void msdf__v2Swap(msdf_Vec2 a, msdf_Vec2 b)
{
    msdf_Vec2 t;
    msdf__v2Copy(t, a);
    msdf__v2Copy(a, b);
    msdf__v2Copy(b, t);
}

static void msdf__reverseEdge(msdf_EdgeSegment *e)
{
    int last = e->type - 1;  // index of the end point: 1, 2 or 3
    if (last < 1 || last > 3)
        return;
    for (int i = 0; i < last - i; ++i)
        msdf__v2Swap(e->p[i], e->p[last - i]);
}

static void msdf__reverseContours(msdf_Contour *contours, int contour_count)
{
    for (int i = 0; i < contour_count; ++i) {
        msdf_EdgeSegment *edges = contours[i].edges;
        size_t n = contours[i].edge_count;
        for (size_t k = 0; k < n / 2; ++k) {
            msdf_EdgeSegment t = edges[k];
            edges[k] = edges[n - 1 - k];
            edges[n - 1 - k] = t;
        }
        for (size_t k = 0; k < n; ++k)
            msdf__reverseEdge(&edges[k]);
    }
}

// Font units to shape units (font units / 64), rounded to float.
static void msdf__shapePoint(msdf_Vec2 r, stbtt_vertex_type x, stbtt_vertex_type y, double cscale)
{
    r[0] = (float)((double)x / cscale);
    r[1] = (float)((double)y / cscale);
}

int msdf_genGlyph(msdf_Result *result, stbtt_fontinfo *font, int stbttGlyphIndex,
                  uint32_t borderWidth, float scale, float range, msdf_AllocCtx *alloc)
{
    msdf_AllocCtx allocCtx;
    if (alloc) {
        allocCtx = *alloc;
    } else {
        allocCtx.alloc = msdf__alloc;
        allocCtx.free = msdf__free;
        allocCtx.ctx = NULL;
    }
    int glyphIdx = stbttGlyphIndex;
    float xoff = 0.0f, yoff = 0.0f;

    // Size the field. A glyph without a box has no outline either; a zero
    // box keeps the sizing defined on the way to the failure below.
    int ix0 = 0, iy0 = 0, ix1 = 0, iy1 = 0;
    if (!stbtt_GetGlyphBox(font, glyphIdx, &ix0, &iy0, &ix1, &iy1))
        ix0 = iy0 = ix1 = iy1 = 0;
    float glyphWidth = (float)(ix1 - ix0);
    float glyphHeight = (float)(iy1 - iy0);
    float wF32 = ceilf(glyphWidth * scale);
    float hF32 = ceilf(glyphHeight * scale);
    wF32 = wF32 + 2 * (float)borderWidth;
    hF32 = hF32 + 2 * (float)borderWidth;
    float orgXF32 = (float)ix0 * scale;
    float orgYF32 = (float)iy0 * scale;

    // The element count is an int, and so are the pixel coordinates of every
    // sample: a field that cannot be counted or placed in them is refused
    // rather than wrapped. (2^31 is exact in float; every value below it that
    // these whole numbers can take converts to int.)
    const float int_limit = 2147483648.0f;
    if (!(fabsf(wF32) < int_limit && fabsf(hF32) < int_limit && fabsf(orgXF32) < int_limit &&
          fabsf(orgYF32) < int_limit))
        return 0;
    int w = (int)wF32;
    int h = (int)hF32;
    int32_t glyphOrgX = (int32_t)orgXF32;  // truncated toward zero, not floored
    int32_t glyphOrgY = (int32_t)orgYF32;
    int64_t count64 = (int64_t)w * h * 3;
    int64_t lastX = (int64_t)glyphOrgX - borderWidth + (w > 0 ? w - 1 : 0);
    int64_t lastY = (int64_t)glyphOrgY - borderWidth + (h > 0 ? h - 1 : 0);
    if (count64 < 0 || count64 > INT32_MAX || (int64_t)glyphOrgX - borderWidth < INT32_MIN ||
        (int64_t)glyphOrgY - borderWidth < INT32_MIN || lastX > INT32_MAX || lastY > INT32_MAX)
        return 0;

    int count = (int)count64;
    float *bitmap = (float *)allocCtx.alloc(sizeof(float) * (size_t)count, allocCtx.ctx);
    for (int i = 0; i < count; ++i)
        bitmap[i] = 0.0f;

    int32_t translateX = glyphOrgX - (int32_t)borderWidth;
    int32_t translateY = glyphOrgY - (int32_t)borderWidth;

    // Import the outline.
    stbtt_vertex *verts = NULL;
    int num_verts = stbtt_GetGlyphShape(font, glyphIdx, &verts);
    int contour_count = 0;
    for (int i = 0; i < num_verts; ++i)
        if (verts[i].type == STBTT_vmove)
            ++contour_count;
    if (contour_count == 0) {
        if (allocCtx.free) {
            allocCtx.free(bitmap, allocCtx.ctx);
            if (verts)
                allocCtx.free(verts, allocCtx.ctx);
        }
        return 0;
    }

    // Each contour runs from its move vertex to the next one. Vertices ahead
    // of the first move (a malformed charstring can produce them) belong to no
    // contour, so a list that does not open with a move cannot index past
    // the last contour.
    msdf_Indices *contours = (msdf_Indices *)allocCtx.alloc(sizeof(msdf_Indices) * (size_t)contour_count,
                                                           allocCtx.ctx);
    {
        int j = 0, open = 0;
        for (int i = 0; i <= num_verts; ++i) {
            if (i == num_verts) {
                contours[j].end = (size_t)num_verts;
            } else if (verts[i].type == STBTT_vmove) {
                if (open) {
                    contours[j].end = (size_t)i;
                    ++j;
                }
                contours[j].start = (size_t)i;
                open = 1;
            }
        }
    }

    msdf_Vec2 initial = { 0.0f, 0.0f };
    msdf_Contour *contour_data = (msdf_Contour *)allocCtx.alloc(sizeof(msdf_Contour) * (size_t)contour_count,
                                                               allocCtx.ctx);
    double cscale = 64.0;
    for (int i = 0; i < contour_count; ++i) {
        size_t count_i = contours[i].end - contours[i].start;
        msdf_Contour *contour = &contour_data[i];
        contour->edges = (msdf_EdgeSegment *)allocCtx.alloc(sizeof(msdf_EdgeSegment) * count_i, allocCtx.ctx);
        contour->edge_count = 0;
        for (size_t v = contours[i].start; v < contours[i].end; ++v) {
            const stbtt_vertex *vert = &verts[v];
            // The move vertex takes no slot, so this one always exists.
            msdf_EdgeSegment *e = &contour->edges[contour->edge_count];
            msdf_Vec2 p;
            e->type = vert->type;
            e->color = msdf_edgeColor_white;
            switch (vert->type) {
            case STBTT_vmove:
                msdf__shapePoint(initial, vert->x, vert->y, cscale);
                break;
            case STBTT_vline:
                msdf__shapePoint(p, vert->x, vert->y, cscale);
                msdf__v2Copy(e->p[0], initial);
                msdf__v2Copy(e->p[1], p);
                msdf__v2Copy(initial, p);
                ++contour->edge_count;
                break;
            case STBTT_vcurve:
                msdf__shapePoint(p, vert->x, vert->y, cscale);
                msdf__v2Copy(e->p[0], initial);
                msdf__shapePoint(e->p[1], vert->cx, vert->cy, cscale);
                msdf__v2Copy(e->p[2], p);
                // A control point on an end point leaves that end without a
                // direction; the chord's midpoint gives it the chord's.
                if ((e->p[0][0] == e->p[1][0] && e->p[0][1] == e->p[1][1]) ||
                    (e->p[1][0] == e->p[2][0] && e->p[1][1] == e->p[2][1])) {
                    e->p[1][0] = 0.5f * (e->p[0][0] + e->p[2][0]);
                    e->p[1][1] = 0.5f * (e->p[0][1] + e->p[2][1]);
                }
                msdf__v2Copy(initial, p);
                ++contour->edge_count;
                break;
            case STBTT_vcubic:
                msdf__shapePoint(p, vert->x, vert->y, cscale);
                msdf__v2Copy(e->p[0], initial);
                msdf__shapePoint(e->p[1], vert->cx, vert->cy, cscale);
                msdf__shapePoint(e->p[2], vert->cx1, vert->cy1, cscale);
                msdf__v2Copy(e->p[3], p);
                msdf__v2Copy(initial, p);
                ++contour->edge_count;
                break;
            default:
                break;
            }
        }
    }

    // CFF outlines wind their outer contours counter-clockwise, TrueType's
    // clockwise; the field's sign follows TrueType's, so CFF contours are
    // turned around.
    if (font->cff.size > 0)
        msdf__reverseContours(contour_data, contour_count);

    msdf__colorEdges(contour_data, contour_count, &allocCtx);

    int *windings = (int *)allocCtx.alloc(sizeof(int) * (size_t)contour_count, allocCtx.ctx);
    msdf__contourWindings(windings, contour_data, contour_count);
    msdf_MultiDistance *contour_sd =
        (msdf_MultiDistance *)allocCtx.alloc(sizeof(msdf_MultiDistance) * (size_t)contour_count, allocCtx.ctx);
    msdf__fillField(bitmap, w, h, contour_data, contour_count, windings, contour_sd, translateX, translateY,
                    xoff, yoff, scale, range, iy0, iy1);

    if (allocCtx.free) {
        for (int i = 0; i < contour_count; ++i)
            allocCtx.free(contour_data[i].edges, allocCtx.ctx);
        allocCtx.free(contour_data, allocCtx.ctx);
        allocCtx.free(contour_sd, allocCtx.ctx);
        allocCtx.free(contours, allocCtx.ctx);
        allocCtx.free(windings, allocCtx.ctx);
        allocCtx.free(verts, allocCtx.ctx);
    }

    // 0.02 in field units is a change over 1.28 output pixels.
    double tx = 0.02 / (double)(scale * range);
    double ty = tx;
    msdf__correctClashes(bitmap, w, h, tx, ty, &allocCtx);

    result->glyphIdx = glyphIdx;
    result->rgb = bitmap;
    result->width = w;
    result->height = h;
    result->yOffset = translateY;
    return 1;
}

}  // namespace msdf_baseline

#if defined(__clang__)
#pragma float_control(pop)
#elif defined(__GNUC__)
#pragma GCC pop_options
#endif

#endif  // MSDF_BASELINE_H
