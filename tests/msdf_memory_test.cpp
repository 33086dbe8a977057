// The memory of one generator call: the field, and a few words per edge and
// per contour for the outline and the evaluation, at any size; no block per
// row or per pixel.
#define MSDF_IMPLEMENTATION
#include "msdf_c/msdf.h"

#include "msdf_fixtures.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

namespace {

test_font &dejavu_sans()
{
    static test_font font(DEJAVU_SANS);
    return font;
}

test_font &tex_gyre_pagella()  // CFF outlines
{
    static test_font font(FONT_DIR_TEXGYRE "/texgyrepagella-regular.otf");
    return font;
}

struct Outline {
    size_t edges = 0, contours = 0;
};

// The outline as the evaluation gets it: imported and coloured (colouring
// cuts a short contour's edges into thirds).
Outline outlineOf(const test_font &font, int glyph)
{
    ImportedGlyph g(font, glyph);
    Outline o;
    if (g.result <= 0)
        return o;
    msdf__colorEdges(g.work.contour_data, g.work.contour_count, &g.ctx);
    o.contours = (size_t)g.work.contour_count;
    for (int i = 0; i < g.work.contour_count; ++i)
        o.edges += g.work.contour_data[i].edge_count;
    return o;
}

}  // namespace

// Beyond the field, an edge may cost 26 words (208 bytes): its segment (40),
// its prepared record (40), its hull strip and kind constants (a line's or a
// cubic's strip, 32, and at most 48 of constants; a quadratic's 68 of
// constants, rounded to 72), its entry in the row order (32), the two orders
// the row order merges (8) and a candidate slot (4) come to 204. A contour
// may cost 23 words (184 bytes): its array's header (16), one spare segment
// (40), its winding and scratch distances (36), its row order (32), its seeds
// (24) and the entry that ends its row order (32) come to 180; the outline's
// vertices and contour ranges are gone by then. The clash repair, which
// runs once the evaluation has released its memory, takes two rows of
// entries and four of sides, 20 bytes a column. The glyphs are among the most
// complex of their fonts; each is made at two sizes, which must take the same
// blocks.
TEST(CallMemory, FieldPlusAFewWordsPerEdge)
{
    static const struct {
        const char *description;
        test_font &(*font)();
        uint32_t code;
    } cases[] = {
        { "TrueType: a snowman of 543 edges", dejavu_sans, 0x2603 },
        { "TrueType: a keyboard of 43 contours", dejavu_sans, 0x2328 },
        { "TrueType: quadratics and lines", dejavu_mono, '@' },
        { "CFF: cubics and lines", tex_gyre_cursor, 0x20A9 },
        { "CFF: a shade of 61 contours", tex_gyre_pagella, 0x2591 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        test_font &font = c.font();
        ASSERT_TRUE(font.ok);
        const int glyph = font.glyph((int)c.code);
        const Outline o = outlineOf(font, glyph);
        ASSERT_GT(o.edges, 30u) << "not a complex glyph";
        int blocks[2] = { 0, 0 };
        const int px[2] = { 16, 128 };
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(px[i]);
            Heap heap;
            msdf_AllocCtx ctx = heap.ctx();
            const float scale = stbtt_ScaleForPixelHeight(&font.info, (float)px[i]);
            msdf_Result r;
            ASSERT_EQ(1,
                      msdf_genGlyph(&r, &font.info, glyph, 4, scale, 4.0f / (64.0f * scale), &ctx));
            const size_t field = (size_t)r.width * (size_t)r.height * 3 * sizeof(float);
            const size_t budget = std::max(208 * o.edges + 184 * o.contours, 20 * (size_t)r.width);
            EXPECT_LE(heap.peak, field + budget) << o.edges << " edges, " << o.contours
                                                 << " contours: " << (heap.peak - field) / o.edges
                                                 << " bytes an edge beyond the field";
            blocks[i] = heap.allocs;
            Heap::release(r.rgb, &heap);
        }
        EXPECT_EQ(blocks[0], blocks[1]) << "the number of blocks grows with the field";
    }
}

// Without a context the generator takes malloc's blocks. Out of memory, the
// call must end the process cleanly (abort) rather than write through a null
// field: a child under an address-space limit asks for a field of about
// 95 MB, and its limit leaves 32 MB.
TEST(CallMemory, DefaultHeapAbortsWhenMemoryRunsOut)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory cannot run under an address-space limit";
#endif
    test_font &font = dejavu_sans();
    ASSERT_TRUE(font.ok);
    const int glyph = font.glyph('W');
    const float scale = stbtt_ScaleForPixelHeight(&font.info, 4000.0f);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&font.info, glyph, scale, scale, &x0, &y0, &x1, &y1);
    ASSERT_GT((double)(x1 - x0) * (y1 - y0) * 12, 64e6) << "the field must not fit the limit";
    const run_result r = run_child([&] {
        long pages = 0;
        FILE *statm = std::fopen("/proc/self/statm", "r");
        if (!statm || std::fscanf(statm, "%ld", &pages) != 1)
            _exit(3);
        std::fclose(statm);
        const rlim_t limit = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + (32u << 20);
        const struct rlimit rl = { limit, limit };
        if (setrlimit(RLIMIT_AS, &rl) != 0)
            _exit(4);
        msdf_Result res;
        msdf_genGlyph(&res, &font.info, glyph, 4, scale, 4.0f / (64.0f * scale), nullptr);
        _exit(5);  // the field fitted after all
    });
    EXPECT_EQ(128 + SIGABRT, r.status) << r.err;
}
