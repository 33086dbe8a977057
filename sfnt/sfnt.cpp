// sfnt.cpp - the table directory, table lookup and the GPOS walk.
#include "sfnt.h"

#include <cstring>
#include <vector>

namespace {

// The GPOS lookup type that stb_truetype reads: pair adjustment.
constexpr uint32_t pair_adjustment = 2;

}  // namespace

bool sfnt_directory_fits(const sfnt_view &file, uint64_t start)
{
    if (!file.has(start, sfnt_header_size))
        return false;
    const uint64_t num_tables = file.u16(start + 4);
    if (!file.has(start + sfnt_header_size, num_tables * sfnt_record_size))
        return false;
    for (uint64_t k = 0; k < num_tables; k++) {
        const uint64_t rec = start + sfnt_header_size + k * sfnt_record_size;
        if ((uint64_t)file.u32(rec + 8) + file.u32(rec + 12) > file.size)
            return false;
    }
    return true;
}

bool sfnt_find_table(const sfnt_view &file, uint64_t start, const char *tag, sfnt_table *table)
{
    if (!file.has(start, sfnt_header_size))
        return false;
    const uint64_t num_tables = file.u16(start + 4);
    for (uint64_t k = 0; k < num_tables; k++) {
        const uint64_t rec = start + sfnt_header_size + k * sfnt_record_size;
        if (!file.has(rec, sfnt_record_size))
            return false;
        if (std::memcmp(file.data + rec, tag, 4) != 0)
            continue;
        table->off = file.u32(rec + 8);
        table->len = file.u32(rec + 12);
        return table->off + table->len <= file.size;
    }
    return false;
}

sfnt_view sfnt_checked_view(const unsigned char *file, uint64_t start)
{
    const uint64_t num_tables = sfnt_u16(file + start + 4);
    uint64_t end = start + sfnt_header_size + num_tables * sfnt_record_size;
    for (uint64_t k = 0; k < num_tables; k++) {
        const unsigned char *rec = file + start + sfnt_header_size + k * sfnt_record_size;
        const uint64_t table_end = (uint64_t)sfnt_u32(rec + 8) + sfnt_u32(rec + 12);
        if (table_end > end)
            end = table_end;
    }
    return { file, end };
}

// Lookups lie within 16 bits of the lookup list and subtables within 16 bits
// of their lookup, so two bitmaps over those offsets remember what was
// visited: a list that names one lookup, or a lookup that names one
// subtable, thousands of times costs no more than naming it once.
bool sfnt_gpos_pair_subtables(const unsigned char *file, const sfnt_table &gpos, uint64_t max_steps,
                              uint64_t *steps, const std::function<bool(uint64_t subtable)> &visit)
{
    *steps = 0;
    if (!sfnt_inside(gpos, gpos.off, 4))
        return false;
    if (sfnt_u16(file + gpos.off) != 1 || sfnt_u16(file + gpos.off + 2) != 0)
        return true;  // stb reads no further
    if (!sfnt_inside(gpos, gpos.off, 10))
        return false;
    const uint64_t list = gpos.off + sfnt_u16(file + gpos.off + 8);
    if (!sfnt_inside(gpos, list, 2))
        return false;
    const uint64_t lookups = sfnt_u16(file + list);
    if (!sfnt_inside(gpos, list + 2, 2 * lookups))
        return false;
    std::vector<bool> lookup_seen(1u << 16), subtable_seen(1u << 17);
    *steps = lookups;
    for (uint64_t i = 0; i < lookups; i++) {
        const uint32_t lookup_rel = sfnt_u16(file + list + 2 + 2 * i);
        const uint64_t lookup = list + lookup_rel;
        if (!sfnt_inside(gpos, lookup, 6))
            return false;
        if (sfnt_u16(file + lookup) != pair_adjustment)
            continue;
        const uint64_t subtables = sfnt_u16(file + lookup + 4);
        *steps += subtables;
        if (*steps > max_steps)
            return false;
        if (lookup_seen[lookup_rel])
            continue;
        lookup_seen[lookup_rel] = true;
        if (!sfnt_inside(gpos, lookup + 6, 2 * subtables))
            return false;
        for (uint64_t s = 0; s < subtables; s++) {
            const uint32_t sub_rel = lookup_rel + sfnt_u16(file + lookup + 6 + 2 * s);
            if (subtable_seen[sub_rel])
                continue;
            subtable_seen[sub_rel] = true;
            if (!visit(list + sub_rel))
                return false;
        }
    }
    return true;
}
