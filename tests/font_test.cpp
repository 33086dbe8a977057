// The atlas: loading and refusing font files, quantisation of field values,
// placement of generated glyphs in their cells, cache hits, clipping at the
// buffer's end, and the PNG dump.
//
// The glyph cache is process-wide, so every test that requests glyphs runs in
// a child process of its own (expect_in_child), whose cache starts empty and
// whose atlas is abandoned with the process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <stb_image.h>

#include "cache.h"
#include "font.h"
#include "test_support.h"
#include "util.h"

namespace {

namespace fs = std::filesystem;

// Bytes in the texel buffer: 512 cells of 32 x 32 RGB texels.
constexpr size_t atlas_bytes = 512 * 32 * 32 * 3;

font_atlas *load_dejavu()
{
    font_atlas *at = font_init();
    if (font_load(at, DEJAVU_MONO) != 0) {
        fprintf(stderr, "cannot load %s\n", DEJAVU_MONO);
        std::abort();
    }
    return at;
}

// The atlas offers no function for its font record, its scale or its
// callbacks: the demo's interface is fixed and needs none. The tests reach
// into priv in two places only: these two helpers, which name the glyph a
// code point draws and make the field the atlas should have copied into a
// cell from the same record and scale, and FontLoad.FreshAtlas, which checks
// the scale and callbacks as loading sets them.
int glyph_index(const font_atlas *at, uint32_t code)
{
    return stbtt_FindGlyphIndex(&at->priv.stb, (int)code);
}

// Checks that the texels of g's field hold the quantised field that the
// generator makes for glyph idx with the atlas's parameters, clipped to the
// buffer, and that the rest of g's cell stays as it was (zero) when the field
// is smaller than the cell.
void expect_field_in_cell(const font_atlas *at, const font_glyph *g, int idx)
{
    msdf_Result r;
    stbtt_fontinfo stb = at->priv.stb;
    ASSERT_EQ(1, msdf_genGlyph(&r, &stb, idx, 4, at->priv.scale, 2.0f / 32.0f, nullptr));
    ASSERT_EQ((uint32_t)r.width, g->w);
    ASSERT_EQ((uint32_t)r.height, g->h);
    const size_t texels = (size_t)at->width * at->height;
    int mismatches = 0;
    for (int y = 0; y < r.height; y++) {
        for (int x = 0; x < r.width; x++) {
            const size_t t = (size_t)(g->v + y) * at->width + g->u + x;
            if (t >= texels)
                continue;
            for (int c = 0; c < 3; c++) {
                const uint8_t want = font_quantise(r.rgb[(y * r.width + x) * 3 + c]);
                if (at->atlas[3 * t + c] != want && mismatches++ < 5)
                    ADD_FAILURE() << "texel (" << x << ", " << y << ") channel " << c << ": "
                                  << (int)at->atlas[3 * t + c] << ", want " << (int)want;
            }
        }
    }
    EXPECT_EQ(0, mismatches);
    free(r.rgb);
    // Texels of the cell outside the field.
    for (uint32_t y = 0; y < glyph_h; y++)
        for (uint32_t x = 0; x < glyph_w; x++)
            if (x >= g->w || y >= g->h) {
                const size_t t = (size_t)(g->v + y) * at->width + g->u + x;
                for (int c = 0; c < 3; c++)
                    if (at->atlas[3 * t + c] != 0 && mismatches++ < 5)
                        ADD_FAILURE() << "texel (" << x << ", " << y << ") outside the field is set";
            }
    EXPECT_EQ(0, mismatches);
}

}  // namespace

TEST(FontLoad, FreshAtlas)
{
    font_atlas *at = load_dejavu();
    EXPECT_EQ(8192u, at->width);
    EXPECT_EQ(64u, at->height);
    EXPECT_EQ((int)fs::file_size(DEJAVU_MONO), at->file_size);
    EXPECT_EQ(stbtt_ScaleForPixelHeight(&at->priv.stb, 32.0f), at->priv.scale);
    size_t nonzero = 0;
    for (size_t i = 0; i < atlas_bytes; i++)
        nonzero += at->atlas[i] != 0;
    EXPECT_EQ(0u, nonzero);

    // The generator's callbacks are the atlas's private wiring, and what is
    // checked is that wiring itself: the free callback must take blocks of
    // the C heap, since the generator hands it the outline that stb_truetype
    // allocated with malloc.
    ASSERT_NE(nullptr, at->priv.ctx.alloc);
    ASSERT_NE(nullptr, at->priv.ctx.free);
    EXPECT_EQ(nullptr, at->priv.ctx.ctx);
    void *block = at->priv.ctx.alloc(64, nullptr);
    EXPECT_NE(nullptr, block);
    at->priv.ctx.free(block, nullptr);
    at->priv.ctx.free(malloc(16), nullptr);
    at->priv.ctx.free(nullptr, nullptr);

    EXPECT_EQ(0, font_free(at));
}

TEST(FontLoad, NoAtlasOrNoPath)
{
    EXPECT_EQ(-1, font_load(nullptr, DEJAVU_MONO));
    font_atlas *at = font_init();
    EXPECT_EQ(-1, font_load(at, nullptr));
    font_free(at);
}

// A record whose load failed is freed like any other, and that leaves the
// glyph cache of a loaded atlas working.
TEST(FontFree, FailedLoadIsFreedAndSparesTheLoadedCache)
{
    font_atlas *loaded = load_dejavu();
    temp_dir dir("font_free");
    const std::string not_a_font = dir.write("font", std::string("not a font at all"));
    font_atlas *at = font_init();
    EXPECT_EQ(nullptr, at->atlas);
    EXPECT_EQ(nullptr, at->file);
    EXPECT_EQ(0, at->file_size);
    ASSERT_EQ(-1, font_load(at, not_a_font.c_str()));
    EXPECT_EQ(0, font_free(at));
    EXPECT_EQ(0, font_free(nullptr));

    const font_glyph *g = font_get_glyph_texture(loaded, 'c');
    ASSERT_NE(nullptr, g);
    EXPECT_EQ((uint32_t)'c', g->codepoint);
    EXPECT_EQ(g, cache_search('c')) << "the cache lost what it was given";
    font_free(loaded);
}

namespace {

// DejaVu with the table record of tag pointing at offset and length.
// Loading reads neither 'post' nor 'prep', so only the directory check can
// refuse such a copy.
std::vector<unsigned char> with_record(std::vector<unsigned char> font, const char *tag,
                                       uint32_t offset, uint32_t length)
{
    const size_t rec = sfnt_record(font, tag);
    EXPECT_NE(0u, rec) << "no table " << tag;
    set_u32(font, rec + 8, offset);
    set_u32(font, rec + 12, length);
    return font;
}

}  // namespace

// Files are either fonts that load or "not a usable font": never a read
// outside the file image (the sanitizer build checks that).
TEST(FontLoad, OnlyUsableFontsLoad)
{
    const std::vector<unsigned char> dejavu = read_bytes(DEJAVU_MONO);
    ASSERT_GT(dejavu.size(), 100u);
    // 'prep' is the last table in the file, ending one byte short of it.
    const uint32_t size = (uint32_t)dejavu.size();
    const uint32_t prep = get_u32(dejavu, sfnt_record(dejavu, "prep") + 8);
    for (size_t rec = 12; rec < 12 + 16 * (size_t)(dejavu[4] << 8 | dejavu[5]); rec += 16)
        ASSERT_LE(get_u32(dejavu, rec + 8), prep);
    std::vector<unsigned char> short_directory =
        sfnt(0x00010000, { { "aaaa", {} }, { "bbbb", {} } });
    short_directory.resize(12 + 16 + 15);
    std::vector<unsigned char> collection = { 't', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16 };
    collection.insert(collection.end(), dejavu.begin(), dejavu.end());
    const std::string text = "This is plain text and no font at all.\n";

    const struct {
        const char *description;
        std::vector<unsigned char> bytes;
        int result;
    } cases[] = {
        { "DejaVu Sans Mono", dejavu, 0 },
        { "CFF outlines", read_bytes(TEXGYRE_CURSOR), 0 },
        { "empty file", {}, -1 },
        { "text file", std::vector<unsigned char>(text.begin(), text.end()), -1 },
        { "DejaVu cut to 100 bytes, short of its 18 table records",
          std::vector<unsigned char>(dejavu.begin(), dejavu.begin() + 100), -1 },
        { "11 bytes, short of the header",
          std::vector<unsigned char>(dejavu.begin(), dejavu.begin() + 11), -1 },
        { "second table record one byte short", short_directory, -1 },
        { "DejaVu with its last table ending at the file's end",
          with_record(dejavu, "prep", prep, size - prep), 0 },
        { "DejaVu with its last table one byte past the end",
          with_record(dejavu, "prep", prep, size - prep + 1), -1 },
        { "DejaVu with a table whose end overflows 32 bits",
          with_record(dejavu, "post", 0xFFFFFFFF, 2), -1 },
        { "font collection", collection, -1 },
    };
    temp_dir dir("font_test");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        const std::string path = dir.write("font", c.bytes);
        font_atlas *at = font_init();
        ASSERT_EQ(c.result, font_load(at, path.c_str()));
        if (c.result == 0) {
            font_free(at);
            continue;
        }
        // A refused file stays read into the atlas.
        ASSERT_EQ((int)c.bytes.size(), at->file_size);
        EXPECT_TRUE(c.bytes.empty() || std::memcmp(c.bytes.data(), at->file, c.bytes.size()) == 0);
        font_free(at);
    }
}

TEST(FontQuantise, ChannelValueToByte)
{
    static const struct {
        const char *description;
        float v;
        uint8_t byte;
    } cases[] = {
        { "far outside", -1000.0f, 0 },
        { "bottom of the normalised range", -32.0f, 0 },
        { "start of the ramp", -11.2f, 0 },
        { "middle of the ramp: 127.5 truncated", 0.0f, 127 },
        { "on the outline", 0.5f, 133 },
        { "one range inside", 1.0f, 138 },
        { "end of the ramp: exactly 1", 11.2f, 255 },
        { "top of the normalised range", 32.0f, 255 },
        { "far inside", 1000.0f, 255 },
        { "minus infinity", -INFINITY, 0 },
        { "infinity", INFINITY, 255 },
        { "not a number", NAN, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.byte, font_quantise(c.v));
    }
}

// "ciao mamma" as the driver walks it: distinct glyphs take cells 0-4 of the
// upper band, repeats are answered by the cache, the space takes no cell.
TEST(GlyphRequest, DriverStringFillsCellsInOrder)
{
    expect_in_child([] {
        font_atlas *at = load_dejavu();
        static const struct {
            uint32_t code;
            uint32_t u;   // column of the cell; unused for the space
            int repeat;   // index of the earlier request that must be returned, or -1
        } steps[] = {
            { 'c', 0, -1 },  { 'i', 32, -1 }, { 'a', 64, -1 }, { 'o', 96, -1 }, { ' ', 0, -1 },
            { 'm', 128, -1 }, { 'a', 64, 2 }, { 'm', 128, 5 }, { 'm', 128, 5 }, { 'a', 64, 2 },
        };
        const font_glyph *got[10];
        for (int k = 0; k < 10; k++) {
            const auto &s = steps[k];
            SCOPED_TRACE(testing::Message() << "request " << k << ", code point " << s.code);
            got[k] = font_get_glyph_texture(at, s.code);
            if (s.code == ' ') {
                EXPECT_EQ(nullptr, got[k]);
                EXPECT_EQ(nullptr, cache_search(' '));
                EXPECT_EQ(4u, cache_get()) << "the space took a cell";
                continue;
            }
            ASSERT_NE(nullptr, got[k]);
            EXPECT_EQ(s.code, got[k]->codepoint);
            EXPECT_EQ(s.u, got[k]->u);
            EXPECT_EQ(0u, got[k]->v);
            if (s.repeat >= 0) {
                EXPECT_EQ(got[s.repeat], got[k]);
            } else {
                expect_field_in_cell(at, got[k], glyph_index(at, s.code));
            }
        }
        EXPECT_EQ(5u, cache_get());
        // A space asked for again is tried again and still takes nothing.
        EXPECT_EQ(nullptr, font_get_glyph_texture(at, ' '));
        EXPECT_EQ(5u, cache_get());
    });
}

TEST(GlyphRequest, HitLeavesTexelsAlone)
{
    expect_in_child([] {
        font_atlas *at = load_dejavu();
        const font_glyph *first = font_get_glyph_texture(at, 'c');
        ASSERT_NE(nullptr, first);
        const font_glyph copy = *first;
        // A hit that wrote the cell again would overwrite this.
        std::memset(at->atlas, 0x5A, atlas_bytes);
        EXPECT_EQ(first, font_get_glyph_texture(at, 'c'));
        size_t changed = 0;
        for (size_t i = 0; i < atlas_bytes; i++)
            changed += at->atlas[i] != 0x5A;
        EXPECT_EQ(0u, changed);
        EXPECT_EQ(0, std::memcmp(&copy, first, sizeof copy));
        EXPECT_EQ(1u, cache_get());
    });
}

TEST(GlyphRequest, MissingCodePointDrawsGlyphZeroUnderItsOwnCode)
{
    expect_in_child([] {
        font_atlas *at = load_dejavu();
        const uint32_t codes[] = { 0x10FFFD, 0x10FFFC };  // private use, not in the font
        const font_glyph *got[2];
        for (int k = 0; k < 2; k++) {
            SCOPED_TRACE(testing::Message() << "code point " << codes[k]);
            ASSERT_EQ(0, glyph_index(at, codes[k]));
            got[k] = font_get_glyph_texture(at, codes[k]);
            ASSERT_NE(nullptr, got[k]);
            EXPECT_EQ(codes[k], got[k]->codepoint);
            EXPECT_EQ(32u * k, got[k]->u);
            EXPECT_EQ(0u, got[k]->v);
            expect_field_in_cell(at, got[k], 0);
        }
        EXPECT_EQ(got[0], cache_search(codes[0]));
        EXPECT_EQ(got[1], font_get_glyph_texture(at, codes[1]));
    });
}

// Slot 256 is handed out only when slots 0-255 are all marked: 255 marks,
// the 256th clearing all but its own (slot 255), then 255 more for 0-254.
// The glyph '|' is taller than a cell, so in the lower band its last rows
// would fall past the end of the buffer: they are dropped, the rest is written.
TEST(GlyphRequest, LowerBandClipsAtTheBuffersEnd)
{
    expect_in_child([] {
        font_atlas *at = load_dejavu();
        const uint32_t dummy = 0x20000;  // not requested below
        for (uint32_t x = 0; x < 256; x++) {
            font_glyph g = { dummy + x, 0, 0, 0, 0 };
            ASSERT_NE(nullptr, cache_insert(&g, x));
        }
        ASSERT_EQ(0u, cache_get());
        for (uint32_t x = 0; x < 255; x++) {
            font_glyph g = { dummy + x, 0, 0, 0, 0 };
            ASSERT_NE(nullptr, cache_insert(&g, x));
        }
        ASSERT_EQ(256u, cache_get());

        const font_glyph *bar = font_get_glyph_texture(at, '|');
        ASSERT_NE(nullptr, bar);
        EXPECT_EQ((uint32_t)'|', bar->codepoint);
        EXPECT_EQ(0u, bar->u);
        EXPECT_EQ(32u, bar->v);
        ASSERT_GT(bar->h, 32u) << "the field fits its cell, nothing to clip";
        expect_field_in_cell(at, bar, glyph_index(at, '|'));
        // The upper band is untouched.
        size_t nonzero = 0;
        for (size_t i = 0; i < atlas_bytes / 2; i++)
            nonzero += at->atlas[i] != 0;
        EXPECT_EQ(0u, nonzero);
    });
}

// An asymmetric pattern with r != g != b and columns past the window that
// differ from those inside catches a wrong stride, flipped rows and swapped
// channels.
TEST(FontDump, WritesTheTopLeftWindowOverBlackRows)
{
    font_atlas *at = load_dejavu();
    auto pattern = [](size_t row, size_t col, size_t ch) {
        return (unsigned char)(1 + row * 7 + col * 3 + ch * 85 + (col >= 128 ? 100 : 0));
    };
    for (size_t row = 0; row < at->height; row++)
        for (size_t col = 0; col < at->width; col++)
            for (size_t ch = 0; ch < 3; ch++)
                at->atlas[(row * at->width + col) * 3 + ch] = pattern(row, col, ch);
    temp_dir dir("font_test");
    const std::string png = dir.file("atlas.png");
    font_dump(at, png.c_str());
    font_free(at);

    int w = 0, h = 0, n = 0;
    unsigned char *img = stbi_load(png.c_str(), &w, &h, &n, 0);
    ASSERT_NE(nullptr, img);
    EXPECT_EQ(128, w);
    EXPECT_EQ(128, h);
    EXPECT_EQ(3, n);
    if (w == 128 && h == 128 && n == 3) {
        int mismatches = 0;
        for (size_t row = 0; row < 128; row++)
            for (size_t col = 0; col < 128; col++)
                for (size_t ch = 0; ch < 3; ch++) {
                    const unsigned char want = row < 64 ? pattern(row, col, ch) : 0;
                    if (img[(row * 128 + col) * 3 + ch] != want && mismatches++ < 5)
                        ADD_FAILURE() << "texel (" << col << ", " << row << ") channel " << ch;
                }
        EXPECT_EQ(0, mismatches);
    }
    stbi_image_free(img);
}
