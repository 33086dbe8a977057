// cache.cpp - the glyph slot cache: a fixed table of records with one mark
// per slot, reached by code point through the map.
#include "cache.h"

#include <cassert>
#include <cstring>

#include "hash.h"

// One slot per atlas cell.
static constexpr uint32_t slots = 512;
// Every epoch_marks-th mark clears all marks and starts a new epoch.
static constexpr int epoch_marks = 256;

static hm_ref *hash_table;
static font_glyph cache_array[slots];
// Slot n's mark is bit n % 64 of word n / 64; only the first slots / 64
// words carry marks, but the whole table is cleared at each epoch.
static uint64_t bitmap[slots];
// Marks made so far, modulo epoch_marks.
static int cycles;

static bool marked(uint32_t x)
{
    return (bitmap[x / 64] >> (x % 64)) & 1;
}

static void set_bit(uint32_t x)
{
    cycles = (cycles + 1) % epoch_marks;
    if (cycles == 0)
        memset(bitmap, 0, sizeof bitmap);
    bitmap[x / 64] |= (uint64_t)1 << (x % 64);
}

void cache_init(void)
{
    hash_table = hm_create(slots);
}

void cache_destroy(void)
{
    hm_destroy(hash_table);
    // The marks, records and count live on for the next cache_init; the map
    // does not, so nothing may reach it through a dangling pointer.
    hash_table = nullptr;
}

const font_glyph *cache_search(uint32_t code)
{
    hm_entry *e = hm_search(hash_table, code);
    if (e == nullptr)
        return nullptr;

    const font_glyph *g = (const font_glyph *)e->data;
    // The map has no removal: once a slot is handed to another glyph, the
    // old code point's entry still leads to it. The record knows whose it
    // is; a stale entry is a miss, and the caller makes the glyph again,
    // whose insert points the entry at its new slot.
    if (g->codepoint != code)
        return nullptr;

    set_bit((uint32_t)(g - cache_array));
    return g;
}

uint32_t cache_get(void)
{
    for (uint32_t x = 0; x < slots; x++)
        if (!marked(x))
            return x;
    return slots;
}

const font_glyph *cache_insert(const font_glyph *g, uint32_t x)
{
    assert(x < slots);
    if (marked(x))
        return nullptr;

    set_bit(x);
    cache_array[x] = *g;

    hm_entry e = { (uint64_t)g->codepoint, &cache_array[x] };
    if (hm_insert(hash_table, &e) == nullptr)
        return nullptr;  // the map is full: the slot stays marked, unreachable
    return &cache_array[x];
}
