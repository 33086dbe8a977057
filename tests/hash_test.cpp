// The code point map: where keys land, how collisions probe, and what a
// full map still does.
#include "hash.h"

#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

namespace {

size_t bucket_of(const hm_ref *hm, const hm_entry *b)
{
    return (size_t)(b - hm->bucket);
}

TEST(CodePointMap, BucketOfFirstInsert)
{
    // Alone in a 512-bucket map a key sits at its hash & 511. Above ASCII
    // the hash is (code * 0x9E3779B1) >> 32, about code * 0.618.
    static const struct {
        const char *description;
        uint32_t code;
        size_t bucket;
    } cases[] = {
        { "ASCII keeps its own bucket", 99,       99 },
        { "last ASCII",                 127,      127 },
        { "first code past ASCII",      128,      79 },
        { "neighbour shares the hash",  129,      79 },
        { "200",                        200,      123 },
        { "e acute",                    233,      144 },
        { "hash above 511 wraps",       1000,     618 & 511 },
        { "euro sign",                  0x20AC,   5169 & 511 },
        { "first CJK ideograph",        0x4E00,   12340 & 511 },
        { "last code point",            0x10FFFF, 688558 & 511 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        hm_ref *hm = hm_create(512);
        ASSERT_NE(nullptr, hm);
        EXPECT_EQ(nullptr, hm_search(hm, c.code)) << "found in an empty map";
        hm_entry e = { c.code, &e };
        hm_entry *b = hm_insert(hm, &e);
        ASSERT_NE(nullptr, b);
        EXPECT_EQ(c.bucket, bucket_of(hm, b));
        EXPECT_EQ(b, hm_search(hm, c.code));
        hm_destroy(hm);
    }
}

TEST(CodePointMap, CollisionsProbeTriangularSteps)
{
    // Each group shares one bucket; later keys land at +1, +3, +6 from it,
    // masked into the map.
    static const struct {
        const char *description;
        uint32_t codes[4];
        size_t buckets[4];
    } cases[] = {
        { "'O', 128, 129 and 957 (hash 591) share bucket 79",
          { 79, 128, 129, 957 }, { 79, 80, 82, 85 } },
        { "827, 828 and 1656 (hash 1023) share bucket 511, the last",
          { 827, 828, 1656, 0 }, { 511, 0, 2, 0 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        hm_ref *hm = hm_create(512);
        ASSERT_NE(nullptr, hm);
        int values[4];
        for (int k = 0; k < 4 && c.codes[k] != 0; k++) {
            hm_entry e = { c.codes[k], &values[k] };
            hm_entry *b = hm_insert(hm, &e);
            ASSERT_NE(nullptr, b) << "code " << c.codes[k];
            EXPECT_EQ(c.buckets[k], bucket_of(hm, b)) << "code " << c.codes[k];
        }
        for (int k = 0; k < 4 && c.codes[k] != 0; k++) {
            hm_entry *b = hm_search(hm, c.codes[k]);
            ASSERT_NE(nullptr, b) << "code " << c.codes[k];
            EXPECT_EQ(c.codes[k], b->code);
            EXPECT_EQ(&values[k], b->data) << "code " << c.codes[k];
        }
        hm_destroy(hm);
    }
}

TEST(CodePointMap, SameKeyTwiceKeepsOneBucket)
{
    hm_ref *hm = hm_create(512);
    int first, second;
    hm_entry a = { 128, &first };
    hm_entry b = { 128, &second };
    hm_entry *at = hm_insert(hm, &a);
    EXPECT_EQ(at, hm_insert(hm, &b));
    EXPECT_EQ(&second, hm_search(hm, 128)->data);
    int holding = 0;
    for (uint32_t i = 0; i < hm->size; i++)
        holding += hm->bucket[i].code == 128;
    EXPECT_EQ(1, holding);
    hm_destroy(hm);
}

TEST(CodePointMap, FullMapRefusesNewKeysOnly)
{
    hm_ref *hm = hm_create(512);
    static int values[513];
    // 512 keys with many collisions among them fill every bucket.
    for (uint32_t k = 1; k <= 512; k++) {
        hm_entry e = { 1000 + k, &values[k] };
        ASSERT_NE(nullptr, hm_insert(hm, &e)) << "key " << 1000 + k;
    }
    for (uint32_t i = 0; i < hm->size; i++)
        ASSERT_NE(0u, hm->bucket[i].code) << "bucket " << i << " left empty";

    hm_entry extra = { 5000, &values[0] };
    EXPECT_EQ(nullptr, hm_insert(hm, &extra));
    EXPECT_EQ(nullptr, hm_search(hm, 5000));
    EXPECT_EQ(nullptr, hm_search(hm, 99));

    for (uint32_t k = 1; k <= 512; k++) {
        hm_entry *b = hm_search(hm, 1000 + k);
        ASSERT_NE(nullptr, b) << "key " << 1000 + k;
        EXPECT_EQ(&values[k], b->data) << "key " << 1000 + k;
    }
    // Present keys are still updated in place.
    hm_entry *b = hm_search(hm, 1512);
    hm_entry update = { 1512, &values[0] };
    EXPECT_EQ(b, hm_insert(hm, &update));
    EXPECT_EQ(&values[0], hm_search(hm, 1512)->data);
    hm_destroy(hm);
}

TEST(CodePointMap, SizeOfCreatedMap)
{
    // Requests between powers of two round up; the cap is itself one.
    static const struct {
        const char *description;
        uint32_t request;
        uint32_t size;  // 0: refused
    } cases[] = {
        { "nothing",                  0,          0 },
        { "one bucket",               1,          1 },
        { "three round up to four",   3,          4 },
        { "the cache's request",      512,        512 },
        { "one past 512",             513,        1024 },
        { "just below the cap",       4095,       4096 },
        { "the cap",                  4096,       4096 },
        { "one past the cap",         4097,       0 },
        { "largest request",          UINT32_MAX, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        hm_ref *hm = hm_create(c.request);
        if (c.size == 0) {
            EXPECT_EQ(nullptr, hm);
            continue;
        }
        ASSERT_NE(nullptr, hm);
        EXPECT_EQ(c.size, hm->size);
        EXPECT_EQ(0u, hm->items);
        // Every bucket exists and starts empty; the sanitizer build catches
        // a block too small for them.
        for (uint32_t i = 0; i < hm->size; i++) {
            ASSERT_EQ(0u, hm->bucket[i].code) << "bucket " << i;
            ASSERT_EQ(nullptr, hm->bucket[i].data) << "bucket " << i;
        }
        // And all of them take keys: the map holds as many keys as buckets.
        for (uint32_t k = 1; k <= hm->size; k++) {
            hm_entry e = { 200 + k, nullptr };
            ASSERT_NE(nullptr, hm_insert(hm, &e)) << "key " << 200 + k;
        }
        hm_destroy(hm);
    }
    hm_destroy(nullptr);
}

TEST(CodePointMap, KeyZeroIsNeverStored)
{
    // 0 marks an empty bucket, so it is neither found nor stored.
    hm_ref *hm = hm_create(512);
    int v;
    hm_entry zero = { 0, &v };
    EXPECT_EQ(nullptr, hm_search(hm, 0));
    EXPECT_EQ(nullptr, hm_insert(hm, &zero));
    for (uint32_t i = 0; i < hm->size; i++)
        ASSERT_EQ(nullptr, hm->bucket[i].data) << "bucket " << i;
    hm_destroy(hm);
}

}  // namespace
