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
// casts below are deliberate and the file must be built without contraction
// of multiply-adds (-ffp-contract=off).
//
// [SECTION] index
//   [SECTION] Types
//   [SECTION] Vector and root-solving math
//   [SECTION] Edge segments
//   [SECTION] Segment distance
//   [SECTION] Edge colouring
//   [SECTION] Distance field evaluation
//   [SECTION] Clash correction
//   [SECTION] Generator entry and outline import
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
// belongs to the caller; returns 0 for a glyph without outline or one too
// large to hold, writing nothing and keeping no block.

#endif  // MSDF_H

#ifdef MSDF_IMPLEMENTATION
#ifndef MSDF_IMPLEMENTATION_DONE
#define MSDF_IMPLEMENTATION_DONE

#include <math.h>
#include <stdlib.h>
#include <string.h>

// (implementation follows)

#endif  // MSDF_IMPLEMENTATION_DONE
#endif  // MSDF_IMPLEMENTATION
