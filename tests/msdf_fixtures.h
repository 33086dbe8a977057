// msdf_fixtures.h - fixtures shared by the generator's tests: an allocation
// context that records its blocks, edge segments built from their points, and
// contours held the way the import leaves them.
//
// Only the generator's declarations are used here. A test that reaches its
// internal helpers defines MSDF_IMPLEMENTATION before its own first include of
// msdf.h, and includes this header after that.
#ifndef TESTS_MSDF_FIXTURES_H
#define TESTS_MSDF_FIXTURES_H

#include "msdf_c/msdf.h"

#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

// Every block handed out and not yet released, so a test can tell which
// arrays were replaced and whether a working list went back.
struct Heap {
    std::set<void *> live;
    int foreign_frees = 0;
};

inline void *heapAlloc(size_t size, void *ctx) {
    void *p = std::malloc(size ? size : 1);
    static_cast<Heap *>(ctx)->live.insert(p);
    return p;
}

inline void heapFree(void *ptr, void *ctx) {
    Heap *heap = static_cast<Heap *>(ctx);
    if (ptr && heap->live.erase(ptr) == 0)
        ++heap->foreign_frees;
    std::free(ptr);
}

// White segments through the given points, unused control points zero.
inline msdf_EdgeSegment line(float x0, float y0, float x1, float y1) {
    msdf_EdgeSegment e = {};
    e.color = msdf_edgeColor_white;
    e.type = 2;
    e.p[0][0] = x0; e.p[0][1] = y0;
    e.p[1][0] = x1; e.p[1][1] = y1;
    return e;
}

inline msdf_EdgeSegment quad(float x0, float y0, float x1, float y1, float x2, float y2) {
    msdf_EdgeSegment e = line(x0, y0, x1, y1);
    e.type = 3;
    e.p[2][0] = x2; e.p[2][1] = y2;
    return e;
}

inline msdf_EdgeSegment cubic(float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                              float y3) {
    msdf_EdgeSegment e = quad(x0, y0, x1, y1, x2, y2);
    e.type = 4;
    e.p[3][0] = x3; e.p[3][1] = y3;
    return e;
}

// A closed polyline through the given points.
inline std::vector<msdf_EdgeSegment> polygon(const std::vector<std::pair<float, float>> &pts) {
    std::vector<msdf_EdgeSegment> edges;
    for (size_t i = 0; i < pts.size(); ++i) {
        const auto &a = pts[i], &b = pts[(i + 1) % pts.size()];
        edges.push_back(line(a.first, a.second, b.first, b.second));
    }
    return edges;
}

// Contours as the import leaves them: white edges in an array from the
// context, with one slot to spare (the move vertex's). Whatever is still live
// at the end goes back to the C heap. Not copyable: ctx points at this heap.
struct ImportedShape {
    Heap heap;
    msdf_AllocCtx ctx = { heapAlloc, heapFree, &heap };
    std::vector<msdf_Contour> contours;

    ImportedShape() = default;
    ImportedShape(const ImportedShape &) = delete;
    ImportedShape &operator=(const ImportedShape &) = delete;
    ~ImportedShape() {
        for (void *p : heap.live)
            std::free(p);
    }

    void add(const std::vector<msdf_EdgeSegment> &edges) {
        msdf_Contour c;
        c.edges = static_cast<msdf_EdgeSegment *>(
            heapAlloc((edges.size() + 1) * sizeof(msdf_EdgeSegment), &heap));
        for (size_t i = 0; i < edges.size(); ++i)
            c.edges[i] = edges[i];
        c.edge_count = edges.size();
        contours.push_back(c);
    }
};

#endif  // TESTS_MSDF_FIXTURES_H
