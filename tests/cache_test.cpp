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
        fill(0, 0, 'A');       // 'A' in slot 0
        fill(1, 255, 1000);    // the 256th mark leaves only slot 255
        ASSERT_EQ(0u, cache_get());
        // Counting the epoch's marks from slot 255's, the clearing one, as 1:
        const font_glyph z = glyph('Z');
        expect_record('Z', cache_insert(&z, 0));   // mark 2

        // The map still leads 'A' to slot 0, which is now 'Z''s.
        EXPECT_EQ(nullptr, cache_search('A'));
        EXPECT_EQ(1u, cache_get());
        expect_record('Z', cache_search('Z'));     // mark 3

        // Made again, 'A' moves to the next free slot and is found there.
        const font_glyph a = glyph('A');
        const font_glyph *moved = cache_insert(&a, cache_get());  // mark 4
        expect_record('A', moved);
        EXPECT_EQ(moved, cache_search('A'));       // mark 5
        expect_record('Z', cache_search('Z'));     // mark 6

        // Marks 7 to 256 fill the epoch, 257 clears it; had the stale miss
        // counted, the clear would come one mark early.
        fill(2, 251, 2000);
        EXPECT_EQ(252u, cache_get());
        fill(252, 252, 2000);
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
