// msdf_fixtures.h - what the generator's tests share beyond test_support.h:
// a recording allocation context, edge segments built from their points,
// comparison of whole contours, a shape held the way the import leaves it,
// ready to be coloured, wound and filled, and a glyph's imported contours.
//
// The generator's steps are private to the file that expands it, so a test
// defines MSDF_IMPLEMENTATION before its own first include of msdf.h, and
// includes this header after that.
#ifndef TESTS_MSDF_FIXTURES_H
#define TESTS_MSDF_FIXTURES_H

#include "msdf_c/msdf.h"

#ifndef MSDF_IMPLEMENTATION_DONE
#error "expand the generator (MSDF_IMPLEMENTATION) before including msdf_fixtures.h"
#endif

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

//-----------------------------------------------------------------------------
// Allocation
//-----------------------------------------------------------------------------

// An allocation context that knows every block it handed out and has not
// taken back. Each block sits behind a header, so that a block of ours
// released with the C library's free instead of the callback fails loudly
// (the sanitizer build names it). A release of anything else, such as the
// outline stb_truetype allocated, goes to the C heap and is counted.
struct Heap {
    std::map<void *, size_t> live;  // block -> size asked for
    int foreign_frees = 0;          // releases of blocks that are not ours
    int allocs = 0;                 // blocks handed out, released or not
    size_t bytes = 0, peak = 0;     // bytes live now, and the most at any time
    size_t limit = 0;               // > 0: a larger request ends the process with status 2

    static constexpr size_t header = 16;

    msdf_AllocCtx ctx(bool with_free = true)
    {
        return { alloc, with_free ? release : nullptr, this };
    }
    std::set<void *> blocks() const
    {
        std::set<void *> out;
        for (const auto &b : live)
            out.insert(b.first);
        return out;
    }

    // Calls whose ctx was no live heap: the context was not passed through.
    static int &strayCalls()
    {
        static int n = 0;
        return n;
    }

    static void *alloc(size_t size, void *ctx)
    {
        Heap *heap = find(ctx);
        if (!heap) {
            ++strayCalls();
            return std::malloc(size ? size : 1);
        }
        if (heap->limit && size > heap->limit) {
            std::fprintf(stderr, "alloc asked for %zu bytes\n", size);
            _exit(2);
        }
        char *p = static_cast<char *>(std::malloc(size + header)) + header;
        heap->live[p] = size;
        ++heap->allocs;
        heap->bytes += size;
        heap->peak = std::max(heap->peak, heap->bytes);
        return p;
    }
    static void release(void *ptr, void *ctx)
    {
        Heap *heap = find(ctx);
        if (!heap) {
            ++strayCalls();
            return;
        }
        auto it = heap->live.find(ptr);
        if (it == heap->live.end()) {
            if (ptr)
                ++heap->foreign_frees;
            std::free(ptr);
            return;
        }
        heap->bytes -= it->second;
        heap->live.erase(it);
        std::free(static_cast<char *>(ptr) - header);
    }

    Heap() { heaps().insert(this); }
    Heap(const Heap &) = delete;
    Heap &operator=(const Heap &) = delete;
    ~Heap()
    {
        heaps().erase(this);
        for (auto &b : live)
            std::free(static_cast<char *>(b.first) - header);
    }

  private:
    static std::set<Heap *> &heaps()
    {
        static std::set<Heap *> all;
        return all;
    }
    static Heap *find(void *ctx)
    {
        auto it = heaps().find(static_cast<Heap *>(ctx));
        return it == heaps().end() ? nullptr : *it;
    }
};

// A result record whose every byte is 0x5A, to tell what a call wrote.
inline msdf_Result sentinelResult()
{
    msdf_Result r;
    std::memset(&r, 0x5A, sizeof r);
    return r;
}

inline ::testing::AssertionResult untouched(const msdf_Result &r)
{
    const msdf_Result s = sentinelResult();
    if (std::memcmp(&s, &r, sizeof r) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the result was written";
}

//-----------------------------------------------------------------------------
// Edge segments
//-----------------------------------------------------------------------------

// Control points a segment's kind does not use hold this, so that reading
// one shows up in the result.
constexpr float kUnusedPoint = -1234.5f;

// A segment of type 2, 3 or 4 through the given points.
inline msdf_EdgeSegment edge(int type, std::initializer_list<std::pair<float, float>> pts,
                             int color = msdf_edgeColor_white)
{
    msdf_EdgeSegment e;
    for (auto &p : e.p)
        p[0] = p[1] = kUnusedPoint;
    int i = 0;
    for (const auto &pt : pts) {
        e.p[i][0] = pt.first;
        e.p[i][1] = pt.second;
        ++i;
    }
    e.type = type;
    e.color = color;
    return e;
}

inline msdf_EdgeSegment line(float x0, float y0, float x1, float y1)
{
    return edge(2, { { x0, y0 }, { x1, y1 } });
}

inline msdf_EdgeSegment quad(float x0, float y0, float x1, float y1, float x2, float y2)
{
    return edge(3, { { x0, y0 }, { x1, y1 }, { x2, y2 } });
}

inline msdf_EdgeSegment cubic(float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                              float y3)
{
    return edge(4, { { x0, y0 }, { x1, y1 }, { x2, y2 }, { x3, y3 } });
}

// A closed polyline through the given points.
inline std::vector<msdf_EdgeSegment> polygon(const std::vector<std::pair<float, float>> &pts)
{
    std::vector<msdf_EdgeSegment> edges;
    for (size_t i = 0; i < pts.size(); ++i) {
        const auto &a = pts[i], &b = pts[(i + 1) % pts.size()];
        edges.push_back(line(a.first, a.second, b.first, b.second));
    }
    return edges;
}

typedef std::vector<std::vector<msdf_EdgeSegment>> Contours;

inline std::string describe(const msdf_EdgeSegment &e)
{
    std::ostringstream os;
    os.precision(9);
    os << "type " << e.type << ":";
    for (int i = 0; i < e.type && i < 4; ++i)
        os << " (" << e.p[i][0] << ", " << e.p[i][1] << ")";
    return os.str();
}

// Same kind and the same used control points, to the bit; colours aside.
inline bool sameEdge(const msdf_EdgeSegment &a, const msdf_EdgeSegment &b)
{
    if (a.type != b.type)
        return false;
    for (int i = 0; i < a.type && i < 4; ++i)
        if (std::memcmp(a.p[i], b.p[i], sizeof a.p[i]) != 0)
            return false;
    return true;
}

inline void expectContours(const Contours &expected, const Contours &actual)
{
    ASSERT_EQ(expected.size(), actual.size()) << "contour count";
    for (size_t c = 0; c < expected.size(); ++c) {
        SCOPED_TRACE(::testing::Message() << "contour " << c);
        ASSERT_EQ(expected[c].size(), actual[c].size()) << "edge count";
        for (size_t i = 0; i < expected[c].size(); ++i)
            EXPECT_TRUE(sameEdge(expected[c][i], actual[c][i]))
                << "edge " << i << ": " << describe(actual[c][i]) << ", expected "
                << describe(expected[c][i]);
    }
}

inline Contours contoursOf(const msdf_Contour *contours, int count)
{
    Contours out((size_t)count);
    for (int i = 0; i < count; ++i)
        out[(size_t)i].assign(contours[i].edges, contours[i].edges + contours[i].edge_count);
    return out;
}

//-----------------------------------------------------------------------------
// Shapes
//-----------------------------------------------------------------------------

// Contours held as the import leaves them: white edges in arrays from the
// heap's context, each with one slot to spare (the move vertex's). Colouring
// may replace an array; whatever is live at the end goes back to the heap.
struct TestShape {
    Heap heap;
    msdf_AllocCtx ctx = heap.ctx();
    std::vector<msdf_Contour> contours;

    TestShape() = default;
    explicit TestShape(const std::vector<msdf_EdgeSegment> &edges) { add(edges); }
    TestShape(const TestShape &) = delete;
    TestShape &operator=(const TestShape &) = delete;

    void add(const std::vector<msdf_EdgeSegment> &edges)
    {
        msdf_Contour c;
        c.edges = static_cast<msdf_EdgeSegment *>(
            Heap::alloc((edges.size() + 1) * sizeof(msdf_EdgeSegment), &heap));
        for (size_t i = 0; i < edges.size(); ++i)
            c.edges[i] = edges[i];
        c.edge_count = edges.size();
        contours.push_back(c);
    }
    int count() const { return (int)contours.size(); }

    // Step 3: colouring, as the generator does it.
    void color() { msdf__colorEdges(contours.data(), count(), &ctx); }
    std::vector<int> colors(size_t i) const
    {
        std::vector<int> out;
        for (size_t j = 0; j < contours[i].edge_count; ++j)
            out.push_back(contours[i].edges[j].color);
        return out;
    }
    // Step 4: windings.
    std::vector<int> windings() const
    {
        std::vector<int> w(contours.size(), 99);
        msdf__contourWindings(w.data(), contours.data(), count());
        return w;
    }
    Contours edges() const { return contoursOf(contours.data(), count()); }
};

// Step 2 on its own: the contours the import builds from a glyph, released
// through the generator's own release path at the end.
struct ImportedGlyph {
    Heap heap;
    msdf_AllocCtx ctx = heap.ctx();
    msdf__Work work;
    int result;

    ImportedGlyph(const test_font &font, int glyph)
    {
        std::memset(&work, 0, sizeof work);
        result = msdf__importOutline(&work, &font.info, glyph, &ctx);
    }
    ImportedGlyph(const ImportedGlyph &) = delete;
    ImportedGlyph &operator=(const ImportedGlyph &) = delete;
    ~ImportedGlyph() { msdf__releaseWork(&work, &ctx, 0); }

    Contours edges() const { return contoursOf(work.contour_data, work.contour_count); }
};

#endif  // TESTS_MSDF_FIXTURES_H
