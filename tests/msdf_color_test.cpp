// Edge colouring: corners, the colour walk, teardrops and the thirds that
// replace one- and two-edge contours.
#define MSDF_IMPLEMENTATION
#include "msdf_c/msdf.h"

#include "msdf_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

const int W = msdf_edgeColor_white;
const int C = msdf_edgeColor_cyan;
const int M = msdf_edgeColor_magenta;
const int Y = msdf_edgeColor_yellow;

typedef TestShape Shape;

std::vector<msdf_EdgeSegment> triangleWithTurnAtB(double degrees) {
    // A = (0, 0), B = (10, 0), C = B + 10 (cos, sin): the joints at A and C
    // turn by far more than 90 degrees, the one at B by `degrees`.
    const double a = degrees * 3.14159265358979323846 / 180;
    const float cx = (float)(10 + 10 * std::cos(a)), cy = (float)(10 * std::sin(a));
    return { line(0, 0, 10, 0), line(10, 0, cx, cy), line(cx, cy, 0, 0) };
}

// Clockwise unit square from the origin; corners at all four joints.
const std::vector<msdf_EdgeSegment> kSquare = polygon({ { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 0 } });
const std::vector<msdf_EdgeSegment> kTriangle = polygon({ { 0, 0 }, { 0, 4 }, { 3, 0 } });

// Four quadratic quarter-arcs around the origin with matching tangents.
const std::vector<msdf_EdgeSegment> kCircle = {
    quad(1, 0, 1, 1, 0, 1), quad(0, 1, -1, 1, -1, 0),
    quad(-1, 0, -1, -1, 0, -1), quad(0, -1, 1, -1, 1, 0),
};

// Corner at the start of edge 2 only:
//          (3,3)
//   (2,2) .-----. (4,2)        edge 2 runs from the corner (0,0) to (2,2),
//        /       \ (5,1)       edges 3, 0, 1 curve smoothly back to it.
//  (0,0)*----.----' (4,0)
const std::vector<msdf_EdgeSegment> kTeardrop4 = {
    quad(4, 2, 5, 1, 4, 0), quad(4, 0, 3, -1, 0, 0),
    line(0, 0, 2, 2), quad(2, 2, 3, 3, 4, 2),
};

}  // namespace

TEST(EdgeColoring, ColoursByCorners) {
    const struct {
        const char *description;
        std::vector<msdf_EdgeSegment> edges;
        std::vector<int> colors;
    } cases[] = {
        { "a square: corners at every joint, last stretch banned from the first", kSquare,
          { C, M, Y, M } },
        { "a triangle", kTriangle, { C, M, Y } },
        // Corners at the starts of edges 1 and 3:
        //   (0,2) *--.(1,2)
        //   (0,1) |   \ (1,1)
        //         |   | (1,0.5)
        //   (0,0) *--'(1,0)
        { "five edges, corners at positions 1 and 3",
          { quad(1, 0.5f, 1, 0, 0, 0), line(0, 0, 0, 1), line(0, 1, 0, 2), quad(0, 2, 1, 2, 1, 1),
            line(1, 1, 1, 0.5f) },
          { M, C, C, M, M } },
        { "a teardrop of four edges with its corner at position 2", kTeardrop4, { W, M, C, W } },
        // sin 8 degrees = 0.1392 is below the threshold sin 3 = 0.1411.
        { "a joint turning by 8 degrees is smooth", triangleWithTurnAtB(8), { C, C, M } },
        { "a joint turning by 9 degrees is a corner", triangleWithTurnAtB(9), { C, M, Y } },
        // A zero-length edge in the square's corner at (1, 1): its direction
        // normalises to NaN, so neither joint beside it is a corner.
        { "a zero-length edge hides the corner it sits in",
          { line(0, 0, 0, 1), line(0, 1, 1, 1), line(1, 1, 1, 1), line(1, 1, 1, 0),
            line(1, 0, 0, 0) },
          { C, M, M, M, Y } },
        { "a lone move stays without edges", {}, {} },
        { "a circle of smooth curves is white", kCircle, { W, W, W, W } },
        { "a smooth contour of two edges keeps its two white edges",
          { cubic(1, 0, 1, 1.5f, -1, 1.5f, -1, 0), cubic(-1, 0, -1, -1.5f, 1, -1.5f, 1, 0) },
          { W, W } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        Shape shape(c.edges);
        const msdf_EdgeSegment *before = shape.contours[0].edges;
        shape.color();
        EXPECT_EQ(c.colors, shape.colors(0));
        // Nothing here is split: the geometry and the array stay.
        EXPECT_EQ(before, shape.contours[0].edges);
        for (size_t j = 0; j < c.edges.size() && j < shape.contours[0].edge_count; ++j) {
            EXPECT_EQ(c.edges[j].type, shape.contours[0].edges[j].type);
            EXPECT_EQ(0, std::memcmp(c.edges[j].p, shape.contours[0].edges[j].p,
                                     sizeof c.edges[j].p));
        }
        // Only the contour's own array is left; the corner list went back.
        EXPECT_EQ((std::set<void *>{ shape.contours[0].edges }), shape.heap.blocks());
        EXPECT_EQ(0, shape.heap.foreign_frees);
    }
}

// A teardrop of m edges spreads cyan, white, magenta along the walk from its
// corner. The fixture is an open chain whose edges head 0, 5, 10, ... degrees
// from the corner on: every joint turns by 5 degrees except the corner's, which
// turns back by 5 (m - 1) >= 10 degrees. Colouring looks only at directions.
TEST(EdgeColoring, TeardropWalkSpreadsThreeColours) {
    const int colors[3] = { C, W, M };
    const struct {
        int m;
        std::vector<int> walk;  // colour index along the walk from the corner
    } cases[] = {
        { 3, { 0, 1, 2 } },          { 4, { 0, 1, 1, 2 } },
        { 5, { 0, 0, 1, 2, 2 } },    { 6, { 0, 0, 1, 1, 2, 2 } },
        { 7, { 0, 0, 1, 1, 1, 2, 2 } }, { 8, { 0, 0, 0, 1, 1, 2, 2, 2 } },
    };
    for (const auto &c : cases) {
        const int corner = c.m / 2;
        SCOPED_TRACE("m = " + std::to_string(c.m));
        std::vector<msdf_EdgeSegment> edges;
        float x = 0, y = 0;
        for (int j = 0; j < c.m; ++j) {
            const double a = ((j - corner + c.m) % c.m) * 5 * 3.14159265358979323846 / 180;
            const float nx = x + (float)std::cos(a), ny = y + (float)std::sin(a);
            edges.push_back(line(x, y, nx, ny));
            x = nx;
            y = ny;
        }
        Shape shape;
        shape.add(edges);
        shape.color();
        std::vector<int> expected(c.m);
        for (int j = 0; j < c.m; ++j)
            expected[(corner + j) % c.m] = colors[c.walk[j]];
        EXPECT_EQ(expected, shape.colors(0));
    }
}

// Contours of one or two edges become thirds of their edges; the old array
// goes back to the context and a new one holds the pieces.
TEST(EdgeColoring, ShortContoursBecomeThirds) {
    // A loop leaving (0, 0) towards (2, 3) and coming back from (-2, 3): the
    // closing joint turns by more than 90 degrees.
    const msdf_EdgeSegment loop = cubic(0, 0, 2, 3, -2, 3, 0, 0);
    // Corner at (0, 0); smooth at (4, 0).
    const msdf_EdgeSegment under = quad(4, 0, 5, -1, 0, 0);
    const msdf_EdgeSegment over = quad(0, 0, 2, 2, 4, 0);
    const struct {
        const char *description;
        std::vector<msdf_EdgeSegment> edges;
        std::vector<int> order;  // which original edges' thirds, in order
        std::vector<int> colors;
    } cases[] = {
        { "a teardrop of one edge", { loop }, { 0 }, { C, W, M } },
        { "a teardrop of two edges, corner at position 1: edge 1's thirds first",
          { under, over }, { 1, 0 }, { C, C, W, W, M, M } },
        { "a teardrop of two edges, corner at position 0", { over, under }, { 0, 1 },
          { C, C, W, W, M, M } },
        { "a smooth contour of one edge: three white thirds", { line(0, 0, 3, 6) }, { 0 },
          { W, W, W } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        Shape shape(c.edges);
        const msdf_EdgeSegment *before = shape.contours[0].edges;
        shape.color();
        const msdf_Contour &out = shape.contours[0];
        ASSERT_EQ(3 * c.order.size(), out.edge_count);
        EXPECT_EQ(c.colors, shape.colors(0));
        for (size_t k = 0; k < c.order.size(); ++k) {
            msdf_EdgeSegment thirds[3] = {};
            msdf_edgeSplit(&c.edges[c.order[k]], &thirds[0], &thirds[1], &thirds[2]);
            for (int t = 0; t < 3; ++t) {
                const msdf_EdgeSegment &got = out.edges[3 * k + t];
                SCOPED_TRACE("piece " + std::to_string(3 * k + t));
                EXPECT_EQ(thirds[t].type, got.type);
                for (int i = 0; i < got.type; ++i) {
                    EXPECT_EQ(thirds[t].p[i][0], got.p[i][0]);
                    EXPECT_EQ(thirds[t].p[i][1], got.p[i][1]);
                }
            }
        }
        EXPECT_EQ(0u, shape.heap.live.count(const_cast<msdf_EdgeSegment *>(before)));
        EXPECT_EQ((std::set<void *>{ out.edges }), shape.heap.blocks());
        EXPECT_EQ(0, shape.heap.foreign_frees);
    }
}

TEST(EdgeColoring, CornersStayWithTheirContour) {
    // Each contour is coloured as it would be alone: corners found in one
    // contour neither carry over into the next nor shift its walk.
    const std::vector<std::vector<msdf_EdgeSegment>> alone = {
        kSquare, kCircle, {}, kTeardrop4, kTriangle, { line(0, 0, 3, 6) },
    };
    std::vector<std::vector<int>> expected;
    std::vector<size_t> counts;
    for (const auto &edges : alone) {
        Shape one;
        one.add(edges);
        one.color();
        expected.push_back(one.colors(0));
        counts.push_back(one.contours[0].edge_count);
    }
    Shape all;
    for (const auto &edges : alone)
        all.add(edges);
    all.color();
    for (size_t i = 0; i < alone.size(); ++i) {
        SCOPED_TRACE("contour " + std::to_string(i));
        EXPECT_EQ(counts[i], all.contours[i].edge_count);
        EXPECT_EQ(expected[i], all.colors(i));
    }
    EXPECT_EQ((std::vector<int>{ C, M, Y, M }), expected[0]);
    EXPECT_EQ((std::vector<int>{ W, W, W, W }), expected[1]);
    EXPECT_EQ((std::vector<int>{ W, M, C, W }), expected[3]);
    EXPECT_EQ((std::vector<int>{ C, M, Y }), expected[4]);
    EXPECT_EQ((std::vector<int>{ W, W, W }), expected[5]);
}

TEST(EdgeColoring, NullFreeReleasesNothing) {
    Shape shape;
    shape.ctx.free = nullptr;
    shape.add({ cubic(0, 0, 2, 3, -2, 3, 0, 0) });
    const msdf_EdgeSegment *before = shape.contours[0].edges;
    shape.color();
    ASSERT_EQ(3u, shape.contours[0].edge_count);
    EXPECT_EQ((std::vector<int>{ C, W, M }), shape.colors(0));
    // The old array, the corner list and the new array are all still held.
    EXPECT_EQ(3u, shape.heap.live.size());
    EXPECT_EQ(1u, shape.heap.live.count(const_cast<msdf_EdgeSegment *>(before)));
    EXPECT_EQ(1u, shape.heap.live.count(shape.contours[0].edges));
}
