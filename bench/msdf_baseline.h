// msdf_baseline.h - the reference generator for the benchmark and for the
// old-versus-new field comparison test: the straightforward evaluation that
// measures every pixel against every edge, and the clash repair that tests
// every pixel against all four neighbours. msdf.h must produce exactly its
// bits, faster; nothing else may use it.
//
// Only what msdf.h's speed work replaced is frozen here: the distance to one
// segment and its pseudo-distance, the evaluation and the clash repair. The
// rest (the records, the maths, edge segments, colouring, windings, the field
// box and the outline import) is msdf.h's own, so the baseline differs from
// the generator exactly where the generator's faster paths must prove their
// bits. Everything lives in namespace msdf_baseline so that it can sit beside
// msdf.h in one program. Include it after msdf.h's implementation, in that
// translation unit only: its functions have external linkage inside the
// namespace. Its body is pinned by the same pragmas as msdf.h, so both are
// built alike whatever the flags.
#ifndef MSDF_BASELINE_H
#define MSDF_BASELINE_H

#ifndef MSDF_IMPLEMENTATION_DONE
#error "msdf_baseline.h: include it after msdf.h with MSDF_IMPLEMENTATION defined"
#endif

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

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

// The records are msdf.h's. Calls to the frozen functions are qualified:
// argument-dependent lookup would find msdf.h's functions of the same names
// through those records as well.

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
        msdf_baseline::msdf__pseudoBeyondEnd(distance, origin, e, 0);
    else if (param > 1)
        msdf_baseline::msdf__pseudoBeyondEnd(distance, origin, e, 1);
}

//-----------------------------------------------------------------------------
// [SECTION] Distance field evaluation
//-----------------------------------------------------------------------------

static void msdf__toPseudo(msdf_EdgePoint *p, const msdf_Vec2 origin)
{
    if (p->near_edge)
        msdf_baseline::msdf_distToPseudo(&p->min_distance, origin, p->near_param, p->near_edge);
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
                    case 2: distance = msdf_baseline::msdf_linearDist(e, p, &param); break;
                    case 3: distance = msdf_baseline::msdf_quadraticDist(e, p, &param); break;
                    case 4: distance = msdf_baseline::msdf_cubicDist(e, p, &param); break;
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

                msdf_baseline::msdf__toPseudo(&r, p);
                msdf_baseline::msdf__toPseudo(&g, p);
                msdf_baseline::msdf__toPseudo(&b, p);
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

            msdf_baseline::msdf__toPseudo(&sr, p);
            msdf_baseline::msdf__toPseudo(&sg, p);
            msdf_baseline::msdf__toPseudo(&sb, p);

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
            if ((x > 0 && msdf_baseline::msdf_pixelClash(a, a - 3, tx)) ||
                (x < w - 1 && msdf_baseline::msdf_pixelClash(a, a + 3, tx)) ||
                (y > 0 && msdf_baseline::msdf_pixelClash(a, a - w * 3, ty)) ||
                (y < h - 1 && msdf_baseline::msdf_pixelClash(a, a + w * 3, ty))) {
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
// [SECTION] Generator entry
//-----------------------------------------------------------------------------

// msdf.h's steps 1 to 4 (field box, import, colouring, windings), then the
// frozen evaluation and clash repair.
int msdf_genGlyph(msdf_Result *result, stbtt_fontinfo *font, int stbttGlyphIndex,
                  uint32_t borderWidth, float scale, float range, msdf_AllocCtx *alloc)
{
    const msdf_AllocCtx allocCtx = ::msdf__context(alloc);
    msdf_FieldBox box;
    msdf__Work work;
    if (!::msdf__prepareField(&box, &work, font, stbttGlyphIndex, borderWidth, scale, &allocCtx))
        return 0;
    msdf_baseline::msdf__fillField(work.bitmap, box.width, box.height, work.contour_data,
                                   work.contour_count, work.windings, work.contour_sd,
                                   box.translateX, box.translateY, 0.0f, 0.0f, scale, range,
                                   box.iy0, box.iy1);
    ::msdf__releaseWork(&work, &allocCtx, 1);
    // 0.02 in field units is a change over 1.28 output pixels.
    const double t = 0.02 / (double)(scale * range);
    msdf_baseline::msdf__correctClashes(work.bitmap, box.width, box.height, t, t, &allocCtx);
    ::msdf__describe(result, stbttGlyphIndex, &box, work.bitmap);
    return 1;
}

}  // namespace msdf_baseline

#if defined(__clang__)
#pragma float_control(pop)
#elif defined(__GNUC__)
#pragma GCC pop_options
#endif

#endif  // MSDF_BASELINE_H
