// sfnt_test.cpp - the bounded sfnt reader: the directory check and the table
// lookup at the image's end, and the walk over GPOS's pair adjustments.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "sfnt.h"
#include "test_support.h"

namespace {

// A font of two tables, 'aaaa' of 8 bytes then 'bbbb' of 5: the directory
// is 12 + 2 * 16 = 44 bytes, 'aaaa' lies at 44..52 and 'bbbb' at 52..57,
// padded to 60.
std::vector<uint8_t> two_tables()
{
    Bytes a, b;
    a.u32(1).u32(2);
    b.u32(3).u8(4);
    return sfnt(0x00010000, { { "aaaa", a }, { "bbbb", b } });
}

// The length field of record k of a font at offset 0.
constexpr size_t record_length(size_t k)
{
    return 12 + 16 * k + 12;
}

}  // namespace

TEST(SfntReader, DirectoryFitsUpToTheImagesLastByte)
{
    const std::vector<uint8_t> font = two_tables();
    ASSERT_EQ(60u, font.size());
    // The same font at offset 7, as in a collection. Made by copying into a
    // sized vector: GCC 12 at -O3 warns, wrongly, of a write past the end
    // when a vector of 7 bytes is extended by insert.
    std::vector<uint8_t> shifted(7 + font.size(), 0);
    std::copy(font.begin(), font.end(), shifted.begin() + 7);
    // Both tables made the directory's own 44 bytes, so that only the
    // directory's length decides.
    std::vector<uint8_t> in_directory = font;
    for (size_t k = 0; k < 2; k++) {
        set_u32(in_directory, record_length(k) - 4, 0);
        set_u32(in_directory, record_length(k), 44);
    }
    const struct {
        const char *description;
        const std::vector<uint8_t> *file;
        uint64_t size, start;
        bool fits;
    } cases[] = {
        { "the whole file", &font, 60, 0, true },
        { "ending with the last table", &font, 57, 0, true },
        { "the last table one byte past the image", &font, 56, 0, false },
        { "ending with the directory, the tables outside", &font, 44, 0, false },
        { "tables in the directory, ending with it", &in_directory, 44, 0, true },
        { "tables in the directory, one byte short of it", &in_directory, 43, 0, false },
        { "a header and no records", &font, 12, 0, false },
        { "one byte short of a header", &font, 11, 0, false },
        // Offsets in the records count from the file's start, not the font's.
        { "a font at 7, its tables where its records say", &shifted, 67, 7, true },
        { "a font past the image", &shifted, 67, 60, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.fits, sfnt_directory_fits({ c.file->data(), c.size }, c.start));
    }
}

TEST(SfntReader, FindTableGivesTheFirstRecordThatLiesInside)
{
    std::vector<uint8_t> font = two_tables();
    std::vector<uint8_t> same_tag = font;
    for (int i = 0; i < 4; i++)
        same_tag[12 + 16 + i] = 'a';  // record 1 named 'aaaa' too
    const struct {
        const char *description;
        const std::vector<uint8_t> *file;
        uint64_t size;
        const char *tag;
        bool found;
        uint64_t off, len;
    } cases[] = {
        { "the first table", &font, 60, "aaaa", true, 44, 8 },
        { "the second table", &font, 60, "bbbb", true, 52, 5 },
        { "the second table ending with the image", &font, 57, "bbbb", true, 52, 5 },
        { "the second table one byte past the image", &font, 56, "bbbb", false, 0, 0 },
        { "a tag no record has", &font, 60, "cccc", false, 0, 0 },
        { "a record past the image", &font, 43, "bbbb", false, 0, 0 },
        { "two records of one tag: the first", &same_tag, 60, "aaaa", true, 44, 8 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        sfnt_table t = { 0, 0 };
        ASSERT_EQ(c.found, sfnt_find_table({ c.file->data(), c.size }, 0, c.tag, &t));
        if (c.found) {
            EXPECT_EQ(c.off, t.off);
            EXPECT_EQ(c.len, t.len);
        }
    }
}

TEST(SfntReader, CheckedViewEndsWithTheFarthestTable)
{
    std::vector<uint8_t> font = two_tables();
    EXPECT_EQ(57u, sfnt_checked_view(font.data(), 0).size);
    // 'aaaa' made to reach past 'bbbb': 44 + 20 = 64.
    set_u32(font, record_length(0), 20);
    font.resize(64);
    EXPECT_EQ(64u, sfnt_checked_view(font.data(), 0).size);
    EXPECT_TRUE(sfnt_directory_fits({ font.data(), 64 }, 0));
}

namespace {

// A GPOS table whose lookup list names lookups 0, 1 and 0 again. Lookup 0
// is a pair adjustment of subtables A, B and A again; lookup 1 is of type 1,
// whose subtables stb_truetype never reads. Offsets from the table's start:
// header 10, list at 10 (count and 3 offsets: 8 bytes), lookup 0 at 18
// (type, flag, count, 3 offsets: 12 bytes), lookup 1 at 30 (8 bytes), then
// A at 38 and B at 40, two bytes each (the walk does not read them).
Bytes walk_gpos(uint32_t version)
{
    Bytes gpos;
    gpos.u32(version).u16(0).u16(0).u16(10);
    // Lookups at 10 + 8 = 18 and 10 + 20 = 30; A at 18 + 20, B at 18 + 22.
    gpos.u16(3).u16(8).u16(20).u16(8);
    gpos.u16(2).u16(0).u16(3).u16(20).u16(22).u16(20);
    gpos.u16(1).u16(0).u16(1).u16(8);
    gpos.u16(0xAAAA).u16(0xBBBB);
    return gpos;
}

}  // namespace

TEST(SfntReader, GposWalkVisitsEachPairSubtableOnceInStbsOrder)
{
    constexpr uint64_t at = 100;  // where the table lies in the image
    // Steps: 3 lookups, and lookup 0's 3 subtables each time the list names it.
    constexpr uint64_t steps = 3 + 3 + 3;
    const struct {
        const char *description;
        uint32_t version;
        uint64_t cut;  // bytes taken off the table's length
        uint64_t max_steps;
        bool ok;
        std::vector<uint64_t> visited;  // offsets in the table
        uint64_t steps;
    } cases[] = {
        { "every step allowed", 0x00010000, 0, steps, true, { 38, 40 }, steps },
        { "one step fewer", 0x00010000, 0, steps - 1, false, { 38, 40 }, steps },
        { "version 1.1, which stb does not read", 0x00010001, 0, steps, true, {}, 0 },
        // Of a lookup the walk reads type, flags and count, 6 bytes, and
        // of a pair adjustment the subtables' offsets; the visitor reads
        // the subtables. Lookup 1's 6 bytes end at 36, 6 short of the end.
        { "ending with lookup 1's count", 0x00010000, 6, steps, true, { 38, 40 }, steps },
        { "lookup 1's count one byte past", 0x00010000, 7, steps, false, { 38, 40 }, 3 + 3 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        std::vector<uint8_t> file(at, 0);
        const Bytes gpos = walk_gpos(c.version);
        file.insert(file.end(), gpos.d.begin(), gpos.d.end());
        const sfnt_table table = { at, gpos.size() - c.cut };
        std::vector<uint64_t> visited;
        uint64_t walked = 0;
        const bool ok =
            sfnt_gpos_pair_subtables(file.data(), table, c.max_steps, &walked, [&](uint64_t sub) {
                visited.push_back(sub - at);
                return true;
            });
        EXPECT_EQ(c.ok, ok);
        EXPECT_EQ(c.visited, visited);
        EXPECT_EQ(c.steps, walked);
    }
}

TEST(SfntReader, GposWalkStopsWhereTheVisitorRefuses)
{
    const Bytes gpos = walk_gpos(0x00010000);
    uint64_t walked = 0;
    int visits = 0;
    EXPECT_FALSE(sfnt_gpos_pair_subtables(gpos.d.data(), { 0, gpos.size() }, UINT64_MAX, &walked,
                                          [&](uint64_t) { return ++visits < 1; }));
    EXPECT_EQ(1, visits);
}
