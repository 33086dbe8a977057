// The glyph slot cache. Its state is one per process, so every test runs its
// body in a child that starts from a new program's zeroed cache and exits 0
// only when all its checks hold.
#include "cache.h"
#include "test_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

void in_fresh_cache(void (*body)())
{
    expect_in_child([body] {
        cache_init();
        body();
        cache_destroy();
    });
}

// Every field distinct, so that a field copied into the wrong place shows.
font_glyph glyph(uint32_t code)
{
    return { code, code + 1, code + 2, code + 3, code + 4 };
}

void expect_record(uint32_t code, const font_glyph *g)
{
    ASSERT_NE(nullptr, g) << "code " << code;
    const font_glyph want = glyph(code);
    EXPECT_EQ(want.codepoint, g->codepoint);
    EXPECT_EQ(want.u, g->u);
    EXPECT_EQ(want.v, g->v);
    EXPECT_EQ(want.w, g->w);
    EXPECT_EQ(want.h, g->h);
}

// Inserts code base + x into each slot x from first to last, each one mark.
void fill(uint32_t first, uint32_t last, uint32_t base)
{
    for (uint32_t x = first; x <= last; x++) {
        const font_glyph g = glyph(base + x);
        ASSERT_NE(nullptr, cache_insert(&g, x)) << "slot " << x;
    }
}

TEST(GlyphCache, FindsWhatWasInserted)
{
    in_fresh_cache([] {
        EXPECT_EQ(0u, cache_get());
        const font_glyph c = glyph('c');
        const font_glyph *in = cache_insert(&c, 0);
        expect_record('c', in);
        EXPECT_EQ(1u, cache_get());
        EXPECT_EQ(in, cache_search('c')) << "the record in the table, not a copy";
        EXPECT_EQ(nullptr, cache_search('d'));
        EXPECT_EQ(1u, cache_get());
    });
}

TEST(GlyphCache, ReinitForgetsCodePointsButKeepsMarks)
{
    in_fresh_cache([] {
        fill(0, 0, 'c');
        cache_destroy();
        cache_init();
        EXPECT_EQ(nullptr, cache_search('c')) << "the new map is not empty";
        EXPECT_EQ(1u, cache_get()) << "slot 0 lost its mark";
        const font_glyph g = glyph('c');
        EXPECT_EQ(nullptr, cache_insert(&g, 0));
        const font_glyph *again = cache_insert(&g, 1);
        expect_record('c', again);
        EXPECT_EQ(again, cache_search('c'));
    });
}

TEST(GlyphCache, EveryTwoHundredFiftySixthMarkClearsTheRest)
{
    in_fresh_cache([] {
        fill(0, 254, 1000);
        EXPECT_EQ(255u, cache_get());
        fill(255, 255, 1000);
        // Only the clearing mark itself remains.
        EXPECT_EQ(0u, cache_get());
        const font_glyph g = glyph(7);
        EXPECT_EQ(nullptr, cache_insert(&g, 255)) << "slot 255 lost its mark";
        // Clearing marks forgets no record.
        for (uint32_t x = 0; x <= 255; x++)
            expect_record(1000 + x, cache_search(1000 + x));
    });
}

TEST(GlyphCache, HitsCountLikeInserts)
{
    in_fresh_cache([] {
        fill(0, 254, 1000);
        // The 256th mark is a hit on slot 7: all others go, 7 stays.
        expect_record(1007, cache_search(1007));
        EXPECT_EQ(0u, cache_get());
        fill(0, 6, 2000);
        EXPECT_EQ(8u, cache_get());
        const font_glyph g = glyph(2007);
        EXPECT_EQ(nullptr, cache_insert(&g, 7));
    });
}

TEST(GlyphCache, RefusalsAndMissesCountNoMark)
{
    in_fresh_cache([] {
        fill(0, 0, 1000);
        const font_glyph *first = cache_search(1000);  // mark 2
        const font_glyph other = glyph(3000);
        for (int k = 0; k < 300; k++) {
            ASSERT_EQ(nullptr, cache_insert(&other, 0)) << "marked slot refilled";
            ASSERT_EQ(nullptr, cache_search(4000 + k));
        }
        expect_record(1000, first);
        EXPECT_EQ(nullptr, cache_search(3000)) << "a refused insert reached the map";
        // Marks 3 to 255; had anything above counted, the clear would come
        // early.
        fill(1, 253, 1000);
        EXPECT_EQ(254u, cache_get());
        fill(254, 254, 1000);  // the 256th
        EXPECT_EQ(0u, cache_get());
    });
}

TEST(GlyphCache, ReusedSlotNoLongerAnswersForItsOldCodePoint)
{
    in_fresh_cache([] {
        fill(0, 0, 'A');     // 'A' in slot 0
        fill(1, 255, 1000);  // the 256th mark leaves only slot 255
        ASSERT_EQ(0u, cache_get());
        enum {
            insert,
            search
        };
        static const struct {
            const char *description;
            int op;
            uint32_t code;
            uint32_t slot;   // inserts only
            uint32_t found;  // code point of the record returned, 0 for none
            uint32_t next;   // cache_get() afterwards
            int marks;       // marks the step makes
        } steps[] = {
            { "'Z' takes slot 0", insert, 'Z', 0, 'Z', 1, 1 },
            { "the map still leads 'A' to slot 0, now 'Z''s: a miss", search, 'A', 0, 0, 1, 0 },
            { "'Z' is found", search, 'Z', 0, 'Z', 1, 1 },
            { "made again, 'A' takes the next free slot", insert, 'A', 1, 'A', 2, 1 },
            { "and is found there", search, 'A', 0, 'A', 2, 1 },
            { "'Z' still is", search, 'Z', 0, 'Z', 2, 1 },
        };
        int marks = 1;  // slot 255's, the one that cleared the others
        for (const auto &s : steps) {
            SCOPED_TRACE(s.description);
            const font_glyph g = glyph(s.code);
            const font_glyph *r = s.op == insert ? cache_insert(&g, s.slot) : cache_search(s.code);
            if (s.found != 0)
                expect_record(s.found, r);
            else
                EXPECT_EQ(nullptr, r);
            EXPECT_EQ(s.next, cache_get());
            marks += s.marks;
        }
        // The epoch holds 256 marks and the next one clears it: had the stale
        // miss counted, the clear would come one mark early.
        const uint32_t last = 2 + (uint32_t)(256 - marks) - 1;
        fill(2, last, 2000);
        EXPECT_EQ(last + 1, cache_get());
        fill(last + 1, last + 1, 2000);
        EXPECT_EQ(0u, cache_get());
    });
}

TEST(GlyphCache, FullMapRefusesNewCodePoints)
{
    in_fresh_cache([] {
        // The map never forgets, so the 513th distinct code point finds no
        // room even though slots are free again.
        for (uint32_t k = 0; k < 512; k++) {
            const font_glyph g = glyph(10000 + k);
            ASSERT_NE(nullptr, cache_insert(&g, cache_get())) << "code point " << k;
        }
        const uint32_t x = cache_get();
        const font_glyph g = glyph(20000);
        EXPECT_EQ(nullptr, cache_insert(&g, x));
        EXPECT_NE(x, cache_get()) << "the refused slot is still marked";
        EXPECT_EQ(nullptr, cache_search(20000));
        expect_record(10511, cache_search(10511));
    });
}

}  // namespace
