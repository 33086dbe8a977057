// cache.h - the glyph slot cache: 512 records, one per atlas cell, found by
// code point. Every 256th mark clears all marks, so slots left unused since
// then are handed out again. The state is process-wide.
#pragma once

#include <cstdint>

struct font_glyph {
    uint32_t codepoint;
    uint32_t u, v;  // atlas column and row of the top-left texel
    uint32_t w, h;  // size of the glyph's field in texels
};
static_assert(sizeof(font_glyph) == 20, "font_glyph is five packed uint32_t");

void cache_init(void);
// Creates the code point map. Marks, records and the mark count persist.

void cache_destroy(void);
// Releases the map; cache_init must run again before further use.

const font_glyph *cache_search(uint32_t code);
// The cached record of code, or nullptr. A hit marks its slot as recently used.

uint32_t cache_get(void);
// The lowest unmarked slot, or 512 when every slot is marked.

const font_glyph *cache_insert(const font_glyph *g, uint32_t x);
// Marks slot x (below 512) and stores a copy of g there. nullptr when the slot
// is already marked (nothing changes) or the map is full (slot stays marked).
