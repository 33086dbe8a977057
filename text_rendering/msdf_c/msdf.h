// msdf.h - multi-channel signed distance fields from stb_truetype outlines.
// In exactly one .cpp: #define MSDF_IMPLEMENTATION, then #include "msdf.h".
// Every block comes from the caller's msdf_AllocCtx; the caller owns result->rgb.
//
// USAGE
//   msdf_Result r;
//   if (msdf_genGlyph(&r, &font, stbtt_FindGlyphIndex(&font, 'A'), 4,
//                     stbtt_ScaleForPixelHeight(&font, 32.0f), 2.0f / 32.0f, NULL)) {
//       // r.width x r.height pixels of red, green, blue floats, top row first;
//       // each is a signed pseudo-distance / range + 0.5, above 0.5 inside.
//       free(r.rgb);
//   }
//
// Coordinates: the generator works in shape units, font units / 64 with y up.
// Geometry is stored as float vectors; scalars derived from it are doubles.
// Where a float is widened or a double rounded is part of the output, so the
// casts below are deliberate; the implementation turns off contraction of
// multiply-adds and the optimisations that move such bits itself, so any
// flags give the same fields (-ffast-math is refused; see its top).
//
// HOW A FIELD IS MADE
//   msdf_genGlyph runs six steps, each a function below, in a section of its
//   own and in this order after the foundations they share (the maths, the
//   working memory, edge segments and their distances); a seventh, the true
//   distance, is msdf_genGlyphTrue's. Every block they need comes from the
//   caller's context. What one step hands on to the next is held in
//   msdf__Work and goes back through msdf__releaseWork; the scratch of a
//   single step is released by that step.
//
//   1. msdf_fieldBox: the glyph's box (font units) -> the field's size w x h
//      and the pixel coordinates of its first sample column and row: the box
//      at scale, ceiled, plus borderWidth pixels on every side. A field that
//      an int cannot count or address, with a negative side or with more than
//      msdf_maxFieldTexels texels is refused here, before anything is
//      allocated. The field itself is then allocated, all zeros. This step
//      is public: whoever places fields before they exist (an atlas packing
//      its rectangles, a tool printing where a field's first column lies)
//      asks msdf_fieldBox rather than repeating the sizing.
//
//   2. msdf__importOutline: stb_truetype's vertex list -> contours of white
//      edge segments in shape units (font units / 64). A TrueType composite's
//      list is built here instead (msdf__glyphShape), each component through
//      its transform once. Each move vertex opens a contour; a quadratic
//      control point lying on an end point moves to the chord's midpoint, so
//      that the end has a direction. CFF outlines are turned around
//      (msdf__reverseContours) so that outer contours run clockwise as in
//      TrueType: the sign of every distance rests on it. Then every contour
//      that runs with the outline's nonzero fill on its left is turned around
//      too, and hairlines are left out (msdf__orientContours); outlines drawn
//      the usual way keep every bit. No contour at all, more than
//      msdf_maxEdges edges (contours without one counting as one) or
//      msdf_maxContours contours, or texels times edges past MSDF_MAX_WORK
//      fails the call.
//
//   3. msdf__colorEdges: contours -> the same contours, each edge with a
//      channel mask. Edges that meet at a corner (a turn sharper than the
//      corner angle) never share a channel, so the median of the three
//      channels keeps the corner sharp where a single distance rounds it.
//      Contours too short to carry three colours are cut into thirds.
//
//   4. msdf__contourWindings: contours -> +1 per clockwise contour, -1 per
//      counter-clockwise one (the shoelace sum), which tells the evaluation
//      outer contours from holes.
//
//   5. msdf__fillField: contours and windings -> the field, in three parts.
//      5a, the edge search: at each pixel every channel finds, contour by
//      contour (msdf__scanContour), the nearest edge of its colour. 5b, the
//      per-pixel combination: each contour's winners become signed
//      pseudo-distances (msdf__takeContour), and the windings settle
//      overlapping and nested contours (msdf__combine); a glyph of one
//      contour takes its contour's distances by the one rule that the
//      general combination comes down to. 5c, the block layout and the pixel
//      loop: what the search reads is laid out once per glyph in one block
//      (msdf__prepareEvaluation), then every sample line and every pixel
//      along it runs 5a and 5b. A pixel stores distance / range + 0.5.
//      What depends on an edge alone is prepared once per glyph: a small
//      record that the search reads (a float box rounded outward, kind,
//      colour) and the kind's constants that only a measurement reads
//      (msdf__preparedDist).
//      The search gives every bit the plain scan over all edges would give,
//      and measures few of them:
//      - each contour's edges are sorted once by the bottoms of their boxes
//        and once by the tops, so that one merge per sample line orders them
//        by vertical distance (msdf__sortRow); the walk along a line's order
//        stops at the first box beyond every channel's reach;
//      - the edges that won at the previous pixel, or at the first pixel of
//        the line below, are measured first (the seeds), so that the reach
//        is tight from the start; most contours measure nothing else;
//      - an edge is measured only when neither its box nor its hull bound
//        (a quadratic's control triangle, a strip along a line's or a
//        cubic's chord) lies beyond the best distance so far of every
//        channel it feeds, plus a margin that covers the distance functions'
//        rounding: such an edge could neither win nor tie.
//      The working memory of steps 2 to 5 is released after this step.
//
//   6. msdf__correctClashes: field -> field. Where two channels flip steeply
//      against a neighbour while the majority does not, interpolation would
//      draw an edge that is not there; such a pixel's channels become their
//      median. Steeply means by more than a distance can change from one
//      pixel to the next: 1.28 pixels. Each pixel's sides of the edge level
//      are coded once, and the codes alone rule out nearly every pair; only
//      the rest compare values. Detection reads the unrepaired field, so a
//      row is repaired once the row after it has been tested.
//
//   The result then describes the field; only rgb outlives the call.
//
//   7. The true distance and the correction beyond clash repair, a step of
//      its own that only msdf_genGlyphTrue runs (msdf_genGlyph's fields stay
//      as they are). Steps 1 to 6 run as above, except that the evaluation
//      also keeps, per texel, the distance to the nearest edge: the least of
//      the three channels' true distances before they become pseudo-distances
//      (msdf__fillField's nearest), and the contours are kept to the end.
//      msdf__trueField signs it by the nonzero winding number of the sample
//      point, from each sample line's crossings with the edges: the true
//      signed distance, stored like a channel. Then, with the correction on,
//      msdf__correctTrue looks inside every cell of four texels that is not
//      wholly on one side of the edge level: where the median of the
//      interpolated channels and the interpolated true distance fall on
//      different sides at a point, the exact distance at that point decides,
//      and when it sides with the true field by more than a tolerance, the
//      cell's four texels may take the true distance in all three channels:
//      the repair is kept only when, over the sampled points of the nine
//      cells sharing those texels, it puts more than twice as many right as
//      wrong (a repair that trades one misdrawn point for another merely moves
//      the artifact). The cells next to a repair are looked at again, for a
//      few rounds.
//
// [SECTION] index
// The interface, then the implementation in the same sections and in the
// order a field is made; each name is a section of both where both have one.
//   [SECTION] Types                               (interface only)
//   [SECTION] Vector and root-solving math
//   [SECTION] Working memory                      (implementation only)
//   [SECTION] Edge segments
//   [SECTION] Segment distance
//   [SECTION] Step 1: field box                   (its interface: Generator entry)
//   [SECTION] Step 2: outline import              (implementation only)
//   [SECTION] Step 3: edge colouring
//   [SECTION] Step 4: contour windings
//   [SECTION] Step 5a: edge search                (implementation only)
//   [SECTION] Step 5b: per-pixel combination      (implementation only)
//   [SECTION] Step 5c: block layout and the pixel loop (implementation only)
//   [SECTION] Step 6: clash correction
//   [SECTION] Generator entry
//   [SECTION] True distance and correction        (step 7)
#ifndef MSDF_H
#define MSDF_H

#include <stddef.h>
#include <stdint.h>

#include <stb_truetype.h>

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
// Each dispatcher selects by e->type. For any type other than 2, 3 and 4,
// msdf_point and msdf_direction give (0, 0) and msdf_edgeSplit leaves its
// parts alone.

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
// beyond. The caller picks the function that matches e->type; each reads e
// as a segment of its own kind (its first two, three or four points).

void msdf_distToPseudo(msdf_signedDistance *distance, const msdf_Vec2 origin, double param,
                       const msdf_EdgeSegment *e);
// Beyond an end (param < 0 or > 1), replaces distance by the signed distance to
// the tangent line through that end when it is no farther.

int msdf_signedCompare(msdf_signedDistance a, msdf_signedDistance b);
// 1 when a ranks strictly nearer than b: smaller |dist|, then smaller d.

//-----------------------------------------------------------------------------
// [SECTION] Step 3: edge colouring
//-----------------------------------------------------------------------------

int msdf_isCorner(const msdf_Vec2 a, const msdf_Vec2 b, double threshold);
// 1 when the unit directions a (arriving) and b (leaving) meet at a corner:
// a turn of 90 degrees or more, or |cross| above threshold.

void msdf_switchColor(int *color, uint64_t *seed, int banned);
// The next colour of the walk, never sharing a lone channel with banned.

//-----------------------------------------------------------------------------
// [SECTION] Step 4: contour windings
//-----------------------------------------------------------------------------

double msdf_shoelace(const float a[2], const float b[2]);
// (b.x - a.x) (a.y + b.y) in float, widened: one term of -2 x signed area.

//-----------------------------------------------------------------------------
// [SECTION] Step 6: clash correction
//-----------------------------------------------------------------------------

int msdf_pixelClash(const float a[3], const float b[3], double threshold);
// 1 when pixel a clashes with its neighbour b and a is the one to repair.

//-----------------------------------------------------------------------------
// [SECTION] Generator entry
//-----------------------------------------------------------------------------

// Limits that no well-formed font reaches at the sizes the tools draw, so that
// one crafted glyph cannot take the machine's memory or time: at worst every
// texel of a field is measured against every edge of the outline. The largest
// fields of Debian's DejaVu, TeX Gyre and IPA Gothic fonts at 1024 pixels with
// a 4-texel border have 5,753,002 texels (a DejaVu Math delimiter); the most
// complex outline of all Debian's fonts has 1,150 edges (FreeSerif). A
// contour without an edge is visited at every texel like an edge, so it
// counts as one. Every contour is measured at every texel (its nearest edge
// at least), where a contour's further edges are mostly passed over by their
// boxes, so contours get a limit of their own: Debian's fonts have at most
// 200 in one glyph (Noto Sans Symbols 2).
enum {
    msdf_maxFieldTexels = 1 << 24,  // width * height of one field, in texels
    msdf_maxEdges = 2048,           // edges of one outline, and contours without an edge
    msdf_maxContours = 1024         // contours of one outline
};

// The work budget of one field: its texels times its outline's size as
// msdf_maxEdges counts it. A field past it is refused before it is evaluated.
// The most that a glyph of Debian's fonts takes at 1024 pixels with a 4-texel
// border is 1,312,967,027 (a Noto Naskh Arabic ligature of 691 edges over
// 1,900,097 texels). Define MSDF_MAX_WORK before the implementation to
// change it.
#ifndef MSDF_MAX_WORK
#define MSDF_MAX_WORK ((int64_t)1 << 31)
#endif

// The field that msdf_genGlyph makes of a glyph, as its first step sizes it.
typedef struct msdf_FieldBox {
    int ix0, iy0, ix1, iy1;  // the glyph's box, font units (left, bottom, right, top)
    int width, height;       // the field's size, pixels: msdf_Result's width and height
    int32_t translateX;      // pixel x of the first sample column
    int32_t translateY;      // pixel y (up) of the lowest sample row: msdf_Result's yOffset
} msdf_FieldBox;

int msdf_fieldBox(msdf_FieldBox *box, const stbtt_fontinfo *font, int stbttGlyphIndex,
                  uint32_t borderWidth, float scale);
// The box, size and first sample of the field msdf_genGlyph and
// msdf_genGlyphTrue make for these arguments, found as they find it, without
// allocating or reading the outline; a glyph without a box is sized as an
// empty box at the origin. Returns 1 and fills box; returns 0,
// writing nothing, where they refuse the field for its size: one with a
// negative side or more than msdf_maxFieldTexels texels, or one whose floats
// or sample coordinates an int cannot count or address. A 1 promises nothing
// of the outline: the generator may still refuse the glyph for it (none, too
// many edges or contours, past MSDF_MAX_WORK).

int msdf_genGlyph(msdf_Result *result, stbtt_fontinfo *font, int stbttGlyphIndex,
                  uint32_t borderWidth, float scale, float range, msdf_AllocCtx *alloc);
// Generates the field of one glyph: its box at scale, ceiled, plus borderWidth
// pixels on every side. alloc may be null (malloc and free; running out of
// memory then aborts); a supplied context needs an alloc that never returns
// null, and its free, if any, must accept blocks from the C heap (the outline
// comes from stb_truetype). Returns 1 and fills result, whose rgb then
// belongs to the caller; returns 0 for a glyph without outline, one whose
// field has a negative side or more than msdf_maxFieldTexels texels, one whose
// outline has more than msdf_maxEdges edges or msdf_maxContours contours, one
// whose texels times edges pass MSDF_MAX_WORK, one whose sample coordinates
// do not fit an int, or a TrueType composite that nests more than 8 levels,
// draws more than 4096 components, matches points it does not have or lies
// outside its font's glyf and loca tables, writing nothing and keeping no
// block. Whichever way the font's contours run, inside is what its nonzero
// winding fills.

//-----------------------------------------------------------------------------
// [SECTION] True distance and correction
//-----------------------------------------------------------------------------

// What msdf_genGlyphTrue does after the clash repair.
enum msdf_correction {
    msdf_correction_clash = 0,  // nothing: the three channels are msdf_genGlyph's, bit for bit
    msdf_correction_true = 1    // texels that would draw a false edge take the true distance
};

int msdf_genGlyphTrue(msdf_Result *result, float **trueField, stbtt_fontinfo *font,
                      int stbttGlyphIndex, uint32_t borderWidth, float scale, float range,
                      int correction, msdf_AllocCtx *alloc);
// msdf_genGlyph's field, and beside it the true signed distance. With
// trueField not null, *trueField receives result->width * result->height
// floats (the caller owns them; top row first, texel for texel with rgb): the
// Euclidean distance from the texel's sample point to the nearest point of
// any edge, positive inside by the nonzero rule (the fill of TrueType and
// CFF outlines), stored as the channels are, distance / range + 0.5. With
// msdf_correction_true the three channels are then repaired where the field,
// interpolated between texels as a GPU samples it, would put a point on the
// other side of the outline than the true distance does by more than
// msdf_trueTolerance texels: every texel of such a cell takes the true
// distance in all three channels (when, at the points sampled around it, that
// puts more than twice as many right as wrong), so the field falls back to a
// plain distance field exactly where the multi-channel one would mislead, and
// stays multi-channel (with its sharp corners) wherever it is right. Returns
// what msdf_genGlyph returns, writing nothing when it fails.

#define msdf_trueTolerance 0.05  // texels of distance a repaired disagreement must exceed

#endif  // MSDF_H

#ifdef MSDF_IMPLEMENTATION
#ifndef MSDF_IMPLEMENTATION_DONE
#define MSDF_IMPLEMENTATION_DONE

#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

// The fields are specified to the bit, so the body pins what its bits depend
// on, whatever flags the including file is built with: no contraction of a
// multiply and an add into one rounding (-march=native brings FMA), no
// value-changing rewrites (reassociation, reciprocals, dropped signed zeros or
// NaNs), and for GCC no vectoriser, which merges chains of float blends into
// packed doubles and drops the rounding to float between them. -ffast-math is
// refused outright rather than half undone. One flag defeats every pragma and
// cannot be seen from here: clang's -ffp-contract=fast; build with "on" or
// "off" instead.
#ifdef __FAST_MATH__
#error "msdf.h: the fields are specified to the bit; build its implementation without -ffast-math"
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

// For the one call that measures faster out of line (see msdf__cubicSearch).
#if defined(__GNUC__)
#define MSDF__NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define MSDF__NOINLINE __declspec(noinline)
#else
#define MSDF__NOINLINE
#endif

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
// [SECTION] Working memory
//-----------------------------------------------------------------------------

// The default context's blocks. Running out of memory ends the process: the
// generator writes through every block it asks for, so a supplied alloc must
// never return null either.
static void *msdf__alloc(size_t size, void *ctx)
{
    (void)ctx;
    void *p = malloc(size ? size : 1);  // malloc(0) may return null
    if (!p)
        abort();
    return p;
}

static void msdf__free(void *ptr, void *ctx)
{
    (void)ctx;
    free(ptr);
}

// A context without a free callback releases nothing, by design: its owner
// reclaims everything at once (an arena, a pool).
static void msdf__release(const msdf_AllocCtx *ctx, void *ptr)
{
    if (ctx->free && ptr)
        ctx->free(ptr, ctx->ctx);
}

// What one call holds between its steps. Null members hold nothing yet.
typedef struct msdf__Work {
    float *bitmap;               // the field; becomes result->rgb
    msdf_Contour *contour_data;  // the shape
    int contour_count;
    int *windings;                   // per contour
    msdf_MultiDistance *contour_sd;  // per contour, the evaluation's scratch
} msdf__Work;

// Releases everything work holds, the field too unless keep_field.
static void msdf__releaseWork(msdf__Work *work, const msdf_AllocCtx *ctx, int keep_field)
{
    if (!keep_field)
        msdf__release(ctx, work->bitmap);
    for (int i = 0; i < work->contour_count; ++i)
        msdf__release(ctx, work->contour_data[i].edges);
    msdf__release(ctx, work->contour_data);
    msdf__release(ctx, work->contour_sd);
    msdf__release(ctx, work->windings);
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

// The dispatch of msdf_point and msdf_direction: the function of e's kind.
typedef void (*msdf__AtParam)(msdf_Vec2 r, const msdf_EdgeSegment *e, double param);
static inline void msdf__byKind(msdf_Vec2 r, const msdf_EdgeSegment *e, double param,
                                msdf__AtParam linear, msdf__AtParam quadratic,
                                msdf__AtParam cubic)
{
    switch (e->type) {
    case 2: linear(r, e, param); break;
    case 3: quadratic(r, e, param); break;
    case 4: cubic(r, e, param); break;
    default:  // no such segment: a defined zero rather than whatever r held
        r[0] = 0.0f;
        r[1] = 0.0f;
        break;
    }
}

void msdf_point(msdf_Vec2 r, const msdf_EdgeSegment *e, double param)
{
    msdf__byKind(r, e, param, msdf_linearPoint, msdf_quadraticPoint, msdf_cubicPoint);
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
    msdf__byKind(r, e, param, msdf_linearDirection, msdf_quadraticDirection,
                 msdf_cubicDirection);
}

#define MSDF__THIRD 0.3333333333333333
#define MSDF__TWO_THIRDS 0.6666666666666666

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
    msdf_point(p1->p[1], e, MSDF__THIRD);
    msdf_point(p2->p[0], e, MSDF__THIRD);
    msdf_point(p2->p[1], e, MSDF__TWO_THIRDS);
    msdf_point(p3->p[0], e, MSDF__TWO_THIRDS);
    msdf__v2Copy(p3->p[1], e->p[1]);
    msdf__splitHeader(e, p1, p2, p3);
}

void msdf_quadraticSplit(const msdf_EdgeSegment *e, msdf_EdgeSegment *p1, msdf_EdgeSegment *p2,
                         msdf_EdgeSegment *p3)
{
    msdf_Vec2 a, b;
    msdf__v2Copy(p1->p[0], e->p[0]);
    msdf_mix(p1->p[1], e->p[0], e->p[1], MSDF__THIRD);
    msdf_point(p1->p[2], e, MSDF__THIRD);

    msdf_point(p2->p[0], e, MSDF__THIRD);
    msdf_mix(a, e->p[0], e->p[1], 0.5555555555555556);
    msdf_mix(b, e->p[1], e->p[2], 0.4444444444444444);
    msdf_mix(p2->p[1], a, b, 0.5);
    msdf_point(p2->p[2], e, MSDF__TWO_THIRDS);

    msdf_point(p3->p[0], e, MSDF__TWO_THIRDS);
    msdf_mix(p3->p[1], e->p[1], e->p[2], MSDF__TWO_THIRDS);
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
    msdf_mix(p1->p[1], e->p[0], e->p[1], MSDF__THIRD);
    msdf__cubicA(p1->p[2], e, MSDF__THIRD);
    msdf_point(p1->p[3], e, MSDF__THIRD);

    msdf_point(p2->p[0], e, MSDF__THIRD);
    msdf__cubicA(a, e, MSDF__THIRD);
    msdf__cubicB(b, e, MSDF__THIRD);
    msdf_mix(p2->p[1], a, b, MSDF__TWO_THIRDS);
    msdf__cubicA(a, e, MSDF__TWO_THIRDS);
    msdf__cubicB(b, e, MSDF__TWO_THIRDS);
    msdf_mix(p2->p[2], a, b, MSDF__THIRD);
    msdf_point(p2->p[3], e, MSDF__TWO_THIRDS);

    msdf_point(p3->p[0], e, MSDF__TWO_THIRDS);
    msdf__cubicB(p3->p[1], e, MSDF__TWO_THIRDS);
    msdf_mix(p3->p[2], e->p[2], e->p[3], MSDF__TWO_THIRDS);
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

int msdf_signedCompare(msdf_signedDistance a, msdf_signedDistance b)
{
    return fabs(a.dist) < fabs(b.dist) || (fabs(a.dist) == fabs(b.dist) && a.d < b.d);
}

// Prepared edges. The evaluation measures an edge from many sample points;
// what depends on the edge alone is computed once per glyph, and the public
// distance functions below are the same computations on an edge prepared for
// the one call, so that each distance is written once.
//
// Memory. The field is the one large block of a call; an edge should cost a
// few words. So a prepared edge is a small record that the candidate search
// reads for every edge (box, kind, colour), and its kind's constants, which
// only a measurement reads, in a block of their own sized by the kind. The
// control points stay in the edge segment. A constant is kept only where it
// costs more than a load to make again (a square root, a division, a dot
// product); a difference of two control points is made again at each
// measurement by the same float operation, so it has the same bits. Floats
// that a computation widens are kept as floats, widening being exact; the
// cubic's search widens its own once per measurement (msdf__CubicW).

// Where every kind's constants begin: what msdf__preparedToPseudo reads.
typedef struct msdf__Ends {
    msdf_Vec2 end[2];  // point(e, 0), point(e, 1)
    msdf_Vec2 dir[2];  // norm(direction(e, 0)), norm(direction(e, 1))
} msdf__Ends;

typedef struct msdf__LineK {
    msdf__Ends ends;  // both directions are norm(p1 - p0)
    msdf_Vec2 ortho;  // the -90 degree unit perpendicular of p1 - p0
    float abab;       // dot(p1 - p0, p1 - p0)
} msdf__LineK;

typedef struct msdf__QuadK {
    msdf__Ends ends;
    msdf_Vec2 br;        // (p2 + p0) - p1 - p1
    msdf_Vec2 abn, aan;  // norm(p1 - p0), norm(p2 - p1): the tie-break's directions
    float a, b;          // the stationarity cubic's first two coefficients, unwidened
    float abab;          // dot(p1 - p0, p1 - p0)
} msdf__QuadK;

typedef struct msdf__CubicK {
    msdf__Ends ends;
    msdf_Vec2 dir[2];  // direction(e, 0), direction(e, 1), not normalised
} msdf__CubicK;

// Room for the constants of any one edge.
typedef union msdf__KindStore {
    msdf__LineK line;
    msdf__QuadK quad;
    msdf__CubicK cubic;
} msdf__KindStore;

typedef struct msdf__PreparedEdge {
    float box[4];  // x0, y0, x1, y1: holds the whole curve; see msdf__prepareBox
    const msdf_EdgeSegment *e;
    const void *k;  // an msdf__LineK, QuadK or CubicK by type; null for a kind without distance
                    // (in the evaluation a line's or cubic's hull strip lies just before it)
    unsigned char type;     // 2, 3 or 4; 0 for a kind without distance
    unsigned char color;    // channel mask; 0 for a kind without distance
    unsigned char bounded;  // 0 when a control point is not finite: the box is the plane
} msdf__PreparedEdge;

// The bytes of the constants of an edge of this type (msdf_EdgeSegment's).
static size_t msdf__kindSize(int type)
{
    switch (type) {
    case 2: return sizeof(msdf__LineK);
    case 3: return sizeof(msdf__QuadK);
    case 4: return sizeof(msdf__CubicK);
    default: return 0;
    }
}

// e taken as a segment of the function's kind, whatever its type says: the
// constants at k, and what the measurement reads of pe (its kind, e and k).
static void msdf__prepareLine(msdf__PreparedEdge *pe, msdf__LineK *k, const msdf_EdgeSegment *e)
{
    msdf_Vec2 ab;
    pe->e = e;
    pe->type = 2;
    pe->k = k;
    msdf_linearPoint(k->ends.end[0], e, 0);
    msdf_linearPoint(k->ends.end[1], e, 1);
    msdf_v2Sub(ab, e->p[1], e->p[0]);
    msdf_v2Norm(k->ends.dir[0], ab);
    msdf__v2Copy(k->ends.dir[1], k->ends.dir[0]);
    msdf_getOrtho(k->ortho, ab, 0, 0);
    k->abab = msdf_v2MulInner(ab, ab);
}

static void msdf__prepareQuadratic(msdf__PreparedEdge *pe, msdf__QuadK *k,
                                   const msdf_EdgeSegment *e)
{
    const float *p0 = e->p[0], *p1 = e->p[1], *p2 = e->p[2];
    msdf_Vec2 ab, dirEnd;
    pe->e = e;
    pe->type = 3;
    pe->k = k;
    for (int t = 0; t < 2; ++t) {
        msdf_quadraticPoint(k->ends.end[t], e, (double)t);
        msdf_quadraticDirection(k->ends.dir[t], e, (double)t);
        msdf_v2Norm(k->ends.dir[t], k->ends.dir[t]);
    }
    msdf_v2Sub(ab, p1, p0);
    k->br[0] = ((p2[0] + p0[0]) - p1[0]) - p1[0];
    k->br[1] = ((p2[1] + p0[1]) - p1[1]) - p1[1];
    k->a = msdf_v2MulInner(k->br, k->br);
    k->b = 3 * msdf_v2MulInner(ab, k->br);
    k->abab = msdf_v2MulInner(ab, ab);
    msdf_v2Sub(dirEnd, p2, p1);
    msdf_v2Norm(k->abn, ab);
    msdf_v2Norm(k->aan, dirEnd);
}

static void msdf__prepareCubic(msdf__PreparedEdge *pe, msdf__CubicK *k, const msdf_EdgeSegment *e)
{
    pe->e = e;
    pe->type = 4;
    pe->k = k;
    for (int t = 0; t < 2; ++t) {
        msdf_cubicPoint(k->ends.end[t], e, (double)t);
        msdf_cubicDirection(k->dir[t], e, (double)t);
        msdf_v2Norm(k->ends.dir[t], k->dir[t]);
    }
}

// pe for e by e's type, the constants at room (msdf__kindSize(e->type) bytes,
// float-aligned); the box is left empty. A kind without distance keeps type
// and colour 0 and no constants.
static void msdf__prepareKind(msdf__PreparedEdge *pe, const msdf_EdgeSegment *e, void *room)
{
    memset(pe, 0, sizeof *pe);
    pe->e = e;
    switch (e->type) {
    case 2: msdf__prepareLine(pe, (msdf__LineK *)room, e); break;
    case 3: msdf__prepareQuadratic(pe, (msdf__QuadK *)room, e); break;
    case 4: msdf__prepareCubic(pe, (msdf__CubicK *)room, e); break;
    default: return;
    }
    pe->color = (unsigned char)(e->color & msdf_edgeColor_white);
}

static msdf_signedDistance msdf__preparedLinear(const msdf__PreparedEdge *pe,
                                                const msdf_Vec2 origin, double *param)
{
    const float *p0 = pe->e->p[0], *p1 = pe->e->p[1];
    const msdf__LineK *k = (const msdf__LineK *)pe->k;
    msdf_Vec2 aq, ab, eq;
    msdf_v2Sub(aq, origin, p0);
    msdf_v2Sub(ab, p1, p0);
    *param = (double)(msdf_v2MulInner(aq, ab) / k->abab);
    msdf_v2Sub(eq, *param > 0.5 ? p1 : p0, origin);
    double endpoint_distance = (double)msdf_v2Leng(eq);
    if (*param > 0 && *param < 1) {
        double ortho_dist = (double)msdf_v2MulInner(k->ortho, aq);
        if (fabs(ortho_dist) < endpoint_distance)
            return msdf__sd(ortho_dist, 0);
    }
    msdf_v2Norm(eq, eq);
    double dist = msdf_nonZeroSign(msdf_cross(aq, k->ends.dir[0])) * endpoint_distance;
    return msdf__sd(dist, (double)fabsf(msdf_v2MulInner(k->ends.dir[0], eq)));
}

// The curve is p0 + 2t ab + t^2 br; the distance is stationary at the roots of
// a cubic in t.
static msdf_signedDistance msdf__preparedQuadratic(const msdf__PreparedEdge *pe,
                                                   const msdf_Vec2 origin, double *param)
{
    const float *p0 = pe->e->p[0], *p1 = pe->e->p[1], *p2 = pe->e->p[2];
    const msdf__QuadK *k = (const msdf__QuadK *)pe->k;
    const float *br = k->br;
    msdf_Vec2 qa, ab, dirEnd, chord, v;
    msdf_v2Sub(qa, p0, origin);
    msdf_v2Sub(ab, p1, p0);
    float qa_ab = msdf_v2MulInner(qa, ab);
    double c = (double)(msdf_v2MulInner(qa, br) + (k->abab + k->abab));
    double d = (double)qa_ab;
    double t[3];
    int solutions = msdf_solveCubic(t, (double)k->a, (double)k->b, c, d);

    double min_distance = msdf__signedLength(qa, ab);
    *param = (double)(-qa_ab / k->abab);

    msdf_v2Sub(v, p2, origin);
    msdf_v2Sub(dirEnd, p2, p1);
    double distance = msdf__signedLength(v, dirEnd);
    if (fabs(distance) < fabs(min_distance)) {
        msdf_Vec2 oq;
        min_distance = distance;
        msdf_v2Sub(oq, origin, p1);
        *param = (double)(msdf_v2MulInner(oq, dirEnd) / msdf_v2MulInner(dirEnd, dirEnd));
    }

    msdf_v2Sub(chord, p2, p0);
    for (int i = 0; i < solutions; ++i) {
        if (t[i] > 0 && t[i] < 1) {
            msdf_Vec2 end_point;
            end_point[0] = (float)((double)p0[0] + (double)ab[0] * (t[i] + t[i]) +
                                   (double)br[0] * (t[i] * t[i]));
            end_point[1] = (float)((double)p0[1] + (double)ab[1] * (t[i] + t[i]) +
                                   (double)br[1] * (t[i] * t[i]));
            msdf_v2Sub(v, end_point, origin);
            distance = msdf__signedLength(v, chord);
            if (fabs(distance) <= fabs(min_distance)) {
                min_distance = distance;
                *param = t[i];
            }
        }
    }

    if (*param >= 0 && *param <= 1)
        return msdf__sd(min_distance, 0);
    if (*param < 0.5) {
        msdf_v2Norm(qa, qa);
        return msdf__sd(min_distance, (double)fabsf(msdf_v2MulInner(k->abn, qa)));
    }
    msdf_Vec2 bb;
    msdf_v2Sub(bb, p2, origin);
    msdf_v2Norm(bb, bb);
    return msdf__sd(min_distance, (double)fabsf(msdf_v2MulInner(k->aan, bb)));
}

// msdf_mix with 1 - weight given: the same double, so the same float.
static void msdf__mixW(msdf_Vec2 r, const msdf_Vec2 a, const msdf_Vec2 b, double s, double t)
{
    r[0] = (float)(s * (double)a[0] + t * (double)b[0]);
    r[1] = (float)(s * (double)a[1] + t * (double)b[1]);
}

static void msdf__mixD(msdf_Vec2 r, const double a[2], const double b[2], double s, double t)
{
    r[0] = (float)(s * a[0] + t * b[0]);
    r[1] = (float)(s * a[1] + t * b[1]);
}

// What the cubic's Newton search widens at every step, widened once per
// measurement from the edge's floats: the same values.
typedef struct msdf__CubicW {
    double p[4][2];                         // the control points
    double ab[2], t21[2], t32[2];           // p1 - p0, p2 - p1, p3 - p2
    double as3[2], br6[2], ab3[2], as6[2];  // the Newton step's float products
} msdf__CubicW;

// Newton steps from five evenly spaced starts on the curve p0 + 3t ab +
// 3t^2 br + t^3 as, each bounded to the same four updates, taking every point
// nearer than *min_distance (and its t into *param). Not inlined: through the
// pointer the search reads its widened values as memory operands, while
// inlined into its caller they become locals that the compiler moves between
// registers and the stack at every step, which costs more than the call.
MSDF__NOINLINE static void msdf__cubicSearch(const msdf__CubicW *w, const msdf_EdgeSegment *e,
                                             const msdf_Vec2 origin, double *min_distance,
                                             double *param)
{
    const float *p0 = e->p[0], *p1 = e->p[1], *p2 = e->p[2], *p3 = e->p[3];
    const double(*P)[2] = w->p;
    double best = *min_distance, best_t = *param;  // in registers, not behind the pointers
    const int search_starts = 4;
    for (int i = 0; i <= search_starts; ++i) {
        double t = (double)i / search_starts;
        for (int step = 0;; ++step) {
            // msdf_cubicPoint and msdf_cubicDirection at t, blend by blend.
            msdf_Vec2 qpt, dir, d1, d2, p12, pa, pb, pc, pd, c, d;
            double s = 1.0 - t;
            msdf__mixD(p12, P[1], P[2], s, t);
            msdf__mixD(pa, P[0], P[1], s, t);
            msdf__mixW(pb, pa, p12, s, t);
            msdf__mixD(pc, P[2], P[3], s, t);
            msdf__mixW(pd, p12, pc, s, t);
            msdf__mixW(qpt, pb, pd, s, t);
            msdf_v2Sub(qpt, qpt, origin);
            msdf__mixD(c, w->ab, w->t21, s, t);
            msdf__mixD(d, w->t21, w->t32, s, t);
            msdf__mixW(dir, c, d, s, t);
            if (dir[0] == 0 && dir[1] == 0) {
                if (t == 0) {
                    msdf_v2Sub(dir, p2, p0);
                } else if (t == 1) {
                    msdf_v2Sub(dir, p3, p1);
                } else {
                    dir[0] = 0.0f;
                    dir[1] = 0.0f;
                }
            }
            const double distance = msdf__signedLength(qpt, dir);
            if (fabs(distance) < fabs(best)) {
                best = distance;
                best_t = t;
            }
            if (step == search_starts)
                break;
            for (int k = 0; k < 2; ++k) {
                d1[k] = (float)((w->as3[k] * t * t + w->br6[k] * t) + w->ab3[k]);
                d2[k] = (float)(w->as6[k] * t + w->br6[k]);
            }
            t = t - (double)(msdf_v2MulInner(qpt, d1) /
                             (msdf_v2MulInner(qpt, d2) + msdf_v2MulInner(d1, d1)));
            if (t < 0 || t > 1)
                break;
        }
    }
    *min_distance = best;
    *param = best_t;
}

// The curve is p0 + 3t ab + 3t^2 br + t^3 as. No closed form: the nearer end,
// then the Newton search.
static msdf_signedDistance msdf__preparedCubic(const msdf__PreparedEdge *pe, const msdf_Vec2 origin,
                                               double *param)
{
    const float *p0 = pe->e->p[0], *p1 = pe->e->p[1], *p2 = pe->e->p[2], *p3 = pe->e->p[3];
    const msdf__CubicK *k = (const msdf__CubicK *)pe->k;
    const float *dir0 = k->dir[0], *dir1 = k->dir[1];
    msdf__CubicW w;
    for (int c = 0; c < 2; ++c) {
        const float ab = p1[c] - p0[c], t21 = p2[c] - p1[c], t32 = p3[c] - p2[c];
        const float br = t21 - ab, as = (t32 - t21) - br;
        for (int i = 0; i < 4; ++i)
            w.p[i][c] = (double)pe->e->p[i][c];
        w.ab[c] = (double)ab;
        w.t21[c] = (double)t21;
        w.t32[c] = (double)t32;
        w.as3[c] = (double)(3 * as);
        w.br6[c] = (double)(6 * br);
        w.ab3[c] = (double)(3 * ab);
        w.as6[c] = (double)(6 * as);
    }

    msdf_Vec2 qa, a;
    msdf_v2Sub(qa, p0, origin);
    double min_distance = msdf__signedLength(qa, dir0);
    *param = (double)(-msdf_v2MulInner(qa, dir0) / msdf_v2MulInner(dir0, dir0));

    msdf_v2Sub(a, p3, origin);
    double distance = msdf__signedLength(a, dir1);
    if (fabs(distance) < fabs(min_distance)) {
        min_distance = distance;
        a[0] = (dir1[0] + origin[0]) - p3[0];
        a[1] = (dir1[1] + origin[1]) - p3[1];
        *param = (double)(msdf_v2MulInner(a, dir1) / msdf_v2MulInner(dir1, dir1));
    }

    msdf__cubicSearch(&w, pe->e, origin, &min_distance, param);

    if (*param >= 0 && *param <= 1)
        return msdf__sd(min_distance, 0);
    if (*param < 0.5) {
        msdf_v2Norm(qa, qa);
        return msdf__sd(min_distance, (double)fabsf(msdf_v2MulInner(k->ends.dir[0], qa)));
    }
    msdf_v2Sub(a, p3, origin);
    msdf_v2Norm(a, a);
    return msdf__sd(min_distance, (double)fabsf(msdf_v2MulInner(k->ends.dir[1], a)));
}

// The distance to a prepared edge by its kind. Returns 0, leaving distance
// and param alone, for a kind other than 2, 3 and 4.
static int msdf__preparedDist(msdf_signedDistance *distance, double *param,
                              const msdf__PreparedEdge *pe, const msdf_Vec2 origin)
{
    switch (pe->type) {
    case 2: *distance = msdf__preparedLinear(pe, origin, param); return 1;
    case 3: *distance = msdf__preparedQuadratic(pe, origin, param); return 1;
    case 4: *distance = msdf__preparedCubic(pe, origin, param); return 1;
    default: return 0;
    }
}

// The tangent line through the end at t (0 or 1) continues the edge beyond
// it. Its distance stands in when the origin lies beyond that end, so that
// neighbouring edges' channels do not meet in a rounded bevel at corners.
static inline void msdf__preparedToPseudo(msdf_signedDistance *distance, const msdf_Vec2 origin,
                                          double param, const msdf__PreparedEdge *pe)
{
    int t;
    if (param < 0)
        t = 0;
    else if (param > 1)
        t = 1;
    else
        return;
    if (!pe->k)
        return;  // no tangent: the direction would not be a number
    const msdf__Ends *ends = (const msdf__Ends *)pe->k;
    const float *end = ends->end[t], *dir = ends->dir[t];
    msdf_Vec2 q;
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

// The public distances: the edge prepared for the one call, then measured as
// the evaluation measures it.
static msdf_signedDistance msdf__distOne(const msdf__PreparedEdge *pe, const msdf_Vec2 origin,
                                         double *param)
{
    msdf_signedDistance distance;
    msdf__preparedDist(&distance, param, pe, origin);
    return distance;
}

msdf_signedDistance msdf_linearDist(const msdf_EdgeSegment *e, const msdf_Vec2 origin,
                                    double *param)
{
    msdf__PreparedEdge pe;
    msdf__LineK k;
    msdf__prepareLine(&pe, &k, e);
    return msdf__distOne(&pe, origin, param);
}

msdf_signedDistance msdf_quadraticDist(const msdf_EdgeSegment *e, const msdf_Vec2 origin,
                                       double *param)
{
    msdf__PreparedEdge pe;
    msdf__QuadK k;
    msdf__prepareQuadratic(&pe, &k, e);
    return msdf__distOne(&pe, origin, param);
}

msdf_signedDistance msdf_cubicDist(const msdf_EdgeSegment *e, const msdf_Vec2 origin, double *param)
{
    msdf__PreparedEdge pe;
    msdf__CubicK k;
    msdf__prepareCubic(&pe, &k, e);
    return msdf__distOne(&pe, origin, param);
}

void msdf_distToPseudo(msdf_signedDistance *distance, const msdf_Vec2 origin, double param,
                       const msdf_EdgeSegment *e)
{
    msdf__PreparedEdge pe;
    msdf__KindStore k;
    if (!(param < 0 || param > 1))
        return;  // on the edge, or not a number: nothing to replace
    msdf__prepareKind(&pe, e, &k);
    msdf__preparedToPseudo(distance, origin, param, &pe);
}

//-----------------------------------------------------------------------------
// [SECTION] Step 1: field box
//-----------------------------------------------------------------------------

// The sizing in single precision, as the field's layout is defined: the
// box's sides and corner at scale, the sides ceiled before the border is
// added, the corner truncated toward zero.
int msdf_fieldBox(msdf_FieldBox *box, const stbtt_fontinfo *font, int stbttGlyphIndex,
                  uint32_t borderWidth, float scale)
{
    // A glyph without a box has no outline either; a zero box keeps the
    // sizing defined on the way to the import's failure.
    int ix0 = 0, iy0 = 0, ix1 = 0, iy1 = 0;
    if (!stbtt_GetGlyphBox(font, stbttGlyphIndex, &ix0, &iy0, &ix1, &iy1))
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
    // Both sides negative would make a positive count: a negative side is
    // refused like an oversized field.
    if (w < 0 || h < 0 || (int64_t)w * h > msdf_maxFieldTexels)
        return 0;

    box->ix0 = ix0;
    box->iy0 = iy0;
    box->ix1 = ix1;
    box->iy1 = iy1;
    box->width = w;
    box->height = h;
    box->translateX = glyphOrgX - (int32_t)borderWidth;
    box->translateY = glyphOrgY - (int32_t)borderWidth;
    return 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Step 2: outline import
//-----------------------------------------------------------------------------
// What msdf__importOutline, at the end, puts together, in this order:
// turning contours around (msdf__reverseContours) and by their fill
// (msdf__orientContours, over the sample lines' crossings); vertices to
// contours (msdf__importVertices), and the outline's limits and the work
// budget; the outline itself (msdf__glyphShape), stb_truetype's or, for a
// TrueType composite, read here from glyf and loca.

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

// Orientation. The field's sign rests on every contour running with the
// filled side of the outline on its right (y up): clockwise around what is
// filled, counter-clockwise around holes, as TrueType draws them. Fonts also
// fill by the nonzero winding rule whatever way a contour runs: an icon drawn
// the other way round, a mirrored component, a mark drawn backwards in a CFF
// font. So before colouring, each contour is asked on a few horizontal
// sample lines where it crosses them whether the whole outline fills the
// side on its right and not the one on its left; a contour whose crossings
// mostly say the reverse is turned around. Outlines drawn the usual way say
// "right" at every crossing and keep every bit. A crossing with filled area
// on both sides (the stretch of a contour inside another, overlapping one)
// says nothing.
//
//        winding 0 | 1 | 0          crossing upward (y up): its right is +x,
//   -------->------^---v------>     so the crossing at ^ has 1 on its right
//                  |   |            and 0 on its left; the one at v, running
//                  ^   v            down, has 1 on its right (-x) too.

typedef struct msdf__Crossing {
    double x;     // where a contour crosses the sample line, shape units
    int dir;      // +1 running up, -1 running down
    int contour;  // whose crossing
} msdf__Crossing;

// Curves are crossed as polylines of this many pieces, whose ends lie on the
// curve; enough for the sides of a crossing, not for the distances.
#define MSDF__MOST_PIECES 12  // a cubic's
static size_t msdf__crossPieces(int type)
{
    return type == 3 ? 8 : type == 4 ? MSDF__MOST_PIECES : 1;
}

// The end of piece k of an edge cut into pieces: its own end points exactly,
// so that consecutive edges meet.
static void msdf__pieceEnd(msdf_Vec2 r, const msdf_EdgeSegment *e, size_t k, size_t pieces)
{
    if (k == 0)
        msdf__v2Copy(r, e->p[0]);
    else if (k == pieces)
        msdf__v2Copy(r, e->p[e->type - 1]);
    else
        msdf_point(r, e, (double)k / (double)pieces);
}

// The polyline through e's pieces, its start and every piece's end, into pts;
// returns the number of pieces.
static size_t msdf__piecePoints(msdf_Vec2 pts[MSDF__MOST_PIECES + 1], const msdf_EdgeSegment *e)
{
    const size_t pieces = msdf__crossPieces(e->type);
    for (size_t k = 0; k <= pieces; ++k)
        msdf__pieceEnd(pts[k], e, k, pieces);
    return pieces;
}

// A contour thinner on average than a font unit (twice its area over its
// length, both of the polyline through its pieces): a hairline or a speck
// that no size shows, but whose needle ends would draw the tangent lines
// they point along as edges across the field.
static double msdf__cross3(const float *a, const float *b, const float *c)
{
    return fabs(((double)b[0] - (double)a[0]) * ((double)c[1] - (double)a[1]) -
                ((double)b[1] - (double)a[1]) * ((double)c[0] - (double)a[0]));
}

// Most contours are plainly not hairlines, which their control points show
// without cutting curves into pieces: the polygon through the pieces and the
// one through the control points enclose areas that differ by less than the
// curves' control triangles, and |dx| + |dy| is no shorter than a piece.
static int msdf__plainlyWide(const msdf_Contour *contour)
{
    double area2 = 0, slack = 0, l1 = 0;
    for (size_t j = 0; j < contour->edge_count; ++j) {
        const msdf_EdgeSegment *e = &contour->edges[j];
        if (e->type < 2 || e->type > 4)
            continue;
        for (int i = 1; i < e->type; ++i) {
            const float *a = e->p[i - 1], *b = e->p[i];
            area2 += (double)a[0] * (double)b[1] - (double)b[0] * (double)a[1];
            l1 += fabs((double)b[0] - (double)a[0]) + fabs((double)b[1] - (double)a[1]);
        }
        if (e->type == 3)
            slack += msdf__cross3(e->p[0], e->p[1], e->p[2]);
        if (e->type == 4)
            slack +=
                msdf__cross3(e->p[0], e->p[1], e->p[2]) + msdf__cross3(e->p[0], e->p[1], e->p[3]) +
                msdf__cross3(e->p[0], e->p[2], e->p[3]) + msdf__cross3(e->p[1], e->p[2], e->p[3]);
    }
    const msdf_EdgeSegment *last = &contour->edges[contour->edge_count - 1];
    const float *a = last->p[last->type >= 2 && last->type <= 4 ? last->type - 1 : 0];
    const float *b = contour->edges[0].p[0];
    area2 += (double)a[0] * (double)b[1] - (double)b[0] * (double)a[1];
    l1 += fabs((double)b[0] - (double)a[0]) + fabs((double)b[1] - (double)a[1]);
    return fabs(area2) - slack >= (1.0 / 64.0) * l1;
}

static int msdf__hairline(const msdf_Contour *contour)
{
    if (contour->edge_count == 0 || msdf__plainlyWide(contour))
        return 0;
    double area2 = 0, length = 0;
    for (size_t j = 0; j < contour->edge_count; ++j) {
        const msdf_EdgeSegment *e = &contour->edges[j];
        if (e->type < 2 || e->type > 4)
            continue;
        msdf_Vec2 pts[MSDF__MOST_PIECES + 1];
        const size_t pieces = msdf__piecePoints(pts, e);
        for (size_t k = 1; k <= pieces; ++k) {
            const float *a = pts[k - 1], *b = pts[k];
            area2 += (double)a[0] * (double)b[1] - (double)b[0] * (double)a[1];
            const double dx = (double)b[0] - (double)a[0], dy = (double)b[1] - (double)a[1];
            length += sqrt(dx * dx + dy * dy);
        }
    }
    if (contour->edge_count > 0) {  // closed back to the start, as the crossings are
        const msdf_EdgeSegment *last = &contour->edges[contour->edge_count - 1];
        const float *a = last->p[last->type >= 2 && last->type <= 4 ? last->type - 1 : 0];
        const float *b = contour->edges[0].p[0];
        area2 += (double)a[0] * (double)b[1] - (double)b[0] * (double)a[1];
    }
    const double unit = 1.0 / 64.0;  // a font unit in shape units
    return contour->edge_count > 0 && fabs(area2) < unit * length;
}

// The half-open rule (a piece crosses y when one end lies at or below it
// and the other above) counts every closed polyline's crossings in pairs,
// whatever vertices the line passes through.
static size_t msdf__crossPiece(msdf__Crossing *out, const float a[2], const float b[2], double y,
                               int contour)
{
    const double ay = (double)a[1], by = (double)b[1];
    int dir;
    if (ay <= y && y < by)
        dir = 1;
    else if (by <= y && y < ay)
        dir = -1;
    else
        return 0;
    const double x = (double)a[0] + (y - ay) * ((double)b[0] - (double)a[0]) / (by - ay);
    if (!(fabs(x) <= 1e300))
        return 0;
    out->x = x;
    out->dir = dir;
    out->contour = contour;
    return 1;
}

// Every crossing of the contours with the line at height y. Each contour is
// closed from its last end point back to its first start point.
static size_t msdf__lineCrossings(msdf__Crossing *out, const msdf_Contour *contours,
                                  int contour_count, double y)
{
    size_t n = 0;
    for (int c = 0; c < contour_count; ++c) {
        const msdf_EdgeSegment *edges = contours[c].edges;
        const size_t m = contours[c].edge_count;
        if (m == 0)
            continue;
        for (size_t j = 0; j < m; ++j) {
            const msdf_EdgeSegment *e = &edges[j];
            if (e->type < 2 || e->type > 4)
                continue;
            // Nothing of the edge reaches y outside its control points' span.
            float lo = e->p[0][1], hi = lo;
            for (int i = 1; i < e->type; ++i) {
                lo = e->p[i][1] < lo ? e->p[i][1] : lo;
                hi = e->p[i][1] > hi ? e->p[i][1] : hi;
            }
            if (!(y >= (double)lo && y < (double)hi))
                continue;
            msdf_Vec2 pts[MSDF__MOST_PIECES + 1];
            const size_t pieces = msdf__piecePoints(pts, e);
            for (size_t k = 1; k <= pieces; ++k)
                n += msdf__crossPiece(&out[n], pts[k - 1], pts[k], y, c);
        }
        const msdf_EdgeSegment *last = &edges[m - 1];
        if (last->type >= 2 && last->type <= 4 && edges[0].type >= 2 && edges[0].type <= 4)
            n += msdf__crossPiece(&out[n], last->p[last->type - 1], edges[0].p[0], y, c);
    }
    return n;
}

static int msdf__crossingBefore(const void *pa, const void *pb)
{
    const msdf__Crossing *a = (const msdf__Crossing *)pa, *b = (const msdf__Crossing *)pb;
    if (a->x != b->x)
        return a->x < b->x ? -1 : 1;
    if (a->contour != b->contour)
        return a->contour < b->contour ? -1 : 1;
    return a->dir - b->dir;
}

// One sample line's votes: keep[c] for each crossing of contour c with the
// filled side on its right only, flip[c] for one with it on its left only.
// The winding just right of a crossing counts the crossings beyond it (a ray
// to +x). Crossings at one place (a stretch that two contours share, or
// that one draws twice) have no width between them: they are taken as one,
// each voting by the sides of the group.
static void msdf__voteLine(int *keep, int *flip, msdf__Crossing *cross,
                           const msdf_Contour *contours, int contour_count, double y)
{
    const size_t n = msdf__lineCrossings(cross, contours, contour_count, y);
    if (n == 0)
        return;
    // A line crosses a few contours twice each: sorted by insertion unless
    // there are many.
    if (n > 16) {
        qsort(cross, n, sizeof *cross, msdf__crossingBefore);
    } else {
        for (size_t i = 1; i < n; ++i) {
            msdf__Crossing c = cross[i];
            size_t j = i;
            for (; j > 0 && msdf__crossingBefore(&c, &cross[j - 1]) < 0; --j)
                cross[j] = cross[j - 1];
            cross[j] = c;
        }
    }
    int beyond = 0;  // the winding just right of the group
    size_t end = n;  // one past the group
    while (end > 0) {
        size_t first = end - 1;
        int sum = cross[first].dir;
        while (first > 0 &&
               cross[first].x - cross[first - 1].x <= 1e-9 * (1.0 + fabs(cross[first].x)))
            sum += cross[--first].dir;
        const int after = beyond, before = beyond + sum;
        for (size_t i = first; i < end; ++i) {
            const int right = cross[i].dir > 0 ? after : before;
            const int left = cross[i].dir > 0 ? before : after;
            if (right != 0 && left == 0)
                ++keep[cross[i].contour];
            else if (right == 0 && left != 0)
                ++flip[cross[i].contour];
        }
        beyond = before;
        end = first;
    }
}

// Turns around every contour that runs with the filled side on its left
// (see above). Returns the number of contours turned.
static int msdf__orientContours(msdf_Contour *contours, int contour_count, const msdf_AllocCtx *ctx)
{
    // Two votes settle a contour (one stray crossing cannot turn it alone);
    // each contour adds at most three lines of its own for them.
    static const double at[3] = { 0.5, 0.25, 0.75 };
    size_t room = 0;
    for (int c = 0; c < contour_count; ++c)
        for (size_t j = 0; j < contours[c].edge_count; ++j)
            room += msdf__crossPieces(contours[c].edges[j].type);
    room += (size_t)contour_count;
    // One block: the crossings, then two counts per contour.
    msdf__Crossing *cross = (msdf__Crossing *)ctx->alloc(
        sizeof(msdf__Crossing) * room + sizeof(int) * 2 * (size_t)contour_count, ctx->ctx);
    int *keep = (int *)(void *)(cross + room);
    int *flip = keep + contour_count;
    for (int c = 0; c < 2 * contour_count; ++c)
        keep[c] = 0;
    // Hairlines are left out of the outline (their edges stay allocated).
    for (int c = 0; c < contour_count; ++c)
        if (msdf__hairline(&contours[c]))
            contours[c].edge_count = 0;

    for (int c = 0; c < contour_count; ++c) {
        const msdf_EdgeSegment *edges = contours[c].edges;
        if (contours[c].edge_count == 0)
            continue;
        double lo = (double)edges[0].p[0][1], hi = lo;
        for (size_t j = 0; j < contours[c].edge_count; ++j)
            for (int i = 0; i < edges[j].type && i < 4; ++i) {
                const double y = (double)edges[j].p[i][1];
                lo = y < lo ? y : lo;
                hi = y > hi ? y : hi;
            }
        for (int k = 0; k < 3 && keep[c] + flip[c] < 2; ++k)
            msdf__voteLine(keep, flip, cross, contours, contour_count, lo + (hi - lo) * at[k]);
    }

    int turned = 0;
    for (int c = 0; c < contour_count; ++c)
        if (flip[c] > keep[c]) {
            msdf__reverseContours(&contours[c], 1);
            ++turned;
        }
    msdf__release(ctx, cross);
    return turned;
}

// Font units to shape units (font units / 64), rounded to float.
static void msdf__shapePoint(msdf_Vec2 r, stbtt_vertex_type x, stbtt_vertex_type y, double cscale)
{
    r[0] = (float)((double)x / cscale);
    r[1] = (float)((double)y / cscale);
}

// Each contour runs from its move vertex to the next one. Vertices ahead of
// the first move (a malformed charstring can produce them) belong to no
// contour, so a list that does not open with a move cannot index past the
// last contour.
static void msdf__delimitContours(msdf_Indices *contours, const stbtt_vertex *verts, int num_verts)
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

// The edges of one contour's vertices, white. pen is where the last edge
// ended, or the last move point; a vertex of any other kind adds nothing.
static void msdf__importContour(msdf_Contour *contour, const stbtt_vertex *verts,
                                msdf_Indices range, msdf_Vec2 pen, const msdf_AllocCtx *ctx)
{
    const double cscale = 64.0;
    contour->edges = (msdf_EdgeSegment *)ctx->alloc(
        sizeof(msdf_EdgeSegment) * (range.end - range.start), ctx->ctx);
    contour->edge_count = 0;
    for (size_t v = range.start; v < range.end; ++v) {
        const stbtt_vertex *vert = &verts[v];
        // The move vertex takes no slot, so this one always exists.
        msdf_EdgeSegment *e = &contour->edges[contour->edge_count];
        e->type = vert->type;
        e->color = msdf_edgeColor_white;
        if (vert->type == STBTT_vmove) {
            msdf__shapePoint(pen, vert->x, vert->y, cscale);
            continue;
        }
        if (vert->type != STBTT_vline && vert->type != STBTT_vcurve &&
            vert->type != STBTT_vcubic)
            continue;
        // From the pen to the vertex, through its control points: one for a
        // quadratic (cx), two for a cubic (cx, then cx1).
        msdf_Vec2 p;
        msdf__shapePoint(p, vert->x, vert->y, cscale);
        msdf__v2Copy(e->p[0], pen);
        if (vert->type != STBTT_vline)
            msdf__shapePoint(e->p[1], vert->cx, vert->cy, cscale);
        if (vert->type == STBTT_vcubic)
            msdf__shapePoint(e->p[2], vert->cx1, vert->cy1, cscale);
        msdf__v2Copy(e->p[vert->type - 1], p);
        // A quadratic's control point on an end point leaves that end without
        // a direction; the chord's midpoint gives it the chord's.
        if (vert->type == STBTT_vcurve &&
            ((e->p[0][0] == e->p[1][0] && e->p[0][1] == e->p[1][1]) ||
             (e->p[1][0] == e->p[2][0] && e->p[1][1] == e->p[2][1]))) {
            e->p[1][0] = 0.5f * (e->p[0][0] + e->p[2][0]);
            e->p[1][1] = 0.5f * (e->p[0][1] + e->p[2][1]);
        }
        msdf__v2Copy(pen, p);
        ++contour->edge_count;
    }
}

// The contours of verts into work, every block through ctx. Returns the
// number of contours, 0 when the list holds no move vertex.
static int msdf__importVertices(msdf__Work *work, const stbtt_vertex *verts, int num_verts,
                                const msdf_AllocCtx *ctx)
{
    int contour_count = 0;
    for (int i = 0; i < num_verts; ++i)
        if (verts[i].type == STBTT_vmove)
            ++contour_count;
    if (contour_count == 0)
        return 0;

    msdf_Indices *ranges =
        (msdf_Indices *)ctx->alloc(sizeof(msdf_Indices) * (size_t)contour_count, ctx->ctx);
    msdf__delimitContours(ranges, verts, num_verts);
    work->contour_data =
        (msdf_Contour *)ctx->alloc(sizeof(msdf_Contour) * (size_t)contour_count, ctx->ctx);
    // Contours not yet imported hold nothing to release.
    for (int i = 0; i < contour_count; ++i) {
        work->contour_data[i].edges = NULL;
        work->contour_data[i].edge_count = 0;
    }
    work->contour_count = contour_count;

    // The pen carries over from one contour to the next; each contour's move
    // vertex resets it before its first edge.
    msdf_Vec2 pen = { 0.0f, 0.0f };
    for (int i = 0; i < contour_count; ++i)
        msdf__importContour(&work->contour_data[i], verts, ranges[i], pen, ctx);
    msdf__release(ctx, ranges);
    return contour_count;
}

// The outline is within msdf_maxEdges and msdf_maxContours: every vertex but
// a move ends one edge, a move opens a contour, and a move followed by a move
// or by nothing opens one without an edge, which counts as an edge.
static int msdf__outlineFits(const stbtt_vertex *verts, int num_verts)
{
    int64_t size = 0, contours = 0;
    for (int i = 0; i < num_verts; ++i) {
        const int move = verts[i].type == STBTT_vmove;
        contours += move;
        size += !move || i + 1 == num_verts || verts[i + 1].type == STBTT_vmove;
    }
    return size <= msdf_maxEdges && contours <= msdf_maxContours;
}

// The field's texels times its outline's size, against MSDF_MAX_WORK.
static int msdf__withinBudget(const msdf__Work *work, const msdf_FieldBox *box)
{
    int64_t size = 0;
    for (int i = 0; i < work->contour_count; ++i)
        size += work->contour_data[i].edge_count > 0 ? (int64_t)work->contour_data[i].edge_count
                                                     : 1;
    return (int64_t)box->width * box->height * size <= MSDF_MAX_WORK;
}

// Composite glyphs. stb_truetype scales a component's points by its
// transform and then a second time by the transform's column lengths, so a
// component drawn at half size comes out at a quarter; and it cannot place a
// component by matching points. A TrueType composite is therefore built here:
// every component's outline (stb_truetype's own for a simple glyph) through
// its transform once, as the format defines it, moved by its offset or so
// that the two points it names meet. Without a scale the result is stb's,
// vertex for vertex. Every read lies inside the glyph's loca range and the
// glyf and loca tables' recorded lengths; nesting, components and vertices
// are bounded, and a composite past a bound has no outline.
enum {
    msdf__maxDepth = 8,          // composite levels below the glyph
    msdf__maxComponents = 4096,  // components drawn, over all levels
};

typedef struct msdf__Vertex {
    double x, y, cx, cy;  // font units
    int type;             // STBTT_vmove, STBTT_vline or STBTT_vcurve
} msdf__Vertex;

// An outline being built: vertices, and the glyph's TrueType points in their
// order (what point matching numbers); points may be missing (npt 0 with
// no_points set) when a simple glyph's points cannot be read.
typedef struct msdf__Outline {
    msdf__Vertex *v;
    size_t count, room;
    double *pt;  // x, y pairs
    size_t npt, ptroom;
    int no_points;
} msdf__Outline;

typedef struct msdf__Glyf {
    const stbtt_fontinfo *font;
    uint32_t glyf_len, loca_len;  // recorded table lengths, bytes
    int components;               // drawn so far
    size_t edges;                 // vertices other than moves so far
} msdf__Glyf;

static uint32_t msdf__u16(const unsigned char *p)
{
    return (uint32_t)p[0] << 8 | p[1];
}

static int msdf__s16(const unsigned char *p)
{
    return (int)(int16_t)(uint16_t)msdf__u16(p);
}

static uint32_t msdf__u32(const unsigned char *p)
{
    return msdf__u16(p) << 16 | msdf__u16(p + 2);
}

// The recorded length of the table at offset in the font's directory, 0
// when no record points there. stbtt_InitFont walked the same directory.
static uint32_t msdf__tableLength(const stbtt_fontinfo *font, int offset)
{
    const unsigned char *dir = font->data + font->fontstart;
    const uint32_t tables = msdf__u16(dir + 4);
    for (uint32_t i = 0; i < tables; ++i) {
        const unsigned char *rec = dir + 12 + 16 * i;
        if (msdf__u32(rec + 8) == (uint32_t)offset)
            return msdf__u32(rec + 12);
    }
    return 0;
}

// The glyph's bytes [*start, *end) inside glyf. 1 when it has some, 0 when
// it is empty, -1 when its loca entries or range lie outside the tables.
static int msdf__glyphBytes(const msdf__Glyf *g, int glyph, uint32_t *start, uint32_t *end)
{
    const stbtt_fontinfo *font = g->font;
    if (glyph < 0 || glyph >= font->numGlyphs)
        return -1;
    const unsigned char *loca = font->data + font->loca;
    const uint64_t i = (uint64_t)glyph;
    if (font->indexToLocFormat == 0) {
        if ((i + 2) * 2 > g->loca_len)
            return -1;
        *start = msdf__u16(loca + i * 2) * 2;
        *end = msdf__u16(loca + i * 2 + 2) * 2;
    } else if (font->indexToLocFormat == 1) {
        if ((i + 2) * 4 > g->loca_len)
            return -1;
        *start = msdf__u32(loca + i * 4);
        *end = msdf__u32(loca + i * 4 + 4);
    } else {
        return -1;
    }
    if (*start == *end)
        return 0;
    if (*start > *end || *end > g->glyf_len || *end - *start < 10)
        return -1;
    return 1;
}

// Room for n more vertices and points; the blocks grow by doubling.
static void msdf__outlineRoom(msdf__Outline *o, size_t verts, size_t points,
                              const msdf_AllocCtx *ctx)
{
    if (o->count + verts > o->room) {
        size_t room = o->room ? o->room : 64;
        while (room < o->count + verts)
            room *= 2;
        msdf__Vertex *v = (msdf__Vertex *)ctx->alloc(sizeof(msdf__Vertex) * room, ctx->ctx);
        if (o->count)
            memcpy(v, o->v, sizeof(msdf__Vertex) * o->count);
        msdf__release(ctx, o->v);
        o->v = v;
        o->room = room;
    }
    if (o->npt + points > o->ptroom) {
        size_t room = o->ptroom ? o->ptroom : 16;
        while (room < o->npt + points)
            room *= 2;
        double *pt = (double *)ctx->alloc(sizeof(double) * 2 * room, ctx->ctx);
        if (o->npt)
            memcpy(pt, o->pt, sizeof(double) * 2 * o->npt);
        msdf__release(ctx, o->pt);
        o->pt = pt;
        o->ptroom = room;
    }
}

static void msdf__outlineRelease(msdf__Outline *o, const msdf_AllocCtx *ctx)
{
    msdf__release(ctx, o->v);
    msdf__release(ctx, o->pt);
}

// The points of the simple glyph in [start, end), in order, appended to o;
// 0 when they do not lie inside those bytes.
static int msdf__simplePoints(const unsigned char *glyf, uint32_t start, uint32_t end,
                              msdf__Outline *o, const msdf_AllocCtx *ctx)
{
    const unsigned char *p = glyf + start;
    const size_t len = end - start;
    const size_t contours = (size_t)msdf__s16(p);
    size_t at = 10 + 2 * contours;
    if (contours == 0)
        return 1;
    if (at + 2 > len)
        return 0;
    const size_t n = msdf__u16(p + at - 2) + 1;
    at += 2 + msdf__u16(p + at);
    // Flags first, each repeated as its count byte says; then the x deltas,
    // then the y deltas, a byte or two each as the flags say.
    const size_t flags_at = at;
    size_t x_bytes = 0, k = 0;
    while (k < n) {
        if (at >= len)
            return 0;
        const unsigned f = p[at++];
        size_t repeat = 1;
        if (f & 8) {
            if (at >= len)
                return 0;
            repeat += p[at++];
        }
        x_bytes += repeat * ((f & 2) ? 1 : (f & 16) ? 0 : 2);
        k += repeat;
    }
    const size_t x_at = at, y_at = at + x_bytes;
    msdf__outlineRoom(o, 0, n, ctx);
    double *pt = o->pt + 2 * o->npt;
    for (int axis = 0; axis < 2; ++axis) {
        const unsigned short_bit = axis ? 4 : 2, same_bit = axis ? 32 : 16;
        size_t f_at = flags_at, c_at = axis ? y_at : x_at, left = 0;
        unsigned f = 0;
        int value = 0;
        for (k = 0; k < n; ++k) {
            if (left == 0) {
                f = p[f_at++];
                left = (f & 8) ? 1u + p[f_at++] : 1u;
            }
            --left;
            if (f & short_bit) {
                if (c_at + 1 > len)
                    return 0;
                value += (f & same_bit) ? p[c_at] : -(int)p[c_at];
                c_at += 1;
            } else if (!(f & same_bit)) {
                if (c_at + 2 > len)
                    return 0;
                value += msdf__s16(p + c_at);
                c_at += 2;
            }
            pt[2 * k + (size_t)axis] = (double)(int16_t)value;
        }
    }
    o->npt += n;
    return 1;
}

// A transform: x' = m[0] x + m[2] y + m[4], y' = m[1] x + m[3] y + m[5].
static void msdf__transform(double *x, double *y, const double m[6])
{
    const double tx = m[0] * *x + m[2] * *y + m[4];
    const double ty = m[1] * *x + m[3] * *y + m[5];
    *x = tx;
    *y = ty;
}

static int msdf__addGlyph(msdf__Glyf *g, int glyph, int depth, int points, msdf__Outline *o,
                          const msdf_AllocCtx *ctx);

// The size of the component record at p, with at least left bytes of the
// glyph after it; 0 when it does not fit.
static uint32_t msdf__componentSize(const unsigned char *p, uint32_t left)
{
    if (left < 4)
        return 0;
    const uint32_t flags = msdf__u16(p);
    uint32_t size = 4 + ((flags & 1) ? 4 : 2);
    if (flags & 8)
        size += 2;
    else if (flags & 64)
        size += 4;
    else if (flags & 128)
        size += 8;
    return size <= left ? size : 0;
}

// 1 when a component of the composite whose records start at at places
// itself by matching points (or the records do not fit: the drawing then
// refuses them), so that its parts need their points.
static int msdf__matchesPoints(const unsigned char *glyf, uint32_t at, uint32_t end)
{
    for (;;) {
        const uint32_t size = msdf__componentSize(glyf + at, end - at);
        if (size == 0)
            return 1;
        const uint32_t flags = msdf__u16(glyf + at);
        if (!(flags & 2))
            return 1;
        if (!(flags & 32))
            return 0;
        at += size;
    }
}

// One component record at *at of the composite in [.., end), drawn into o
// after what is there, in place; the composite's own points start at pbase.
// points: whether the component's points are kept. Returns 1 when another
// record follows, 0 after the last, -1 when refused.
static int msdf__addComponent(msdf__Glyf *g, const unsigned char *glyf, uint32_t *at, uint32_t end,
                              int depth, int points, size_t pbase, msdf__Outline *o,
                              const msdf_AllocCtx *ctx)
{
    const unsigned char *p = glyf + *at;
    const uint32_t size = msdf__componentSize(p, end - *at);
    if (size == 0)
        return -1;
    *at += size;
    const uint32_t flags = msdf__u16(p);
    const int component = (int)msdf__u16(p + 2);
    const int xy = (flags & 2) != 0;
    int arg1, arg2;
    if (flags & 1) {
        arg1 = xy ? msdf__s16(p + 4) : (int)msdf__u16(p + 4);
        arg2 = xy ? msdf__s16(p + 6) : (int)msdf__u16(p + 6);
        p += 8;
    } else {
        arg1 = xy ? (int)(signed char)p[4] : (int)p[4];
        arg2 = xy ? (int)(signed char)p[5] : (int)p[5];
        p += 6;
    }
    // F2Dot14 entries: a, b, c, d as the file orders them.
    double m[6] = { 1, 0, 0, 1, 0, 0 };
    const int scaled = (flags & (8 | 64 | 128)) != 0;
    if (flags & 8) {
        m[0] = m[3] = msdf__s16(p) / 16384.0;
    } else if (flags & 64) {
        m[0] = msdf__s16(p) / 16384.0;
        m[3] = msdf__s16(p + 2) / 16384.0;
    } else if (flags & 128) {
        m[0] = msdf__s16(p) / 16384.0;
        m[1] = msdf__s16(p + 2) / 16384.0;
        m[2] = msdf__s16(p + 4) / 16384.0;
        m[3] = msdf__s16(p + 6) / 16384.0;
    }

    if (++g->components > msdf__maxComponents)
        return -1;
    const size_t vstart = o->count, pstart = o->npt;
    if (msdf__addGlyph(g, component, depth + 1, points, o, ctx) < 0)
        return -1;
    if (scaled) {
        for (size_t i = vstart; i < o->count; ++i) {
            msdf__transform(&o->v[i].x, &o->v[i].y, m);
            msdf__transform(&o->v[i].cx, &o->v[i].cy, m);
        }
        for (size_t i = pstart; i < o->npt; ++i)
            msdf__transform(&o->pt[2 * i], &o->pt[2 * i + 1], m);
    }
    double dx, dy;
    if (xy) {
        dx = arg1;
        dy = arg2;
        // An offset in the component's own units is scaled with it, by the
        // lengths of the transform's columns (as FreeType does).
        if (scaled && (flags & 0x800) && !(flags & 0x1000)) {
            dx *= sqrt(m[0] * m[0] + m[2] * m[2]);
            dy *= sqrt(m[3] * m[3] + m[1] * m[1]);
        }
    } else if (!o->no_points && pbase + (size_t)arg1 < pstart && pstart + (size_t)arg2 < o->npt) {
        // The composite's point arg1 so far meets the component's arg2.
        dx = o->pt[2 * (pbase + (size_t)arg1)] - o->pt[2 * (pstart + (size_t)arg2)];
        dy = o->pt[2 * (pbase + (size_t)arg1) + 1] - o->pt[2 * (pstart + (size_t)arg2) + 1];
    } else {
        return -1;
    }
    for (size_t i = vstart; i < o->count; ++i) {
        o->v[i].x += dx;
        o->v[i].y += dy;
        o->v[i].cx += dx;
        o->v[i].cy += dy;
    }
    for (size_t i = pstart; i < o->npt; ++i) {
        o->pt[2 * i] += dx;
        o->pt[2 * i + 1] += dy;
    }
    return (flags & 32) ? 1 : 0;
}

// Appends the outline of glyph, in its own units, to o, and with points its
// TrueType points. 0 on success, -1 when the glyph is refused.
static int msdf__addGlyph(msdf__Glyf *g, int glyph, int depth, int points, msdf__Outline *o,
                          const msdf_AllocCtx *ctx)
{
    uint32_t start, end;
    const int has = msdf__glyphBytes(g, glyph, &start, &end);
    if (has <= 0)
        return has;
    const unsigned char *glyf = g->font->data + g->font->glyf;
    if (msdf__s16(glyf + start) >= 0) {
        stbtt_vertex *sv = NULL;
        const int n = stbtt_GetGlyphShape(g->font, glyph, &sv);
        int ok = 1;
        if (n > 0) {
            msdf__outlineRoom(o, (size_t)n, 0, ctx);
            for (int i = 0; i < n; ++i) {
                msdf__Vertex *v = &o->v[o->count++];
                v->x = sv[i].x;
                v->y = sv[i].y;
                v->cx = sv[i].cx;
                v->cy = sv[i].cy;
                v->type = sv[i].type;
                g->edges += sv[i].type != STBTT_vmove;
            }
            ok = g->edges <= msdf_maxEdges;
        }
        stbtt_FreeShape(g->font, sv);
        if (points && !msdf__simplePoints(glyf, start, end, o, ctx))
            o->no_points = 1;
        return ok ? 0 : -1;
    }
    if (depth >= msdf__maxDepth)
        return -1;
    // Points are kept only where a composite matches them.
    const size_t pbase = o->npt;
    const int need = points || msdf__matchesPoints(glyf, start + 10, end);
    uint32_t at = start + 10;
    int more;
    do
        more = msdf__addComponent(g, glyf, &at, end, depth, need, pbase, o, ctx);
    while (more > 0);
    if (!points)
        o->npt = pbase;
    return more;
}

// Rounded to the nearest font unit, within what a vertex holds.
static stbtt_vertex_type msdf__fontUnit(double v)
{
    const double r = floor(v + 0.5);
    if (!(r >= -32768.0))
        return -32768;
    return (stbtt_vertex_type)(r <= 32767.0 ? r : 32767.0);
}

// The glyph's outline as stb_truetype's vertex list, composites built here.
// Returns the vertex count and sets *verts (a block to release through ctx,
// or null), or -1 when a composite is refused.
static int msdf__glyphShape(const stbtt_fontinfo *font, int glyphIdx, stbtt_vertex **verts,
                            const msdf_AllocCtx *ctx)
{
    *verts = NULL;
    msdf__Glyf g;
    memset(&g, 0, sizeof g);
    g.font = font;
    uint32_t start = 0, end = 0;
    if (font->cff.size > 0 || font->glyf == 0)
        return stbtt_GetGlyphShape(font, glyphIdx, verts);
    g.glyf_len = msdf__tableLength(font, font->glyf);
    g.loca_len = msdf__tableLength(font, font->loca);
    // A glyph whose bytes lie outside the tables has no outline; stb would
    // read wherever its loca entries point.
    const int has = msdf__glyphBytes(&g, glyphIdx, &start, &end);
    if (has <= 0)
        return has;
    if (msdf__s16(font->data + font->glyf + start) >= 0)
        return stbtt_GetGlyphShape(font, glyphIdx, verts);

    msdf__Outline o;
    memset(&o, 0, sizeof o);
    int n = msdf__addGlyph(&g, glyphIdx, 0, 0, &o, ctx) == 0 ? (int)o.count : -1;
    if (g.edges > msdf_maxEdges)
        n = -1;
    if (n > 0) {
        *verts = (stbtt_vertex *)ctx->alloc(sizeof(stbtt_vertex) * (size_t)n, ctx->ctx);
        for (int i = 0; i < n; ++i) {
            stbtt_vertex *v = &(*verts)[i];
            memset(v, 0, sizeof *v);
            v->x = msdf__fontUnit(o.v[i].x);
            v->y = msdf__fontUnit(o.v[i].y);
            v->cx = msdf__fontUnit(o.v[i].cx);
            v->cy = msdf__fontUnit(o.v[i].cy);
            v->type = (unsigned char)o.v[i].type;
        }
    }
    msdf__outlineRelease(&o, ctx);
    return n;
}

// The glyph's outline as contours in work (msdf__importVertices), turned
// around for CFF fonts and oriented by its fill (msdf__orientContours). The
// vertex list is released here, once read, so that it is not held beside the
// evaluation's memory.
static int msdf__importOutline(msdf__Work *work, const stbtt_fontinfo *font, int glyphIdx,
                               const msdf_AllocCtx *ctx)
{
    stbtt_vertex *verts = NULL;
    int num_verts = msdf__glyphShape(font, glyphIdx, &verts, ctx);
    const int imported =
        msdf__outlineFits(verts, num_verts) && msdf__importVertices(work, verts, num_verts, ctx);
    msdf__release(ctx, verts);
    if (!imported)
        return 0;
    // CFF outlines wind their outer contours counter-clockwise, TrueType's
    // clockwise; the field's sign follows TrueType's, so CFF contours are
    // turned around.
    if (font->cff.size > 0)
        msdf__reverseContours(work->contour_data, work->contour_count);
    msdf__orientContours(work->contour_data, work->contour_count, ctx);
    return work->contour_count;
}

//-----------------------------------------------------------------------------
// [SECTION] Step 3: edge colouring
//-----------------------------------------------------------------------------

int msdf_isCorner(const msdf_Vec2 a, const msdf_Vec2 b, double threshold)
{
    return msdf_v2MulInner(a, b) <= 0 || fabs(msdf_cross(a, b)) > threshold;
}

void msdf_switchColor(int *color, uint64_t *seed, int banned)
{
    static const int start[3] = { msdf_edgeColor_cyan, msdf_edgeColor_magenta,
                                  msdf_edgeColor_yellow };
    int combined = *color & banned;
    if (combined == msdf_edgeColor_red || combined == msdf_edgeColor_green ||
        combined == msdf_edgeColor_blue) {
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
    msdf__release(ctx, contour->edges);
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
                msdf_edgeSplit(&edges[0], &parts[3 * corner], &parts[1 + 3 * corner],
                               &parts[2 + 3 * corner]);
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
                                     spline == cornerIndex - 1 ? initial_color
                                                               : msdf_edgeColor_black);
                }
                edges[index].color = color;
            }
        }
    }

    msdf__release(ctx, corners);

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
// [SECTION] Step 4: contour windings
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

//-----------------------------------------------------------------------------
// [SECTION] Step 5a: edge search
//-----------------------------------------------------------------------------
// The search gives every bit that the plain scan gives: measuring every edge
// of a contour from the sample point, in order, each channel keeping the
// first edge that ranks nearest (msdf_signedCompare, the earlier edge kept on
// a tie). It only measures far fewer edges, by ruling out those that could
// neither win nor tie a channel:
//   - each edge's box (msdf__prepareBox) and hull bound (msdf__hullBeyond),
//     widened by a margin that covers the distance functions' rounding;
//   - each channel's reach (msdf__reach): its best distance so far plus the
//     margin, beyond which a box holds no winner;
//   - the seeds (msdf__Seeds): the winners at the previous pixel, or at the
//     first pixel of the line below, measured first, so that the reach is
//     tight from the start;
//   - the row order (msdf__RowOrder): a contour's edges by their boxes'
//     vertical distance from the sample line, walked only while within
//     reach;
// and msdf__scanContour, which puts them together for one contour at one
// sample point.

// The box of the exact curve through e's control points (its end points and
// the extrema of each coordinate), found in double, then rounded outward to
// float, so that it only grows. Every point the distance functions compute
// on the curve lies within it up to their rounding, which the evaluation's
// margin covers. Without finite control points the box is the whole plane,
// so that nothing is ever skipped by it.
static void msdf__includeBox(double box[4], double x, double y)
{
    if (x < box[0])
        box[0] = x;
    if (y < box[1])
        box[1] = y;
    if (x > box[2])
        box[2] = x;
    if (y > box[3])
        box[3] = y;
}

// The nearest float at or above x (up), or at or below it.
static float msdf__outward(double x, int up)
{
    if (x > FLT_MAX)
        return up ? INFINITY : FLT_MAX;
    if (x < -FLT_MAX)
        return up ? -FLT_MAX : -INFINITY;
    float f = (float)x;
    if (up ? (double)f < x : (double)f > x)
        f = nextafterf(f, up ? INFINITY : -INFINITY);
    return f;
}

static void msdf__bezier(double r[2], const msdf_EdgeSegment *e, double t)
{
    double s = 1 - t;
    for (int k = 0; k < 2; ++k) {
        double p0 = e->p[0][k], p1 = e->p[1][k], p2 = e->p[2][k];
        if (e->type == 3)
            r[k] = s * s * p0 + 2 * s * t * p1 + t * t * p2;
        else
            r[k] = s * s * s * p0 + 3 * s * s * t * p1 + 3 * s * t * t * p2 +
                   t * t * t * (double)e->p[3][k];
    }
}

static void msdf__prepareBox(msdf__PreparedEdge *pe, const msdf_EdgeSegment *e)
{
    const int last = e->type - 1;
    double box[4] = { e->p[0][0], e->p[0][1], e->p[0][0], e->p[0][1] };
    msdf__includeBox(box, e->p[last][0], e->p[last][1]);
    for (int k = 0; k < 2 && last >= 2; ++k) {
        // Where the derivative of coordinate k vanishes: A t^2 + B t + C = 0.
        double A, B, C, t[2];
        int n = 0;
        if (last == 2) {
            A = 0;
            B = (double)e->p[0][k] - 2.0 * e->p[1][k] + e->p[2][k];
            C = (double)e->p[1][k] - e->p[0][k];
        } else {
            double d0 = (double)e->p[1][k] - e->p[0][k], d1 = (double)e->p[2][k] - e->p[1][k],
                   d2 = (double)e->p[3][k] - e->p[2][k];
            A = d0 - 2 * d1 + d2;
            B = 2 * (d1 - d0);
            C = d0;
        }
        if (A == 0) {
            if (B != 0)
                t[n++] = -C / B;
        } else {
            double disc = B * B - 4 * A * C;
            if (disc >= 0) {
                double q = -0.5 * (B + (B < 0 ? -sqrt(disc) : sqrt(disc)));
                t[n++] = q / A;
                if (q != 0)
                    t[n++] = C / q;
            }
        }
        for (int i = 0; i < n; ++i) {
            if (t[i] > 0 && t[i] < 1) {
                double pt[2];
                msdf__bezier(pt, e, t[i]);
                msdf__includeBox(box, pt[0], pt[1]);
            }
        }
    }
    pe->bounded = 1;
    for (int i = 0; i <= last; ++i)
        if (!isfinite(e->p[i][0]) || !isfinite(e->p[i][1]))
            pe->bounded = 0;
    for (int i = 0; i < 4; ++i)
        pe->box[i] = pe->bounded ? msdf__outward(box[i], i >= 2) : (i < 2 ? -INFINITY : INFINITY);
}

// msdf__prepareKind and the box, as the evaluation needs them.
static void msdf__prepareEdge(msdf__PreparedEdge *pe, const msdf_EdgeSegment *e, void *room)
{
    msdf__prepareKind(pe, e, room);
    if (pe->type)
        msdf__prepareBox(pe, e);
}

static void msdf__emptyEdgePoint(msdf_EdgePoint *p)
{
    p->min_distance = msdf__sd(-1e24, 1);
    p->near_edge = NULL;
    p->near_param = 0;
}

// Skipping edges. A channel keeps the first edge of least distance (ties go
// by the smaller d, then to the earlier edge), so an edge whose distance is
// strictly greater than the least distance that the channel finds in the
// contour can neither win nor tie, and leaves every result alone: the
// contour's own channels, which the windings need, and hence the glyph's.
// Such an edge need not be measured. Its distance is at least the distance
// from the sample point to the box of its curve, less the rounding of the
// distance functions, so it is skipped when that box lies farther than the
// channel's best distance so far plus a margin that covers the rounding.
//
// Margin. Let u = 2^-24 and M the largest coordinate magnitude among the
// control points and the sample point. Every distance the functions return
// is the length of a float vector from the sample point to a point computed
// on the curve at a parameter in [0, 1], or a line's perpendicular distance:
//   - cubic points: six blends in double, each rounded to float: within
//     3 u M of the exact curve point (three levels of half an ulp, plus
//     double rounding);
//   - quadratic points: p0 + 2t ab + t^2 br from float ab and br that carry
//     up to 2 u M and 9 u M of rounding, rounded once more: within 14 u M;
//   - the perpendicular distance of a line: a float unit normal (1 +- 3 u)
//     against a float offset (2 u M off), its foot within 8 u M of the
//     segment, as the parameter that admits it carries up to 4 u |aq|:
//     within 20 u M;
//   - the length: the float difference (u 2M per axis), two squares, a sum
//     and sqrtf cost at most 12 u M more; squares that underflow lose at
//     most 2^-62 in absolute terms.
// The box is found in double, exact up to its rounding (1e-15 M), and then
// rounded outward to float: the float box holds the double one, so the
// distance to it is at most the distance to the double box, and the bound
// only weakens (by one float step of a coordinate, 2^-23 M at most). The
// bound is taken in double from the widened corners. So a distance is never
// below box distance - 32 u M - 2^-62 = box distance - 2^-19 M - 2^-62. The
// margin is 2^-14 M + 2^-60, more than thirty times that: far too small to
// cost a skip that matters (at 32 px a shape unit is about a pixel, and M is
// some tens of units), yet safe. It is needed, not just prudent: where two
// edges meet at the nearest point, the second edge's box touches that point,
// and its box distance equals the best distance up to rounding; that edge can
// still win the tie by its d. A sample point or a control point that is not
// finite turns skipping off for the pixel or the glyph.
#define MSDF__MARGIN_REL 6.103515625e-05        // 2^-14
#define MSDF__MARGIN_ABS 8.673617379884035e-19  // 2^-60

// The squared distance from (px, py) to the box, 0 inside it.
static double msdf__boxDist2(const float box[4], double px, double py)
{
    double dx = box[0] - px, dy = box[1] - py;
    dx = px - box[2] > dx ? px - box[2] : dx;
    dy = py - box[3] > dy ? py - box[3] : dy;
    dx = dx > 0 ? dx : 0;
    dy = dy > 0 ? dy : 0;
    return dx * dx + dy * dy;
}

// Hull bounds. The margin above bounds a computed distance's shortfall
// against the exact curve, so any region that holds the exact curve bounds
// its distances as the box does. The convex hull of the control points holds
// it, and is much tighter than the box around slanted lines and curves: an
// edge that the box lets through is tested once more against it before it is
// measured. A quadratic's hull is the triangle p0 p1 p2, whose distance is
// taken exactly. For a line and a cubic the bound is a strip along the chord
// p0 p_last: with n its unit normal and a, b, c = n.(p1 - p0), n.(p2 - p0),
// n.(p3 - p0), a cubic's n.(B(t) - p0) = 3t(1-t) ((1-t) a + t b) + t^3 c,
// and 3t(1-t) <= 3/4, so it lies within 3/4 min(a, b, 0) + min(c, 0) and
// 3/4 max(a, b, 0) + max(c, 0) (c is 0 up to rounding); a line's strip is
// the line. Both bounds are found in double from the float control points:
// they come within some units of 2^-53 M of their exact values, which the
// margin's room above the shortfall of 2^-19 M covers many times over.
//
// The triangle is made from the control points at each test, so only lines
// and cubics keep a strip, just before their kind's constants, where the
// test finds it from the record alone.
typedef struct msdf__Strip {
    double n[2];    // the chord's unit normal; 0 for a chord of no length
    double lo, hi;  // n . q over the curve lies within [lo, hi]
} msdf__Strip;

static void msdf__prepareStrip(msdf__Strip *st, const msdf_EdgeSegment *e)
{
    st->n[0] = st->n[1] = st->lo = st->hi = 0;
    if (e->type != 2 && e->type != 4)
        return;
    const int last = e->type - 1;
    const double x0 = e->p[0][0], y0 = e->p[0][1];
    const double cx = (double)e->p[last][0] - x0, cy = (double)e->p[last][1] - y0;
    const double len = sqrt(cx * cx + cy * cy);
    if (!(len > 0) || !isfinite(len))
        return;
    const double nx = -cy / len, ny = cx / len;
    double v[4] = { 0, 0, 0, 0 };
    for (int i = 1; i <= last; ++i)
        v[i] = nx * ((double)e->p[i][0] - x0) + ny * ((double)e->p[i][1] - y0);
    double lo = v[last] < 0 ? v[last] : 0, hi = v[last] > 0 ? v[last] : 0;
    if (last == 3) {
        const double a = v[1] < v[2] ? v[1] : v[2], b = v[1] > v[2] ? v[1] : v[2];
        lo += 0.75 * (a < 0 ? a : 0);
        hi += 0.75 * (b > 0 ? b : 0);
    }
    const double base = nx * x0 + ny * y0;
    st->n[0] = nx;
    st->n[1] = ny;
    st->lo = base + lo;
    st->hi = base + hi;
}

// Whether the segment from a to b (v = b - a, w = the sample point - a,
// across = cross(v, w)) lies farther than sqrt(r2) from the sample point.
static inline int msdf__segmentBeyond(double vx, double vy, double wx, double wy, double across,
                                      double r2)
{
    const double along = wx * vx + wy * vy, length2 = vx * vx + vy * vy;
    if (along <= 0)
        return wx * wx + wy * wy > r2;
    if (along >= length2) {
        const double ux = wx - vx, uy = wy - vy;
        return ux * ux + uy * uy > r2;
    }
    return across * across > r2 * length2;
}

// Whether the hull bound of a prepared edge lies farther than sqrt(r2) from
// (px, py).
static int msdf__hullBeyond(const msdf__PreparedEdge *pe, double px, double py, double r2)
{
    if (pe->type == 3) {
        const float *a = pe->e->p[0], *b = pe->e->p[1], *c = pe->e->p[2];
        const double abx = (double)b[0] - a[0], aby = (double)b[1] - a[1];
        const double bcx = (double)c[0] - b[0], bcy = (double)c[1] - b[1];
        const double cax = (double)a[0] - c[0], cay = (double)a[1] - c[1];
        const double awx = px - a[0], awy = py - a[1], bwx = px - b[0], bwy = py - b[1];
        const double cwx = px - c[0], cwy = py - c[1];
        const double ab = abx * awy - aby * awx, bc = bcx * bwy - bcy * bwx,
                     ca = cax * cwy - cay * cwx;
        if ((ab >= 0 && bc >= 0 && ca >= 0) || (ab <= 0 && bc <= 0 && ca <= 0))
            return 0;  // inside, or not told apart from inside by rounding
        return msdf__segmentBeyond(abx, aby, awx, awy, ab, r2) &&
               msdf__segmentBeyond(bcx, bcy, bwx, bwy, bc, r2) &&
               msdf__segmentBeyond(cax, cay, cwx, cwy, ca, r2);
    }
    const msdf__Strip *st = (const msdf__Strip *)pe->k - 1;
    const double s = st->n[0] * px + st->n[1] * py;
    double d = s - st->hi;
    d = st->lo - s > d ? st->lo - s : d;
    return d > 0 && d * d > r2;
}

// reach2[color]: the squared distance beyond which a box cannot hold an edge
// of that colour that wins or ties a channel: the largest of its channels'
// best distances (limit), plus the margin, squared. An edge of no channel is
// always beyond; with skipping off nothing else is.
static inline void msdf__reach(double reach2[8], const double limit[3], double margin, int skipping)
{
    reach2[0] = -1;
    if (!skipping) {
        for (int color = 1; color < 8; ++color)
            reach2[color] = INFINITY;
        return;
    }
    // Rounding is monotonic: the largest sum is the sum of the largest.
    const double r = limit[0] + margin, g = limit[1] + margin, b = limit[2] + margin;
    const double rg = r > g ? r : g, rb = r > b ? r : b, gb = g > b ? g : b;
    const double rgb = rg > b ? rg : b;
    reach2[msdf_edgeColor_red] = r * r;
    reach2[msdf_edgeColor_green] = g * g;
    reach2[msdf_edgeColor_yellow] = rg * rg;
    reach2[msdf_edgeColor_blue] = b * b;
    reach2[msdf_edgeColor_magenta] = rb * rb;
    reach2[msdf_edgeColor_cyan] = gb * gb;
    reach2[msdf_edgeColor_white] = rgb * rgb;
}

// Per contour, the edge that won each channel (red, green, blue) at the
// previous pixel, and at the first pixel of the sample line below; -1 for
// none. They are measured first, so that their distances bound the channels
// from the start and the skipping bites at once.
typedef struct msdf__Seeds {
    int prev[3];
    int row[3];
} msdf__Seeds;

// One contour's nearest edge per channel from p, as the plain scan over all
// its edges in order would find it (msdf_signedCompare, the earlier edge
// kept on a tie), and the index of each winner (-1 for none) in won.
typedef struct msdf__Scan {
    msdf_EdgePoint ch[3];  // red, green, blue
    int won[3];
    double limit[3];   // each channel's best distance so far; infinite at first
    double reach2[8];  // msdf__reach of limit
    double margin;
    int skipping;
} msdf__Scan;

// Channel c (0 red, 1 green, 2 blue) takes the distance of edge k (pe) when
// it feeds the channel and ranks nearer; returns 1 when that lowers the
// channel's limit.
static int msdf__takeChannel(msdf__Scan *sc, int c, const msdf__PreparedEdge *pe, int k,
                             msdf_signedDistance distance, double param)
{
    if (!(pe->color & (1 << c)) || !msdf_signedCompare(distance, sc->ch[c].min_distance))
        return 0;
    sc->ch[c].min_distance = distance;
    sc->ch[c].near_edge = (msdf_EdgeSegment *)pe->e;
    sc->ch[c].near_param = param;
    sc->won[c] = k;
    if (!(fabs(distance.dist) < sc->limit[c]))
        return 0;
    sc->limit[c] = fabs(distance.dist);
    return 1;
}

// Takes the distance of edge k (pe) into the channels it feeds, red, green,
// blue in that order, and narrows the reach when a limit fell.
static void msdf__scanTake(msdf__Scan *sc, const msdf__PreparedEdge *pe, int k,
                           msdf_signedDistance distance, double param)
{
    const int tighter = msdf__takeChannel(sc, 0, pe, k, distance, param) |
                        msdf__takeChannel(sc, 1, pe, k, distance, param) |
                        msdf__takeChannel(sc, 2, pe, k, distance, param);
    if (tighter)
        msdf__reach(sc->reach2, sc->limit, sc->margin, sc->skipping);
}

// A measurable edge of a contour as the walk along a sample line sees it.
typedef struct msdf__RowEdge {
    double dy2;     // its box's squared vertical distance from the line, 0 across it
    double x0, x1;  // its box's horizontal extent
    int k;          // its index in the contour
    int color;
} msdf__RowEdge;

// A contour's measurable edges in order of their boxes' vertical distance
// from the current sample line: the edges that can lie within a channel's
// reach come first, and the walk stops at the first one beyond. A box above
// the line is as far from it as its bottom, one below as its top; so with the
// edges ordered once by the bottoms of their boxes and once by the tops, each
// line's order is one merge, in time linear in the edges however they move.
typedef struct msdf__RowOrder {
    msdf__RowEdge *edge;  // count entries, dy2 ascending, and one past them
    int *up;              // the edges by the bottom of their box, ascending
    int *down;            // the edges by the top of their box, descending
    size_t count;
} msdf__RowOrder;

// Orders by dy2, then by k: a total order, so that the sort is the same on
// every machine.
static int msdf__rowEdgeBefore(const msdf__RowEdge *a, const msdf__RowEdge *b)
{
    return a->dy2 < b->dy2 || (a->dy2 == b->dy2 && a->k < b->k);
}

static void msdf__siftRowEdge(msdf__RowEdge *heap, size_t i, size_t n)
{
    for (;;) {
        size_t c = 2 * i + 1;
        if (c >= n)
            return;
        if (c + 1 < n && msdf__rowEdgeBefore(&heap[c], &heap[c + 1]))
            ++c;
        if (!msdf__rowEdgeBefore(&heap[i], &heap[c]))
            return;
        const msdf__RowEdge t = heap[i];
        heap[i] = heap[c];
        heap[c] = t;
        i = c;
    }
}

// Heapsort: n log n at worst, in place, and within bounds whatever the keys.
static void msdf__sortRowEdges(msdf__RowEdge *edge, size_t n)
{
    for (size_t i = n / 2; i-- > 0;)
        msdf__siftRowEdge(edge, i, n);
    for (size_t end = n; end-- > 1;) {
        const msdf__RowEdge t = edge[0];
        edge[0] = edge[end];
        edge[end] = t;
        msdf__siftRowEdge(edge, 0, end);
    }
}

// Fills up and down for the measurable edges in edge[] (k and color set),
// and the entry past them; edge[] serves as the sorting space.
static void msdf__orderContour(msdf__RowOrder *ro, const msdf__PreparedEdge *first)
{
    for (size_t i = 0; i < ro->count; ++i)
        ro->edge[i].dy2 = first[ro->edge[i].k].box[1];
    msdf__sortRowEdges(ro->edge, ro->count);
    for (size_t i = 0; i < ro->count; ++i)
        ro->up[i] = ro->edge[i].k;
    for (size_t i = 0; i < ro->count; ++i)
        ro->edge[i].dy2 = -first[ro->edge[i].k].box[3];
    msdf__sortRowEdges(ro->edge, ro->count);
    for (size_t i = 0; i < ro->count; ++i)
        ro->down[i] = ro->edge[i].k;
    ro->edge[ro->count].dy2 = NAN;  // ends every walk
    ro->edge[ro->count].k = 0;
    ro->edge[ro->count].color = 0;
}

static void msdf__rowEdge(msdf__RowEdge *out, const msdf__PreparedEdge *pe, int k, double dy)
{
    out->dy2 = dy * dy;
    out->x0 = pe->box[0];
    out->x1 = pe->box[2];
    out->k = k;
    out->color = pe->color;
}

// The order for the sample line at py. Boxes hold y0 <= y1, or are the whole
// plane; each edge is across the line, above it (y0 > py, a tail of up) or
// below it (y1 < py, a tail of down), and the two tails merge by distance.
// A sample line that is not finite puts every edge across it; the walk is
// not taken then, as skipping is off.
static void msdf__sortRow(msdf__RowOrder *ro, const msdf__PreparedEdge *first, double py)
{
    const size_t count = ro->count;
    size_t n = 0, a = 0, b = 0;
    for (; a < count && !(first[ro->up[a]].box[1] > py); ++a)
        if (!(first[ro->up[a]].box[3] < py))
            msdf__rowEdge(&ro->edge[n++], &first[ro->up[a]], ro->up[a], 0);
    while (b < count && !(first[ro->down[b]].box[3] < py))
        ++b;
    while ((a < count || b < count) && n < count) {
        const double above = a < count ? first[ro->up[a]].box[1] - py : INFINITY;
        const double below = b < count ? py - first[ro->down[b]].box[3] : INFINITY;
        if (above <= below) {
            msdf__rowEdge(&ro->edge[n++], &first[ro->up[a]], ro->up[a], above);
            ++a;
        } else {
            msdf__rowEdge(&ro->edge[n++], &first[ro->down[b]], ro->down[b], below);
            ++b;
        }
    }
}

// Candidates the walk keeps in edge order by insertion before the scan takes
// every edge in order instead.
#define MSDF__FEW 32

// seed: the winners at a neighbouring pixel. They are measured first, each
// distinct edge once, and their distances taken up again at their turn.
// Then the edges that neither box nor hull bound rules out at the seeds'
// distances are gathered (cand, room for every edge) and measured in edge
// order, each tested again at its turn against the distances found so far.
// When there are none, the seeds alone decide each channel.
static void msdf__scanContour(msdf__Scan *sc, const msdf__PreparedEdge *first, size_t n,
                              const msdf__RowOrder *ro, const int seed[3], const msdf_Vec2 p,
                              int *cand)
{
    const double px = (double)p[0], py = (double)p[1];

    // The distinct seeds in edge order, -1 past them.
    int sk[3];
    int seed_count = 0;
    {
        int a = seed[0], b = seed[1], c = seed[2], t;
        if (a > b) {
            t = a;
            a = b;
            b = t;
        }
        if (b > c) {
            t = b;
            b = c;
            c = t;
        }
        if (a > b) {
            t = a;
            a = b;
            b = t;
        }
        sk[0] = sk[1] = sk[2] = -1;
        if (a >= 0)
            sk[seed_count++] = a;
        if (b >= 0 && b != a)
            sk[seed_count++] = b;
        if (c >= 0 && c != b)
            sk[seed_count++] = c;
    }
    msdf_signedDistance seed_dist[3];
    double seed_param[3];
    int seed_color[3];
    double l0 = INFINITY, l1 = INFINITY, l2 = INFINITY;
    for (int s = 0; s < seed_count; ++s) {
        // A seed won before, so it is of a kind with a distance.
        const msdf__PreparedEdge *pe = &first[sk[s]];
        msdf__preparedDist(&seed_dist[s], &seed_param[s], pe, p);
        const double dist = fabs(seed_dist[s].dist);
        const int color = seed_color[s] = pe->color;
        l0 = (color & 1) && dist < l0 ? dist : l0;
        l1 = (color & 2) && dist < l1 ? dist : l1;
        l2 = (color & 4) && dist < l2 ? dist : l2;
    }
    sc->limit[0] = l0;
    sc->limit[1] = l1;
    sc->limit[2] = l2;
    msdf__reach(sc->reach2, sc->limit, sc->margin, sc->skipping);

    // The edges other than the seeds that the seeds do not rule out, in edge
    // order. Usually there are none, and the seeds alone decide. Kept in
    // order by insertion, which is quadratic: past MSDF__FEW candidates (an
    // outline of many short edges crowded together) every edge is taken in
    // order instead, each box-tested at its turn. The row order ends in an
    // entry whose dy2 is not a number, which no reach admits.
    size_t m = 0;
    int crowded = !sc->skipping;
    if (sc->skipping) {
        const double far2 = sc->reach2[msdf_edgeColor_white];
        const int s0 = sk[0], s1 = sk[1], s2 = sk[2];
        for (const msdf__RowEdge *en = ro->edge; en->dy2 <= far2; ++en) {
            double dx = en->x0 - px;
            dx = px - en->x1 > dx ? px - en->x1 : dx;
            dx = dx > 0 ? dx : 0;
            if (dx * dx + en->dy2 > sc->reach2[en->color])
                continue;
            const int k = en->k;
            if (k == s0 || k == s1 || k == s2)
                continue;
            size_t at = m++;
            while (at > 0 && cand[at - 1] > k) {
                cand[at] = cand[at - 1];
                --at;
            }
            cand[at] = k;
            if (m > MSDF__FEW) {
                crowded = 1;
                break;
            }
        }
        // The hull bound for the few that the boxes let through.
        size_t kept = 0;
        for (size_t i = 0; i < m && !crowded; ++i) {
            const int k = cand[i];
            if (!msdf__hullBeyond(&first[k], px, py, sc->reach2[first[k].color]))
                cand[kept++] = k;
        }
        if (!crowded)
            m = kept;
    }
    if (crowded) {
        m = 0;
        for (int k = 0, s = 0; k < (int)n; ++k) {
            if (s < seed_count && sk[s] == k)
                ++s;
            else
                cand[m++] = k;
        }
    }

    if (m == 0) {
        // The seeds alone: each channel takes the first in edge order that
        // ranks nearest, as the scan in order would.
        for (int c = 0; c < 3; ++c) {
            int best = -1;
            for (int s = 0; s < seed_count; ++s)
                if ((seed_color[s] & (1 << c)) &&
                    (best < 0 ? msdf_signedCompare(seed_dist[s], msdf__sd(-1e24, 1))
                              : msdf_signedCompare(seed_dist[s], seed_dist[best])))
                    best = s;
            if (best < 0) {
                msdf__emptyEdgePoint(&sc->ch[c]);
                sc->won[c] = -1;
            } else {
                sc->ch[c].min_distance = seed_dist[best];
                sc->ch[c].near_edge = (msdf_EdgeSegment *)first[sk[best]].e;
                sc->ch[c].near_param = seed_param[best];
                sc->won[c] = sk[best];
            }
        }
        return;
    }
    for (int c = 0; c < 3; ++c) {
        msdf__emptyEdgePoint(&sc->ch[c]);
        sc->won[c] = -1;
    }
    int s = 0;
    for (size_t i = 0; i < m || s < seed_count;) {
        if (i == m || (s < seed_count && sk[s] < cand[i])) {
            msdf__scanTake(sc, &first[sk[s]], sk[s], seed_dist[s], seed_param[s]);
            ++s;
            continue;
        }
        const int k = cand[i++];
        const msdf__PreparedEdge *pe = &first[k];
        double param;
        msdf_signedDistance distance;
        if (msdf__boxDist2(pe->box, px, py) > sc->reach2[pe->color] || !pe->color ||
            (sc->skipping && msdf__hullBeyond(pe, px, py, sc->reach2[pe->color])) ||
            !msdf__preparedDist(&distance, &param, pe, p))
            continue;  // cannot win any more, or measured would change nothing
        msdf__scanTake(sc, pe, k, distance, param);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Step 5b: per-pixel combination
//-----------------------------------------------------------------------------
// At each pixel, contour by contour, the search's winners become the
// contour's pseudo-distances (msdf__takeContour); once every contour is
// taken, the windings decide between them (msdf__combine).

// A channel's pseudo-distance from its contour's winner (won, -1 for none;
// first: the contour's prepared edges); its distance when there is none.
static inline double msdf__winnerPseudo(msdf_EdgePoint *ch, const msdf_Vec2 p,
                                        const msdf__PreparedEdge *first, int won)
{
    if (won >= 0)
        msdf__preparedToPseudo(&ch->min_distance, p, ch->near_param, &first[won]);
    return ch->min_distance.dist;
}

// What one pixel gathers over its contours, in contour order.
typedef struct msdf__Pixel {
    // Each channel's nearest edge over all contours, and its pseudo-distance,
    // taken from its contour.
    msdf_signedDistance s0, s1, s2;
    double s_pseudo0, s_pseudo1, s_pseudo2;
    double d;         // the least |median| of a contour's distances before the pseudo-distances
    int winding;      // -winding of that contour, until the windings decide
    double neg_dist;  // the nearest median of a counter-clockwise contour, <= 0
    double pos_dist;  // the nearest median of a clockwise contour, >= 0
} msdf__Pixel;

static inline void msdf__startPixel(msdf__Pixel *px)
{
    px->s0 = px->s1 = px->s2 = msdf__sd(-1e24, 1);
    px->s_pseudo0 = px->s_pseudo1 = px->s_pseudo2 = -1e24;
    px->d = 1e24;
    px->winding = 0;
    px->neg_dist = 1e24;
    px->pos_dist = -1e24;
}

// Contour j's search result (sc, its winners; first, its prepared edges)
// taken into px at p: the channels' distances, and the contour's
// pseudo-distances and their median into contour_sd[j]. several: more than
// one contour, so that the windings decide.
static inline void msdf__takeContour(msdf__Pixel *px, msdf__Scan *sc,
                                     const msdf__PreparedEdge *first, const msdf_Vec2 p, int j,
                                     const int *windings, int several,
                                     msdf_MultiDistance *contour_sd)
{
    msdf_EdgePoint *ch = sc->ch;
    const int *won = sc->won;

    // Channel by channel, written out: the three are independent and each is
    // a handful of operations.
    const int took0 = msdf_signedCompare(ch[0].min_distance, px->s0);
    const int took1 = msdf_signedCompare(ch[1].min_distance, px->s1);
    const int took2 = msdf_signedCompare(ch[2].min_distance, px->s2);
    if (took0)
        px->s0 = ch[0].min_distance;
    if (took1)
        px->s1 = ch[1].min_distance;
    if (took2)
        px->s2 = ch[2].min_distance;

    if (several) {
        const double med_abs = fabs(
            msdf_median(ch[0].min_distance.dist, ch[1].min_distance.dist, ch[2].min_distance.dist));
        if (med_abs < px->d) {
            px->d = med_abs;
            px->winding = -windings[j];
        }
    }

    // Pseudo-distances, once per winning edge: channels won by the same edge
    // hold the same distance and parameter. Only a parameter beyond an end
    // moves a distance.
    const double r = msdf__winnerPseudo(&ch[0], p, first, won[0]);
    double g, b;
    if (won[1] >= 0 && won[1] == won[0])
        g = r;
    else
        g = msdf__winnerPseudo(&ch[1], p, first, won[1]);
    if (won[2] >= 0 && won[2] == won[0])
        b = r;
    else if (won[2] >= 0 && won[2] == won[1])
        b = g;
    else
        b = msdf__winnerPseudo(&ch[2], p, first, won[2]);
    if (took0)
        px->s_pseudo0 = r;
    if (took1)
        px->s_pseudo1 = g;
    if (took2)
        px->s_pseudo2 = b;

    const double med_min_dist = msdf_median(r, g, b);
    contour_sd[j].r = r;
    contour_sd[j].g = g;
    contour_sd[j].b = b;
    contour_sd[j].med = med_min_dist;
    if (several && windings[j] > 0 && med_min_dist >= 0 && fabs(med_min_dist) < fabs(px->pos_dist))
        px->pos_dist = med_min_dist;
    if (several && windings[j] < 0 && med_min_dist <= 0 && fabs(med_min_dist) < fabs(px->neg_dist))
        px->neg_dist = med_min_dist;
}

// The pixel's three distances once every contour is taken. Overlapping and
// nested contours: the nearest contour on the side that wins decides, unless
// a contour of the other winding is nearer still.
static inline msdf_MultiDistance msdf__combine(const msdf__Pixel *px, const int *windings,
                                               int contour_count,
                                               const msdf_MultiDistance *contour_sd)
{
    const double neg_dist = px->neg_dist, pos_dist = px->pos_dist;
    int winding = px->winding;
    msdf_MultiDistance msd;
    msd.r = msd.g = msd.b = msd.med = -1e24;
    if (contour_count <= 1) {
        // One contour, of winding w and median med, the rules below come
        // down to one: it is taken when w != 0 and |med| < 1e24. pos_dist or
        // neg_dist is set, and then the contour taken, only under that
        // condition. Otherwise the last rule takes it when w differs from
        // winding, which is -w, or 0 when the contour's median before the
        // pseudo-distances is not below 1e24: either way, when w != 0, and
        // again when |med| < 1e24.
        if (contour_count == 1 && windings[0] != 0 && fabs(contour_sd[0].med) < 1e24)
            msd = contour_sd[0];
    } else {
        if (pos_dist >= 0 && fabs(pos_dist) <= fabs(neg_dist)) {
            msd.med = -1e24;
            winding = 1;
            for (int i = 0; i < contour_count; ++i)
                if (windings[i] > 0 && contour_sd[i].med > msd.med &&
                    fabs(contour_sd[i].med) < fabs(neg_dist))
                    msd = contour_sd[i];
        } else if (neg_dist <= 0 && fabs(neg_dist) <= fabs(pos_dist)) {
            msd.med = 1e24;
            winding = -1;
            for (int i = 0; i < contour_count; ++i)
                if (windings[i] < 0 && contour_sd[i].med < msd.med &&
                    fabs(contour_sd[i].med) < fabs(pos_dist))
                    msd = contour_sd[i];
        }
        for (int i = 0; i < contour_count; ++i)
            if (windings[i] != winding && fabs(contour_sd[i].med) < fabs(msd.med))
                msd = contour_sd[i];
    }

    if (msdf_median(px->s_pseudo0, px->s_pseudo1, px->s_pseudo2) == msd.med) {
        msd.r = px->s_pseudo0;
        msd.g = px->s_pseudo1;
        msd.b = px->s_pseudo2;
    }
    return msd;
}

// Every edge feeds two channels or three, and each channel's winner is
// exact, so the least of the three is the distance to the nearest point of
// any edge.
static inline double msdf__nearest(const msdf__Pixel *px)
{
    double n = fabs(px->s0.dist);
    if (fabs(px->s1.dist) < n)
        n = fabs(px->s1.dist);
    if (fabs(px->s2.dist) < n)
        n = fabs(px->s2.dist);
    return n;
}

//-----------------------------------------------------------------------------
// [SECTION] Step 5c: block layout and the pixel loop
//-----------------------------------------------------------------------------
// One block holds everything the evaluation reads for a glyph, laid out
// once: the prepared edges, the row orders, the seeds, the hull strips and
// kind constants and the candidate list. Then the pixel loop walks the
// sample lines, and along each the samples, running the search and the
// combination at each.

// n rounded up to whole doubles.
static size_t msdf__wholeDoubles(size_t n)
{
    return (n + sizeof(double) - 1) & ~(sizeof(double) - 1);
}

// The bytes an edge of this type takes among the kind constants of a call: a
// line's or a cubic's hull strip, then its constants, rounded up so that the
// next edge's strip lies on a double's boundary.
static size_t msdf__kindRoom(int type)
{
    const size_t strip = type == 2 || type == 4 ? sizeof(msdf__Strip) : 0;
    return strip + msdf__wholeDoubles(msdf__kindSize(type));
}

// pe for e as the evaluation keeps it, its strip and constants at room (on a
// double's boundary); returns the room after them.
static char *msdf__placeEdge(msdf__PreparedEdge *pe, const msdf_EdgeSegment *e, char *room)
{
    char *next = room + msdf__kindRoom(e->type);
    if (e->type == 2 || e->type == 4) {
        msdf__prepareStrip((msdf__Strip *)(void *)room, e);
        room += sizeof(msdf__Strip);
    }
    msdf__prepareEdge(pe, e, room);
    return next;
}

// The evaluation's view of a glyph, in one block of the caller's context.
typedef struct msdf__Evaluation {
    msdf__PreparedEdge *prepared;  // every edge, contour after contour; the block's start
    msdf__RowOrder *rows;          // per contour
    msdf__Seeds *seeds;            // per contour
    int *cand;                     // the search's candidates, room for the largest contour
    double extent;                 // the largest control point coordinate magnitude
    int finite;                    // 0 when a control point is not finite: no skipping
} msdf__Evaluation;

// One block for the call: the prepared edges, contour after contour; the row
// entries, one per edge and one past each contour's; each contour's row
// order and seeds; the edges' hull strips and kind constants, in edge order
// (msdf__kindRoom); the two orders of every edge; the candidate list, room
// for the largest contour. Each part but the last three starts on a double's
// boundary: the parts are rounded up to whole doubles, which on a 64-bit ABI
// they already are, while a 32-bit one may make a record a multiple of 4
// bytes only. Nothing else is allocated, and nothing per row or pixel.
static void msdf__prepareEvaluation(msdf__Evaluation *ev, const msdf_Contour *contours,
                                    int contour_count, const msdf_AllocCtx *ctx)
{
    size_t edge_total = 0, most = 0, kind_bytes = 0;
    for (int j = 0; j < contour_count; ++j) {
        edge_total += contours[j].edge_count;
        if (contours[j].edge_count > most)
            most = contours[j].edge_count;
        for (size_t k = 0; k < contours[j].edge_count; ++k)
            kind_bytes += msdf__kindRoom(contours[j].edges[k].type);
    }
    const size_t n_contours = (size_t)contour_count;
    const size_t at_rows = msdf__wholeDoubles(sizeof(msdf__PreparedEdge) * edge_total);
    const size_t at_orders =
        at_rows + msdf__wholeDoubles(sizeof(msdf__RowEdge) * (edge_total + n_contours));
    const size_t at_seeds = at_orders + msdf__wholeDoubles(sizeof(msdf__RowOrder) * n_contours);
    const size_t at_room = at_seeds + msdf__wholeDoubles(sizeof(msdf__Seeds) * n_contours);
    char *block =
        (char *)ctx->alloc(at_room + kind_bytes + sizeof(int) * (2 * edge_total + most), ctx->ctx);
    msdf__PreparedEdge *prepared = (msdf__PreparedEdge *)(void *)block;
    msdf__RowEdge *row_edges = (msdf__RowEdge *)(void *)(block + at_rows);
    msdf__RowOrder *rows = (msdf__RowOrder *)(void *)(block + at_orders);
    msdf__Seeds *seeds = (msdf__Seeds *)(void *)(block + at_seeds);
    char *room = block + at_room;
    int *up = (int *)(void *)(room + kind_bytes);
    int *down = up + edge_total;
    ev->prepared = prepared;
    ev->rows = rows;
    ev->seeds = seeds;
    ev->cand = down + edge_total;
    ev->extent = 0;
    ev->finite = 1;

    msdf__PreparedEdge *pe = prepared;
    size_t at = 0;
    for (int j = 0; j < contour_count; ++j) {
        rows[j].edge = row_edges + at + j;
        rows[j].up = up + at;
        rows[j].down = down + at;
        rows[j].count = 0;
        for (size_t k = 0; k < contours[j].edge_count; ++k, ++pe) {
            room = msdf__placeEdge(pe, &contours[j].edges[k], room);
            for (int i = 0; i < pe->type; ++i) {
                for (int a = 0; a < 2; ++a) {
                    double m = fabs((double)pe->e->p[i][a]);
                    if (!(m <= 1e300))
                        ev->finite = 0;
                    else if (m > ev->extent)
                        ev->extent = m;
                }
            }
            if (pe->color) {
                rows[j].edge[rows[j].count].k = (int)k;
                rows[j].edge[rows[j].count].color = pe->color;
                ++rows[j].count;
            }
        }
        msdf__orderContour(&rows[j], prepared + at);
        at += contours[j].edge_count;
        for (int c = 0; c < 3; ++c)
            seeds[j].prev[c] = seeds[j].row[c] = -1;
    }
}

// The winners of a contour's search become its seeds: at the next pixel,
// and, from a line's first pixel, at the first pixel of the next line.
static inline void msdf__keepSeeds(msdf__Seeds *seeds, const int won[3], int first_pixel)
{
    for (int c = 0; c < 3; ++c) {
        seeds->prev[c] = won[c];
        if (first_pixel)
            seeds->row[c] = won[c];
    }
}

// The evaluation of work's contours into work's field, sized and placed by
// box; with nearest, also each texel's distance to the nearest edge (see the
// true distance, below), in stored order. Each sample lies on the corner of
// its pixel with the lower coordinates: there is no half-pixel offset.
static void msdf__fillField(float *nearest, const msdf_FieldBox *box, const msdf__Work *work,
                            float scale, float range, const msdf_AllocCtx *ctx)
{
    float *bitmap = work->bitmap;
    const msdf_Contour *contours = work->contour_data;
    const int contour_count = work->contour_count;
    const int *windings = work->windings;
    msdf_MultiDistance *contour_sd = work->contour_sd;
    const int w = box->width, h = box->height;
    float invRange = 1.0f / range;
    float a64 = 64.0f;
    float pixelsPerShapeUnit = scale * a64;
    msdf__Evaluation ev;
    msdf__prepareEvaluation(&ev, contours, contour_count, ctx);

    for (int y = 0; y < h; ++y) {
        // y counts sample lines up from the bottom; rows are stored top first.
        int row = box->iy0 > box->iy1 ? y : h - 1 - y;
        const float line_y = (float)(box->translateY + y) / pixelsPerShapeUnit;
        {
            const msdf__PreparedEdge *first = ev.prepared;
            for (int j = 0; j < contour_count; first += contours[j].edge_count, ++j)
                msdf__sortRow(&ev.rows[j], first, (double)line_y);
        }
        // The sample line's part of every sample point and margin. The margin
        // takes the largest of the extent, |p[1]| and |p[0]|, whatever their
        // order; a coordinate that is not a number is passed over.
        const int line_skipping = ev.finite && isfinite(line_y);
        double line_extent = ev.extent;
        if (fabs((double)line_y) > line_extent)
            line_extent = fabs((double)line_y);
        float *texel = &bitmap[row * w * 3];
        for (int x = 0; x < w; ++x, texel += 3) {
            msdf_Vec2 p;
            p[0] = (float)(box->translateX + x) / pixelsPerShapeUnit;
            p[1] = line_y;

            msdf__Scan scan;
            scan.skipping = line_skipping && isfinite(p[0]);
            {
                double m = line_extent;
                if (fabs((double)p[0]) > m)
                    m = fabs((double)p[0]);
                scan.margin = m * MSDF__MARGIN_REL + MSDF__MARGIN_ABS;
            }

            msdf__Pixel px;
            msdf__startPixel(&px);
            const int several = contour_count > 1;
            const msdf__PreparedEdge *first = ev.prepared;
            for (int j = 0; j < contour_count; ++j) {
                const size_t n = contours[j].edge_count;
                msdf__scanContour(&scan, first, n, &ev.rows[j],
                                  x == 0 ? ev.seeds[j].row : ev.seeds[j].prev, p, ev.cand);
                msdf__keepSeeds(&ev.seeds[j], scan.won, x == 0);
                msdf__takeContour(&px, &scan, first, p, j, windings, several, contour_sd);
                first += n;
            }
            const msdf_MultiDistance msd = msdf__combine(&px, windings, contour_count, contour_sd);

            texel[0] = (float)msd.r * invRange + 0.5f;
            texel[1] = (float)msd.g * invRange + 0.5f;
            texel[2] = (float)msd.b * invRange + 0.5f;
            if (nearest)
                nearest[(size_t)row * (size_t)w + (size_t)x] = (float)msdf__nearest(&px);
        }
    }
    msdf__release(ctx, ev.prepared);
}

//-----------------------------------------------------------------------------
// [SECTION] Step 6: clash correction
//-----------------------------------------------------------------------------

// A pixel's sides: bit i is set when channel i lies above the edge level, bit
// 3 + i when it lies below. A channel of exactly 0.5, or not a number, lies on
// neither side.
static inline int msdf__sides(const float a[3])
{
    return (a[0] > 0.5f) | (a[1] > 0.5f) << 1 | (a[2] > 0.5f) << 2 | (a[0] < 0.5f) << 3 |
           (a[1] < 0.5f) << 4 | (a[2] < 0.5f) << 5;
}

// 1 when a mask of three channels holds two or more: bit m of 0xE8 is set for
// m = 3, 5, 6 and 7.
static inline int msdf__majority(int mask)
{
    return (0xE8 >> mask) & 1;
}

// A pixel whose three channels all lie above the edge level, or all below,
// never clashes, as either pixel of a pair (see msdf__clashSides); far from
// the outline most pixels are such, and the repair passes them at once.
static inline int msdf__oneSided(int sides)
{
    return (sides & 7) == 7 || sides >> 3 == 7;
}

// The part of the clash test that the sides alone decide, which rules out
// nearly every pair: 0 when a and b cannot clash, else 1 + the channel that
// does not flip. A channel flips when it lies above in one pixel and below in
// the other; a clash takes two flipped channels and the same majority above
// in both pixels. That rules out a one-sided pixel too: if a lies all above,
// the channels that flip are those below in b, and b, with its majority
// above, has at most one (likewise for b, and for all below). Three channels
// cannot flip with the majorities equal, so the unflipped channel is the one
// left.
static inline int msdf__clashSides(int a, int b)
{
    const int flip = (a & 7 & b >> 3) | (a >> 3 & b & 7);
    if (!msdf__majority(flip) || msdf__majority(a & 7) != msdf__majority(b & 7))
        return 0;
    return flip == 6 ? 1 : flip == 5 ? 2 : 3;
}

// The rest of the test, on the values, with the unflipped channel (steady)
// from msdf__clashSides. Of the two pixels, repair the one whose steady
// channel is farther from the edge: its two flipped channels are the ones out
// of step.
static int msdf__clashValues(const float a[3], const float b[3], int steady, double threshold)
{
    const int first = steady == 0 ? 1 : 0, second = steady == 2 ? 1 : 2;
    return (double)fabsf(a[first] - b[first]) >= threshold &&
           (double)fabsf(a[second] - b[second]) >= threshold &&
           fabsf(a[steady] - 0.5f) >= fabsf(b[steady] - 0.5f);
}

int msdf_pixelClash(const float a[3], const float b[3], double threshold)
{
    const int steady = msdf__clashSides(msdf__sides(a), msdf__sides(b));
    return steady && msdf__clashValues(a, b, steady - 1, threshold);
}

// Detection reads only unrepaired values. Row y's test reads rows y - 1 and
// y + 1, so a row is repaired once the row after it has been tested, and the
// list holds two rows: one being tested, one waiting for its repair.
static void msdf__repairRow(float *bitmap, int w, const msdf_Clash *clashes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        int index = (clashes[i].y * w + clashes[i].x) * 3;
        float med = (float)msdf_median((double)bitmap[index], (double)bitmap[index + 1],
                                       (double)bitmap[index + 2]);
        bitmap[index] = bitmap[index + 1] = bitmap[index + 2] = med;
    }
}

static void msdf__sideRow(unsigned char *sides, const float *pixels, int w)
{
    for (int x = 0; x < w; ++x)
        sides[x] = (unsigned char)msdf__sides(&pixels[x * 3]);
}

static void msdf__correctClashes(float *bitmap, int w, int h, double tx, double ty,
                                 const msdf_AllocCtx *ctx)
{
    // A side below 0 (msdf_fieldBox refuses it) scans nothing.
    const size_t room = w > 0 ? (size_t)w : 0;
    // The clash lists of two rows, then the sides of three rows, taken once
    // for the four neighbours that read them, and a row of sides that never
    // clash (7: all above) that stands beyond the first and the last row.
    // Each row of sides is framed by such a pixel, so that the neighbours of
    // an edge pixel need no test of their own: the sides rule out every pair
    // with a framing pixel, so no value beyond the field is ever read.
    const size_t stride = room + 2;
    msdf_Clash *clashes =
        (msdf_Clash *)ctx->alloc(sizeof(msdf_Clash) * 2 * room + 4 * stride, ctx->ctx);
    unsigned char *side_rows = (unsigned char *)(void *)(clashes + 2 * room);
    memset(side_rows, 7, 4 * stride);
    const unsigned char *calm = side_rows + 3 * stride + 1;
    if (h > 0)
        msdf__sideRow(side_rows + 1, bitmap, w);
    size_t count[2] = { 0, 0 };
    for (int y = 0; y < h; ++y) {
        const unsigned char *here = side_rows + (size_t)(y % 3) * stride + 1;
        const unsigned char *prev = y > 0 ? side_rows + (size_t)((y + 2) % 3) * stride + 1 : calm;
        const unsigned char *next = calm;
        if (y + 1 < h) {
            unsigned char *row = side_rows + (size_t)((y + 1) % 3) * stride + 1;
            msdf__sideRow(row, &bitmap[(size_t)(y + 1) * room * 3], w);
            next = row;
        }
        msdf_Clash *list = clashes + (size_t)(y & 1) * room;
        size_t n = 0;
        for (int x = 0; x < w; ++x) {
            const int sides = here[x];
            if (msdf__oneSided(sides))
                continue;
            const float *a = &bitmap[(y * w + x) * 3];
            int steady;
            if (((steady = msdf__clashSides(sides, here[x - 1])) &&
                 msdf__clashValues(a, a - 3, steady - 1, tx)) ||
                ((steady = msdf__clashSides(sides, here[x + 1])) &&
                 msdf__clashValues(a, a + 3, steady - 1, tx)) ||
                ((steady = msdf__clashSides(sides, prev[x])) &&
                 msdf__clashValues(a, a - w * 3, steady - 1, ty)) ||
                ((steady = msdf__clashSides(sides, next[x])) &&
                 msdf__clashValues(a, a + w * 3, steady - 1, ty))) {
                list[n].x = x;
                list[n].y = y;
                ++n;
            }
        }
        count[y & 1] = n;
        if (y > 0)
            msdf__repairRow(bitmap, w, clashes + (size_t)((y - 1) & 1) * room, count[(y - 1) & 1]);
    }
    if (h > 0)
        msdf__repairRow(bitmap, w, clashes + (size_t)((h - 1) & 1) * room, count[(h - 1) & 1]);
    msdf__release(ctx, clashes);
}

//-----------------------------------------------------------------------------
// [SECTION] Generator entry
//-----------------------------------------------------------------------------

// The context a call works with: the caller's, or the default heap.
static msdf_AllocCtx msdf__context(const msdf_AllocCtx *alloc)
{
    msdf_AllocCtx ctx;
    if (alloc) {
        ctx = *alloc;
    } else {
        ctx.alloc = msdf__alloc;
        ctx.free = msdf__free;
        ctx.ctx = NULL;
    }
    return ctx;
}

// Steps 1 to 4, which every entry runs alike: the field box and the field,
// all zeros (1); the outline, within its limits and the work budget (2); its
// colours (3) and the contours' windings (4). On 0 nothing is kept.
static int msdf__prepareField(msdf_FieldBox *box, msdf__Work *work, const stbtt_fontinfo *font,
                              int glyphIdx, uint32_t borderWidth, float scale,
                              const msdf_AllocCtx *ctx)
{
    if (!msdf_fieldBox(box, font, glyphIdx, borderWidth, scale))
        return 0;
    memset(work, 0, sizeof *work);
    const int count = box->width * box->height * 3;  // msdf_fieldBox saw it fit
    work->bitmap = (float *)ctx->alloc(sizeof(float) * (size_t)count, ctx->ctx);
    for (int i = 0; i < count; ++i)
        work->bitmap[i] = 0.0f;
    if (!msdf__importOutline(work, font, glyphIdx, ctx) || !msdf__withinBudget(work, box)) {
        msdf__releaseWork(work, ctx, 0);
        return 0;
    }
    msdf__colorEdges(work->contour_data, work->contour_count, ctx);
    work->windings = (int *)ctx->alloc(sizeof(int) * (size_t)work->contour_count, ctx->ctx);
    msdf__contourWindings(work->windings, work->contour_data, work->contour_count);
    work->contour_sd = (msdf_MultiDistance *)ctx->alloc(
        sizeof(msdf_MultiDistance) * (size_t)work->contour_count, ctx->ctx);
    return 1;
}

// Steps 5 and 6, which every entry runs alike: the evaluation, then the clash
// repair. With nearest (one float per texel), the evaluation fills it too and
// work keeps the contours, which the true distance reads, for the caller to
// release; without, the working memory goes before the repair, which needs
// only the field.
static void msdf__evaluateField(const msdf_FieldBox *box, msdf__Work *work, float *nearest,
                                float scale, float range, const msdf_AllocCtx *ctx)
{
    msdf__fillField(nearest, box, work, scale, range, ctx);
    if (!nearest)
        msdf__releaseWork(work, ctx, 1);

    // tx in field units is 0.02 x 64 = 1.28 pixels of distance, more than a
    // distance changes between neighbouring pixels.
    double tx = 0.02 / (double)(scale * range);
    double ty = tx;
    msdf__correctClashes(work->bitmap, box->width, box->height, tx, ty, ctx);
}

// The result of a made field, written only now: a failed call writes nothing.
static void msdf__describe(msdf_Result *result, int glyphIdx, const msdf_FieldBox *box,
                           float *bitmap)
{
    result->glyphIdx = glyphIdx;
    result->rgb = bitmap;
    result->width = box->width;
    result->height = box->height;
    result->yOffset = box->translateY;
}

int msdf_genGlyph(msdf_Result *result, stbtt_fontinfo *font, int stbttGlyphIndex,
                  uint32_t borderWidth, float scale, float range, msdf_AllocCtx *alloc)
{
    const msdf_AllocCtx allocCtx = msdf__context(alloc);
    int glyphIdx = stbttGlyphIndex;
    msdf_FieldBox box;
    msdf__Work work;
    if (!msdf__prepareField(&box, &work, font, glyphIdx, borderWidth, scale, &allocCtx))
        return 0;
    msdf__evaluateField(&box, &work, NULL, scale, range, &allocCtx);
    msdf__describe(result, glyphIdx, &box, work.bitmap);
    return 1;
}

//-----------------------------------------------------------------------------
// [SECTION] True distance and correction
//-----------------------------------------------------------------------------
// The channels hold pseudo-distances: away from the outline, and wherever two
// channels' edges disagree, their median is no distance at all. Effects that
// read the field away from the edge (outlines, glow, shadows) want the true
// distance, and the places where the median, interpolated, draws an edge the
// outline does not have are exactly where it differs from the true distance
// in sign. Both come from the contours the field was made from.
//
// Magnitude: each channel's winner is the nearest edge of that channel, found
// exactly, and every edge feeds at least two channels, so the least of the
// three is the distance to the nearest edge (msdf__nearest). Sign:
// the nonzero winding number of the sample point, counted along a ray to the
// right through each edge's crossings with the sample line; contour direction
// and overlaps do not matter to it.

typedef struct msdf__TrueCrossing {
    double x;  // where the edge crosses the line
    int dir;   // +1 upward, -1 downward
} msdf__TrueCrossing;

// Coordinate k of e at t in double; the end points exactly as stored, so that
// the crossings of consecutive edges meet.
static double msdf__coordAt(const msdf_EdgeSegment *e, double t, int k)
{
    const int last = e->type - 1;
    if (t <= 0)
        return e->p[0][k];
    if (t >= 1)
        return e->p[last][k];
    if (e->type == 2)
        return (1 - t) * (double)e->p[0][k] + t * (double)e->p[1][k];
    double r[2];
    msdf__bezier(r, e, t);
    return r[k];
}

// The crossings of e with the line y = Y (at most three, into out). Each
// y-monotonic piece counts its lower end and not its upper one, so a line
// through a vertex or a turning point counts once, or not at all when the
// outline only touches it.
static int msdf__edgeTrueCrossings(const msdf_EdgeSegment *e, double Y, msdf__TrueCrossing *out)
{
    if (e->type < 2 || e->type > 4)
        return 0;
    // The curve lies in its control points' hull: a line past them all, or
    // through none of their y range, crosses nothing.
    double lo = e->p[0][1], hi = lo;
    for (int i = 1; i < e->type; ++i) {
        lo = e->p[i][1] < lo ? e->p[i][1] : lo;
        hi = e->p[i][1] > hi ? e->p[i][1] : hi;
    }
    if (!(lo <= Y && Y <= hi))
        return 0;
    double ts[4];
    int n = 0;
    ts[n++] = 0;
    if (e->type == 3) {
        const double y0 = e->p[0][1], y1 = e->p[1][1], y2 = e->p[2][1];
        const double den = y0 - 2 * y1 + y2;
        if (den != 0) {
            const double t = (y0 - y1) / den;
            if (t > 0 && t < 1)
                ts[n++] = t;
        }
    } else if (e->type == 4) {
        const double y0 = e->p[0][1], y1 = e->p[1][1], y2 = e->p[2][1], y3 = e->p[3][1];
        double r[2];
        const int roots = msdf_solveQuadratic(r, (y1 - y0) - 2 * (y2 - y1) + (y3 - y2),
                                              2 * ((y2 - y1) - (y1 - y0)), y1 - y0);
        for (int i = 0; i < roots; ++i)
            if (r[i] > 0 && r[i] < 1)
                ts[n++] = r[i];
        if (n == 3 && ts[2] < ts[1]) {
            const double t = ts[1];
            ts[1] = ts[2];
            ts[2] = t;
        }
    }
    ts[n++] = 1;
    int count = 0;
    for (int i = 0; i + 1 < n; ++i) {
        const double ya = msdf__coordAt(e, ts[i], 1), yb = msdf__coordAt(e, ts[i + 1], 1);
        int dir;
        if (ya <= Y && Y < yb)
            dir = 1;
        else if (yb <= Y && Y < ya)
            dir = -1;
        else
            continue;
        double x;
        double t = -1;
        if (e->type == 3) {
            // y(t) = Y on the piece: a t^2 + b t + c = 0, the root in [ta, tb],
            // found without cancellation.
            const double y0 = e->p[0][1], y1 = e->p[1][1], y2 = e->p[2][1];
            const double qa = y0 - 2 * y1 + y2, qb = 2 * (y1 - y0), qc = y0 - Y;
            if (qa == 0) {
                t = qb != 0 ? -qc / qb : -1;
            } else {
                const double disc = qb * qb - 4 * qa * qc;
                const double sq = sqrt(disc > 0 ? disc : 0);
                const double q = -0.5 * (qb + (qb >= 0 ? sq : -sq));
                const double r0 = q / qa, r1 = q != 0 ? qc / q : r0;
                t = r0 >= ts[i] && r0 <= ts[i + 1] ? r0 : r1;
            }
            t = t < ts[i] ? ts[i] : t > ts[i + 1] ? ts[i + 1] : t;
        }
        if (e->type == 2) {
            const double x0 = e->p[0][0], x1 = e->p[1][0];
            x = x0 + (Y - ya) / (yb - ya) * (x1 - x0);
        } else if (e->type == 3) {
            x = msdf__coordAt(e, t, 0);
        } else {
            // The piece is monotonic in y: halve [lo, hi] around the crossing.
            // 2^-36 of the parameter: far below a float's step on any curve
            // a font holds.
            double a = ts[i], b = ts[i + 1];
            for (int it = 0; it < 36; ++it) {
                const double mid = 0.5 * (a + b);
                const double ym = msdf__coordAt(e, mid, 1);
                if ((ym <= Y) == (dir > 0))
                    a = mid;
                else
                    b = mid;
            }
            x = msdf__coordAt(e, 0.5 * (a + b), 0);
        }
        out[count].x = x;
        out[count].dir = dir;
        ++count;
    }
    return count;
}

// The crossings of every edge with y = Y; room for three per edge.
static size_t msdf__trueCrossings(const msdf_Contour *contours, int contour_count, double Y,
                                  msdf__TrueCrossing *out)
{
    size_t n = 0;
    for (int j = 0; j < contour_count; ++j)
        for (size_t k = 0; k < contours[j].edge_count; ++k)
            n += (size_t)msdf__edgeTrueCrossings(&contours[j].edges[k], Y, out + n);
    return n;
}

// 1 when x lies inside by the nonzero rule, given the crossings of its line.
static int msdf__insideAt(const msdf__TrueCrossing *c, size_t n, double x)
{
    int winding = 0;
    for (size_t i = 0; i < n; ++i)
        if (c[i].x > x)
            winding += c[i].dir;
    return winding != 0;
}

static size_t msdf__edgeTotal(const msdf_Contour *contours, int contour_count)
{
    size_t n = 0;
    for (int j = 0; j < contour_count; ++j)
        n += contours[j].edge_count;
    return n;
}

// The true field, in place: the nearest distances that msdf__fillField
// left in field, rounded to float, signed by the nonzero rule and stored as
// the channels are.
static void msdf__trueField(float *field, int w, int h, const msdf_Contour *contours,
                            int contour_count, int translateX, int translateY, float scale,
                            float range, int iy0, int iy1, msdf__TrueCrossing *room)
{
    const float invRange = 1.0f / range;
    const float pixelsPerShapeUnit = scale * 64.0f;
    for (int y = 0; y < h; ++y) {
        const int row = iy0 > iy1 ? y : h - 1 - y;
        const float line_y = (float)(translateY + y) / pixelsPerShapeUnit;
        const size_t n = msdf__trueCrossings(contours, contour_count, (double)line_y, room);
        for (int x = 0; x < w; ++x) {
            const size_t i = (size_t)row * (size_t)w + (size_t)x;
            const float px = (float)(translateX + x) / pixelsPerShapeUnit;
            const float d = msdf__insideAt(room, n, (double)px) ? field[i] : -field[i];
            field[i] = d * invRange + 0.5f;
        }
    }
}

static float msdf__unit(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN as 0, as the atlas stores it
}

// Where the correction looks inside a cell of four texels: a 6 x 6 grid.
#define MSDF__CELL_STEPS 6

// The crossings of a line a point was asked on. The points of a row of cells
// share their MSDF__CELL_STEPS lines, and a repair's gain asks on the rows
// above and below as well: one slot for each line of three rows of cells
// keeps every line those questions need.
#define MSDF__LINE_SLOTS (3 * MSDF__CELL_STEPS)
typedef struct msdf__LineCache {
    float y;
    size_t count;                   // (size_t)-1 before the first line
    msdf__TrueCrossing *crossings;  // room for three per edge
} msdf__LineCache;

typedef struct msdf__TrueCheck {
    const msdf__PreparedEdge *edges;  // every edge of the glyph, prepared, with its box
    size_t edge_count;
    int w, h, translateX, translateY, flip;
    float pixelsPerShapeUnit;
    double invRange;                  // field value per shape unit
    double tolerance;                 // field value: msdf_trueTolerance texels
    double texel;                     // field value of one texel of distance
    msdf__LineCache *lines;           // MSDF__LINE_SLOTS of them
    const msdf__PreparedEdge **near;  // room for every edge (msdf__nearEdges)
    // Exact measurements left: a crafted outline could make nearly every
    // point of every cell ask for one; past the budget the remaining points
    // count as undecided and nothing more is repaired.
    size_t *exact_left;
} msdf__TrueCheck;

// Which side of the outline p lies on, given that its distance is at most
// bound (shape units): 1 inside, -1 outside, 0 within tolerance (shape units)
// of an edge. Only the edges that could lie that near need measuring: near
// holds every edge that could lie within bound (msdf__nearEdges), and the
// sign comes from the crossings of p's line with all of them.
static int msdf__trueSideAt(const msdf__TrueCheck *tc, msdf__LineCache *line,
                            const msdf__PreparedEdge *const *near, size_t near_count,
                            const msdf_Vec2 p, double bound, double tolerance)
{
    const double px = (double)p[0], py = (double)p[1];
    if (bound <= tolerance)
        return 0;
    // A box's distance is at most its edge's: the reach has room for the
    // rounding of the tolerance's division.
    const double reach = tolerance * (1 + 1e-9) + 1e-12;
    for (size_t k = 0; k < near_count; ++k) {
        const msdf__PreparedEdge *pe = near[k];
        if (msdf__boxDist2(pe->box, px, py) <= reach * reach) {
            msdf_signedDistance d;
            double param;
            msdf__preparedDist(&d, &param, pe, p);
            if (fabs(d.dist) * tc->invRange <= tc->tolerance)
                return 0;
        }
    }
    if (!(line->count != (size_t)-1 && line->y == p[1])) {
        line->y = p[1];
        line->count = 0;
        for (size_t k = 0; k < tc->edge_count; ++k) {
            const msdf__PreparedEdge *pe = &tc->edges[k];
            if (pe->type && pe->box[1] <= py && py <= pe->box[3])
                line->count +=
                    (size_t)msdf__edgeTrueCrossings(pe->e, py, line->crossings + line->count);
        }
    }
    return msdf__insideAt(line->crossings, line->count, px) ? 1 : -1;
}

// A cell of four texels, top-left texel (x, r): the clamped channels as the
// atlas stores them and the true field, the texels of the 2 x 2 patch at
// (px, pr) read as if they held the true distance in all three channels.
typedef struct msdf__Cell {
    size_t at[4];  // texel indices: (x, r), (x + 1, r), (x, r + 1), (x + 1, r + 1)
    // Channels 0 to 2 and the true field (3), bilinear over the cell as
    // v = a + b fx + c fy + d fx fy: a point costs three products a value.
    double a[4], b[4], c[4], d[4];
} msdf__Cell;

static void msdf__loadCell(msdf__Cell *cell, const msdf__TrueCheck *tc, const float *rgb,
                           const float *tv, int x, int r, int px, int pr)
{
    float v[4][4];  // per texel: the three channels, the true field
    for (int q = 0; q < 4; ++q) {
        const int qx = x + (q & 1), qr = r + (q >> 1);
        const size_t i = (size_t)qr * (size_t)tc->w + (size_t)qx;
        const int patched = qx >= px && qx <= px + 1 && qr >= pr && qr <= pr + 1;
        cell->at[q] = i;
        v[q][3] = msdf__unit(tv[i]);
        for (int k = 0; k < 3; ++k)
            v[q][k] = patched ? v[q][3] : msdf__unit(rgb[i * 3 + k]);
    }
    for (int k = 0; k < 4; ++k) {
        cell->a[k] = (double)v[0][k];
        cell->b[k] = (double)v[1][k] - (double)v[0][k];
        cell->c[k] = (double)v[2][k] - (double)v[0][k];
        cell->d[k] = (double)v[0][k] - (double)v[1][k] - (double)v[2][k] + (double)v[3][k];
    }
}

// The median of the channels interpolated at (fx, fy) in the cell, and the
// true field interpolated there (*s).
static double msdf__cellAt(const msdf__Cell *cell, double fx, double fy, double *s)
{
    const double fxy = fx * fy;
    double m[4];
    for (int k = 0; k < 4; ++k)
        m[k] = cell->a[k] + cell->b[k] * fx + cell->c[k] * fy + cell->d[k] * fxy;
    *s = m[3];
    return msdf_median(m[0], m[1], m[2]);
}

// The edges that could lie within bound (field value) of some point of cell
// (x, r), into near: those whose boxes lie within it of the cell's square.
// The points are rounded to float, so the square grows by a little more
// than their rounding.
static size_t msdf__nearEdges(const msdf__TrueCheck *tc, int x, int r, double bound,
                              const msdf__PreparedEdge **near)
{
    const double x0 = (double)(tc->translateX + x), x1 = x0 + 1;
    const double y0 =
        tc->flip ? (double)(tc->translateY + r) : (double)(tc->translateY + (tc->h - 1 - r)) - 1;
    const double y1 = y0 + 1;
    const double u = tc->pixelsPerShapeUnit;
    const double slack = 1e-6 * (fabs(x0) + fabs(y0) + 2) / u;
    const double rx0 = x0 / u - slack, rx1 = x1 / u + slack;
    const double ry0 = y0 / u - slack, ry1 = y1 / u + slack;
    const double reach = bound / tc->invRange;
    size_t n = 0;
    for (size_t k = 0; k < tc->edge_count; ++k) {
        const msdf__PreparedEdge *pe = &tc->edges[k];
        if (!pe->type)
            continue;
        double dx = pe->box[0] - rx1, dy = pe->box[1] - ry1;
        dx = rx0 - pe->box[2] > dx ? rx0 - pe->box[2] : dx;
        dy = ry0 - pe->box[3] > dy ? ry0 - pe->box[3] : dy;
        dx = dx > 0 ? dx : 0;
        dy = dy > 0 ? dy : 0;
        if (dx * dx + dy * dy <= reach * reach)
            near[n++] = pe;
    }
    return n;
}

// The side of the point (fx, fy) of cell (x, r) by its exact distance,
// which is at most bound (field value).
static int msdf__trueSideExact(const msdf__TrueCheck *tc, const msdf__PreparedEdge *const *near,
                               size_t near_count, int x, int r, double fx, double fy, double bound)
{
    if (*tc->exact_left == 0)
        return 0;
    --*tc->exact_left;
    // The point in pixels: x to the right, stored rows down (up when the
    // rows are stored bottom first).
    const double px = (double)(tc->translateX + x) + fx;
    const double py = tc->flip ? (double)(tc->translateY + r) + fy
                               : (double)(tc->translateY + (tc->h - 1 - r)) - fy;
    msdf_Vec2 p;
    p[0] = (float)(px / tc->pixelsPerShapeUnit);
    p[1] = (float)(py / tc->pixelsPerShapeUnit);
    // Line j of the cell's grid: fy = (j + 0.5) / MSDF__CELL_STEPS.
    const int j = (int)(fy * MSDF__CELL_STEPS);
    msdf__LineCache *line = &tc->lines[(r * MSDF__CELL_STEPS + j) % MSDF__LINE_SLOTS];
    if (bound <= tc->tolerance)
        return 0;
    return msdf__trueSideAt(tc, line, near, near_count, p, bound / tc->invRange,
                            tc->tolerance / tc->invRange);
}

// Which side of the outline the point (fx, fy) of cell (x, r) truly lies on:
// 1 inside, -1 outside, beyond the tolerance; 0 within it. The true distance
// changes by at most the distance moved, so each texel's bounds it at the
// point from below and above; often they decide, and otherwise edges farther
// than the least magnitude bound need no measuring.
// This is the texels' part: the side, or 2 when only the exact distance
// (msdf__trueSideExact) can tell, with the bound it can then be measured
// within.
static int msdf__trueSideBound(const msdf__TrueCheck *tc, const float *tv, const size_t at[4],
                               double fx, double fy, double *bound_out)
{
    double lo = -1e24, hi = 1e24, bound = 1e24;
    for (int q = 0; q < 4; ++q) {
        const double dx = (q & 1) ? 1 - fx : fx, dy = (q & 2) ? 1 - fy : fy;
        const double v = (double)tv[at[q]] - 0.5;
        const double moved = sqrt(dx * dx + dy * dy) * tc->texel + 1e-6 * fabs(v) + 1e-9;
        lo = v - moved > lo ? v - moved : lo;
        hi = v + moved < hi ? v + moved : hi;
        bound = fabs(v) + moved < bound ? fabs(v) + moved : bound;
    }
    if (lo > tc->tolerance)
        return 1;
    if (hi < -tc->tolerance)
        return -1;
    if (lo >= -tc->tolerance && hi <= tc->tolerance)
        return 0;
    *bound_out = bound;
    return 2;
}

// A texel's sides of the edge level: bits 0-2 the channels above it, bit 3
// the true distance above it; bits 4-7 the same below it (NaN is below, as
// the atlas stores it).
static unsigned char msdf__texelSides(const float *rgb, const float *tv, size_t i)
{
    const float *c = rgb + i * 3;
    const int up = (c[0] > 0.5f) | (c[1] > 0.5f) << 1 | (c[2] > 0.5f) << 2 | (tv[i] > 0.5f) << 3;
    return (unsigned char)(up | (up ^ 15) << 4);
}

// 0 when the cell whose texels have these sides cannot mislead: two channels
// on one side at every texel keep the interpolated median there everywhere
// in the cell, and when the true distance stays there too, the two cannot
// disagree. Far from the outline nearly every cell is such.
static int msdf__cellMixed(const unsigned char sides[4])
{
    const int all = sides[0] & sides[1] & sides[2] & sides[3];
    const int above = all & 15, below = all >> 4;
    return !(((above & 8) && msdf__majority(above & 7)) ||
             ((below & 8) && msdf__majority(below & 7)));
}

// The channels of texel i that lie within the tolerance of its true
// distance, as the atlas stores them (clamped): bit k for channel k.
static unsigned char msdf__texelAgrees(const float *rgb, const float *tv, size_t i,
                                       double tolerance)
{
    const double t = (double)msdf__unit(tv[i]);
    int agree = 0;
    for (int k = 0; k < 3; ++k)
        agree |= (fabs((double)msdf__unit(rgb[i * 3 + k]) - t) <= tolerance) << k;
    return (unsigned char)agree;
}

// 1 when two channels agree with the true distance at all four texels of a
// cell: interpolated, both then stay within the tolerance of the
// interpolated true distance everywhere in the cell, and so does the median,
// which lies between them. Where the two fall on different sides, the
// repair would move the drawn edge by less than the tolerance; such a cell
// is left as it is. Along straight edges and gentle curves most cells that
// the outline crosses are such.
static int msdf__cellAgrees(const unsigned char agree[4])
{
    return msdf__majority(agree[0] & agree[1] & agree[2] & agree[3]);
}

// 1 when the cell with top-left texel (x, r), which msdf__cellMixed and
// msdf__cellAgrees let through, would, sampled bilinearly as the atlas is
// (values clamped to [0, 1] as they are stored), draw a point on the other
// side of the outline than the true distance puts it, by more than the
// tolerance, at a point where the true field interpolated alone would draw
// it right. The true field names the suspects; the exact distance decides,
// so that a corner the channels keep sharp (where the interpolated true
// field is rounded) is left alone. The texels' bounds settle most suspects
// without measuring; the rest are measured only when no suspect was settled
// so.
static int msdf__cellMisleads(const msdf__TrueCheck *tc, const float *rgb, const float *tv, int x,
                              int r)
{
    msdf__Cell cell;
    msdf__loadCell(&cell, tc, rgb, tv, x, r, -2, -2);
    int undecided[MSDF__CELL_STEPS * MSDF__CELL_STEPS][2];  // point, the side the median draws
    double bounds[MSDF__CELL_STEPS * MSDF__CELL_STEPS];
    int count = 0;
    for (int j = 0; j < MSDF__CELL_STEPS; ++j) {
        const double fy = (j + 0.5) / MSDF__CELL_STEPS;
        for (int i = 0; i < MSDF__CELL_STEPS; ++i) {
            const double fx = (i + 0.5) / MSDF__CELL_STEPS;
            double s;
            const double med = msdf__cellAt(&cell, fx, fy, &s);
            if ((med > 0.5) == (s > 0.5))
                continue;
            const int side = msdf__trueSideBound(tc, tv, cell.at, fx, fy, &bounds[count]);
            if (side == 2) {
                undecided[count][0] = j * MSDF__CELL_STEPS + i;
                undecided[count][1] = med > 0.5;
                ++count;
            } else if (side != 0 && (side > 0) != (med > 0.5)) {
                return 1;
            }
        }
    }
    double most = 0;
    for (int u = 0; u < count; ++u)
        most = bounds[u] > most ? bounds[u] : most;
    const size_t n = count ? msdf__nearEdges(tc, x, r, most, tc->near) : 0;
    for (int u = 0; u < count; ++u) {
        const int j = undecided[u][0] / MSDF__CELL_STEPS, i = undecided[u][0] % MSDF__CELL_STEPS;
        const int side = msdf__trueSideExact(tc, tc->near, n, x, r, (i + 0.5) / MSDF__CELL_STEPS,
                                             (j + 0.5) / MSDF__CELL_STEPS, bounds[u]);
        if (side != 0 && (side > 0) != undecided[u][1])
            return 1;
    }
    return 0;
}

// What repairing the 2 x 2 patch at (x, r) would do: the points of the nine
// cells that share its texels where the drawn side would change, those it
// would put right less MSDF__WRONG_WEIGHT times those it would put wrong (by
// the exact side). A cell that misleads may still draw thin features that
// the true field alone loses; its repair is taken only when it gains. The
// grid samples a cell coarsely, so a repair that puts one point right for
// each it puts wrong only moves the artifact, and as often makes the drawing
// worse between the points as better: a point put wrong counts twice.
#define MSDF__WRONG_WEIGHT 2
static int msdf__repairGain(const msdf__TrueCheck *tc, const float *rgb, const float *tv, int x,
                            int r)
{
    int gain = 0;
    for (int cr = r - 1; cr <= r + 1; ++cr)
        for (int cx = x - 1; cx <= x + 1; ++cx) {
            if (cr < 0 || cx < 0 || cr + 1 >= tc->h || cx + 1 >= tc->w)
                continue;
            msdf__Cell before, after;
            msdf__loadCell(&before, tc, rgb, tv, cx, cr, -2, -2);
            msdf__loadCell(&after, tc, rgb, tv, cx, cr, x, r);
            // The texels' bounds first; the points they leave open are then
            // measured against the edges near the cell.
            int undecided[MSDF__CELL_STEPS * MSDF__CELL_STEPS][2];  // point, the side drawn after
            double bounds[MSDF__CELL_STEPS * MSDF__CELL_STEPS], most = 0;
            int count = 0;
            for (int j = 0; j < MSDF__CELL_STEPS; ++j) {
                const double fy = (j + 0.5) / MSDF__CELL_STEPS;
                for (int i = 0; i < MSDF__CELL_STEPS; ++i) {
                    const double fx = (i + 0.5) / MSDF__CELL_STEPS;
                    double s;
                    const int was = msdf__cellAt(&before, fx, fy, &s) > 0.5;
                    const int will = msdf__cellAt(&after, fx, fy, &s) > 0.5;
                    if (was == will)
                        continue;
                    const int side = msdf__trueSideBound(tc, tv, before.at, fx, fy, &bounds[count]);
                    if (side == 2) {
                        undecided[count][0] = j * MSDF__CELL_STEPS + i;
                        undecided[count][1] = will;
                        most = bounds[count] > most ? bounds[count] : most;
                        ++count;
                    } else if (side != 0) {
                        gain += (side > 0) == will ? 1 : -MSDF__WRONG_WEIGHT;
                    }
                }
            }
            const size_t n = count ? msdf__nearEdges(tc, cx, cr, most, tc->near) : 0;
            for (int u = 0; u < count; ++u) {
                const int j = undecided[u][0] / MSDF__CELL_STEPS;
                const int i = undecided[u][0] % MSDF__CELL_STEPS;
                const int side =
                    msdf__trueSideExact(tc, tc->near, n, cx, cr, (i + 0.5) / MSDF__CELL_STEPS,
                                        (j + 0.5) / MSDF__CELL_STEPS, bounds[u]);
                if (side != 0)
                    gain += (side > 0) == undecided[u][1] ? 1 : -MSDF__WRONG_WEIGHT;
            }
        }
    return gain;
}

// Texels of cells that mislead take the true distance in all three
// channels; a repaired cell draws the true field and never misleads again,
// but its neighbours now interpolate towards it, so the cells around each
// repair are looked at again, a few rounds at most.
static void msdf__correctTrue(float *rgb, const float *tv, const msdf__TrueCheck *tc,
                              const msdf_AllocCtx *ctx)
{
    const int w = tc->w, h = tc->h;
    if (w < 2 || h < 2)
        return;
    const size_t n = (size_t)w * (size_t)h;
    // Per texel: bit 0 repaired, bit 1 repaired in this round; per cell
    // (top-left texel): bit 2 to be looked at.
    // Then each texel's sides (msdf__texelSides) and the channels that agree
    // with its true distance (msdf__texelAgrees).
    unsigned char *state = (unsigned char *)ctx->alloc(3 * n, ctx->ctx);
    unsigned char *sides = state + n, *agrees = state + 2 * n;
    // The agreement is asked of the texels of mixed cells alone; 8 marks
    // one not yet asked.
    memset(state, 4, n);
    memset(agrees, 8, n);
    for (size_t i = 0; i < n; ++i)
        sides[i] = msdf__texelSides(rgb, tv, i);
    for (int round = 0; round < 4; ++round) {
        int repaired = 0;
        for (int r = 0; r + 1 < h; ++r)
            for (int x = 0; x + 1 < w; ++x) {
                const size_t i = (size_t)r * w + x;
                if (!(state[i] & 4))
                    continue;
                state[i] &= (unsigned char)~4;
                const size_t q[4] = { i, i + 1, i + w, i + w + 1 };
                const unsigned char cell[4] = { sides[q[0]], sides[q[1]], sides[q[2]],
                                                sides[q[3]] };
                if (!msdf__cellMixed(cell))
                    continue;
                unsigned char agree[4];
                for (int k = 0; k < 4; ++k) {
                    if (agrees[q[k]] == 8)
                        agrees[q[k]] = msdf__texelAgrees(rgb, tv, q[k], tc->tolerance);
                    agree[k] = agrees[q[k]];
                }
                if (msdf__cellAgrees(agree) || !msdf__cellMisleads(tc, rgb, tv, x, r) ||
                    msdf__repairGain(tc, rgb, tv, x, r) <= 0)
                    continue;
                for (int k = 0; k < 4; ++k)
                    if (!(state[q[k]] & 1))
                        state[q[k]] |= 3;
                repaired = 1;
            }
        if (!repaired)
            break;
        // Detection read the field as it was at the start of the round.
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                const size_t i = (size_t)r * w + x;
                if (!(state[i] & 2))
                    continue;
                state[i] &= (unsigned char)~2;
                rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = tv[i];
                sides[i] = msdf__texelSides(rgb, tv, i);
                agrees[i] = 7;
                for (int dy = -1; dy <= 0; ++dy)
                    for (int dx = -1; dx <= 0; ++dx)
                        if (r + dy >= 0 && x + dx >= 0 && r + dy + 1 < h && x + dx + 1 < w)
                            state[(size_t)(r + dy) * w + (x + dx)] |= 4;
            }
    }
    msdf__release(ctx, state);
}

int msdf_genGlyphTrue(msdf_Result *result, float **trueField, stbtt_fontinfo *font,
                      int stbttGlyphIndex, uint32_t borderWidth, float scale, float range,
                      int correction, msdf_AllocCtx *alloc)
{
    if (!trueField && correction == msdf_correction_clash)
        return msdf_genGlyph(result, font, stbttGlyphIndex, borderWidth, scale, range, alloc);
    const msdf_AllocCtx allocCtx = msdf__context(alloc);
    int glyphIdx = stbttGlyphIndex;

    // Steps 1 to 6 as msdf_genGlyph runs them, with the nearest distances
    // taken during the evaluation and the contours kept to the end.
    msdf_FieldBox box;
    msdf__Work work;
    if (!msdf__prepareField(&box, &work, font, glyphIdx, borderWidth, scale, &allocCtx))
        return 0;
    const size_t texels = (size_t)box.width * (size_t)box.height;
    float *tv = (float *)allocCtx.alloc(sizeof(float) * texels, allocCtx.ctx);
    msdf__evaluateField(&box, &work, tv, scale, range, &allocCtx);

    // 7. The true distance, and the correction beyond clash repair.
    msdf__TrueCrossing *room = (msdf__TrueCrossing *)allocCtx.alloc(
        sizeof(msdf__TrueCrossing) * 3 * msdf__edgeTotal(work.contour_data, work.contour_count),
        allocCtx.ctx);
    msdf__trueField(tv, box.width, box.height, work.contour_data, work.contour_count,
                    box.translateX, box.translateY, scale, range, box.iy0, box.iy1, room);
    if (correction == msdf_correction_true) {
        // Every edge prepared as the evaluation prepares it, with its box.
        const size_t edge_count = msdf__edgeTotal(work.contour_data, work.contour_count);
        const size_t at_kinds = msdf__wholeDoubles(sizeof(msdf__PreparedEdge) * edge_count);
        const size_t at_near = msdf__wholeDoubles(at_kinds + sizeof(msdf__KindStore) * edge_count);
        char *block = (char *)allocCtx.alloc(
            at_near + sizeof(const msdf__PreparedEdge *) * edge_count, allocCtx.ctx);
        msdf__PreparedEdge *edges = (msdf__PreparedEdge *)(void *)block;
        msdf__KindStore *kinds = (msdf__KindStore *)(void *)(block + at_kinds);
        size_t k = 0;
        for (int j = 0; j < work.contour_count; ++j)
            for (size_t i = 0; i < work.contour_data[j].edge_count; ++i, ++k)
                msdf__prepareEdge(&edges[k], &work.contour_data[j].edges[i], &kinds[k]);
        msdf__TrueCheck tc;
        tc.edges = edges;
        tc.edge_count = edge_count;
        tc.w = box.width;
        tc.h = box.height;
        tc.translateX = box.translateX;
        tc.translateY = box.translateY;
        tc.flip = box.iy0 > box.iy1;
        tc.pixelsPerShapeUnit = scale * 64.0f;
        tc.invRange = 1.0 / (double)range;
        msdf__LineCache lines[MSDF__LINE_SLOTS];
        msdf__TrueCrossing *line_room = (msdf__TrueCrossing *)allocCtx.alloc(
            sizeof(msdf__TrueCrossing) * 3 * edge_count * MSDF__LINE_SLOTS, allocCtx.ctx);
        for (int i = 0; i < MSDF__LINE_SLOTS; ++i) {
            lines[i].y = 0.0f;
            lines[i].count = (size_t)-1;  // none yet
            lines[i].crossings = line_room + (size_t)i * 3 * edge_count;
        }
        tc.lines = lines;
        tc.near = (const msdf__PreparedEdge **)(void *)(block + at_near);
        // Debian's fonts ask for at most about one per texel (at 12 px), far
        // fewer at larger sizes.
        size_t exact_left = 4 * texels + 4096;
        tc.exact_left = &exact_left;
        tc.texel = 1.0 / ((double)range * (double)tc.pixelsPerShapeUnit);
        tc.tolerance = msdf_trueTolerance * tc.texel;
        msdf__correctTrue(work.bitmap, tv, &tc, &allocCtx);
        msdf__release(&allocCtx, line_room);
        msdf__release(&allocCtx, block);
    }
    msdf__release(&allocCtx, room);
    msdf__releaseWork(&work, &allocCtx, 1);
    if (trueField)
        *trueField = tv;
    else
        msdf__release(&allocCtx, tv);
    msdf__describe(result, glyphIdx, &box, work.bitmap);
    return 1;
}

#if defined(__clang__)
#pragma float_control(pop)
#elif defined(__GNUC__)
#pragma GCC pop_options
#endif
#undef MSDF__NOINLINE

#endif  // MSDF_IMPLEMENTATION_DONE
#endif  // MSDF_IMPLEMENTATION
