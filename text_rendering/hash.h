// hash.h - open-addressing map from code point to pointer: one allocation,
// triangular probing, no growth, no removal. Key 0 marks an empty bucket.
#pragma once

#include <cstdint>

struct hm_entry {
    uint64_t code;  // 0: empty
    void *data;
};

struct hm_ref {
    uint32_t items;    // zero at creation, otherwise unused
    uint32_t size;     // bucket count, a power of two
    hm_entry *bucket;  // size buckets, in the same block right behind this record
};

hm_ref *hm_create(uint32_t size);
// A new empty map, or nullptr when size is 0 or above 4096.

void hm_destroy(hm_ref *hm);
// Releases the map's block; nullptr is ignored. Values are not owned.

hm_entry *hm_search(hm_ref *hm, uint32_t code);
// The bucket holding code, or nullptr.

hm_entry *hm_insert(hm_ref *hm, const hm_entry *entry);
// Copies entry into the bucket of its key (replacing the data of a present
// key) and returns that bucket; nullptr when the map is full.
