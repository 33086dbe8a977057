// sfnt.h - bounded reads of an sfnt font file's image: big-endian fields,
// the table directory and its tables, and the walk over GPOS that
// stb_truetype's kerning query makes. The loader (font_file), the font check
// (font_check) and the atlas tool read font bytes only through here.
//
// Offsets are 64-bit: no sum of two 32-bit fields can wrap.
#pragma once

#include <cassert>
#include <cstdint>
#include <functional>

// The last code point of Unicode, the largest a character map can name.
constexpr uint32_t sfnt_last_code_point = 0x10FFFF;

// Sizes of the sfnt header (the least a font file can be) and of one table
// record, in bytes.
constexpr uint64_t sfnt_header_size = 12;
constexpr uint64_t sfnt_record_size = 16;

// Big-endian fields at p, which the caller has checked lie in the image.
inline uint32_t sfnt_u16(const unsigned char *p)
{
    return (uint32_t)p[0] << 8 | (uint32_t)p[1];
}

inline int16_t sfnt_s16(const unsigned char *p)
{
    return (int16_t)(uint16_t)sfnt_u16(p);
}

inline uint32_t sfnt_u32(const unsigned char *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

// A font file's image, size bytes long. Each read asserts that it lies
// inside: the caller checks with has() where the bytes decide what to do.
struct sfnt_view {
    const unsigned char *data;
    uint64_t size;

    // The bytes [off, off + len) lie inside the image.
    bool has(uint64_t off, uint64_t len) const { return off <= size && len <= size - off; }
    uint32_t u16(uint64_t off) const
    {
        assert(has(off, 2));
        return sfnt_u16(data + off);
    }
    int16_t s16(uint64_t off) const
    {
        assert(has(off, 2));
        return sfnt_s16(data + off);
    }
    uint32_t u32(uint64_t off) const
    {
        assert(has(off, 4));
        return sfnt_u32(data + off);
    }
};

// One table of a font: where its record says it starts, and its length.
struct sfnt_table {
    uint64_t off;
    uint64_t len;
};

// The bytes [pos, pos + n) lie inside the table.
inline bool sfnt_inside(const sfnt_table &t, uint64_t pos, uint64_t n)
{
    return pos >= t.off && pos <= t.off + t.len && n <= t.off + t.len - pos;
}

bool sfnt_directory_fits(const sfnt_view &file, uint64_t start);
// The table directory of the font at offset start, and every table it names,
// lie inside the image. stb_truetype walks the directory and reads tables
// without a length: this is the check that lets it.

bool sfnt_find_table(const sfnt_view &file, uint64_t start, const char *tag, sfnt_table *table);
// The first record with tag (four characters) in the directory of the font at
// start, as stb_truetype's lookup finds it: true with where its table lies
// when the record and the table lie inside the image, else false.

sfnt_view sfnt_checked_view(const unsigned char *file, uint64_t start);
// For a font whose directory at start sfnt_directory_fits accepted, where the
// image's length is no longer at hand (stb_truetype's record keeps none): the
// image up to the end of the directory or of its farthest table, which that
// check showed to be there.

bool sfnt_gpos_pair_subtables(const unsigned char *file, const sfnt_table &gpos, uint64_t max_steps,
                              uint64_t *steps, const std::function<bool(uint64_t subtable)> &visit);
// Calls visit with the offset in the image of each pair-adjustment subtable
// of the GPOS table, in the order stb_truetype's kerning query visits them
// for any pair, each once: a lookup or subtable that the lists name again
// cannot change an answer the first one left open. *steps is what one query
// walks, every lookup of the list and every subtable of each pair-adjustment
// lookup, repeats counted, as far as the walk got. False when a read of the
// walk leaves the table, when *steps would pass max_steps, or when visit
// returns false; true otherwise, with nothing visited for a version of the
// table that stb_truetype does not read.
