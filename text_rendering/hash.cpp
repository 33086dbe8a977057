// hash.cpp - the code point map: header and buckets in one block, probed
// with triangular steps.
#include "hash.h"

#include <cstring>

#include "util.h"

// The buckets start right after the record, which must leave them aligned.
static_assert(sizeof(hm_ref) % alignof(hm_entry) == 0, "buckets behind hm_ref are misaligned");

// The most buckets a map may have; requests above it are refused.
static constexpr uint32_t max_buckets = 4096;

// Fibonacci hashing: the upper half of code * 2^32 / phi. Below 128 the code
// is its own hash, so ASCII letters never collide with one another.
static uint32_t hash(uint32_t code)
{
    if (code < 128)
        return code;
    return (uint32_t)(((uint64_t)code * 0x9E3779B1u) >> 32);
}

// The bucket holding code, else the first empty bucket on its probe path,
// else nullptr. Steps of 1, 2, 3, ... visit every bucket once in the first
// size probes because size is a power of two.
static hm_entry *lookup(hm_ref *hm, uint32_t code)
{
    const uint32_t mask = hm->size - 1;
    uint32_t i = hash(code);
    uint32_t step = 1;
    for (uint32_t probe = 0; probe < hm->size; probe++) {
        hm_entry *b = &hm->bucket[i & mask];
        if (b->code == 0 || b->code == (uint64_t)code)
            return b;
        i += step;
        step++;
    }
    return nullptr;
}

hm_ref *hm_create(uint32_t size)
{
    if (size == 0 || size > max_buckets)
        return nullptr;

    // Round up to a power of two; max_buckets being one, this cannot pass it.
    uint32_t n = 1;
    while (n < size)
        n <<= 1;

    hm_ref *hm = (hm_ref *)emalloc(sizeof(hm_ref) + (unsigned long)n * sizeof(hm_entry));
    hm->items = 0;
    hm->size = n;
    // A trailing array member is not C++; the buckets follow the record in
    // its own block instead, aligned since the record ends on a pointer.
    hm->bucket = reinterpret_cast<hm_entry *>(hm + 1);
    memset(hm->bucket, 0, (size_t)n * sizeof(hm_entry));
    return hm;
}

void hm_destroy(hm_ref *hm)
{
    efree(hm);
}

hm_entry *hm_search(hm_ref *hm, uint32_t code)
{
    // 0 marks empty buckets: it would "find" the first empty one.
    if (code == 0)
        return nullptr;
    hm_entry *b = lookup(hm, code);
    if (b == nullptr || b->code != (uint64_t)code)
        return nullptr;
    return b;
}

hm_entry *hm_insert(hm_ref *hm, const hm_entry *entry)
{
    const uint32_t code = (uint32_t)entry->code;
    // Stored, key 0 would read as an empty bucket and be lost.
    if (code == 0)
        return nullptr;
    hm_entry *b = lookup(hm, code);
    if (b == nullptr)
        return nullptr;
    *b = *entry;
    return b;
}
