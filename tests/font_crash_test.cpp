// font_crash_test.cpp - the malformed fonts of tests/data/bad-fonts/ through
// the atlas's real load and glyph path. Each of them crashed, aborted or hung
// the program before the font check (tests/data/make_bad_fonts.py says how
// each is broken); now each is refused cleanly, at load or glyph by glyph.
//
// stb_truetype is expanded here from Debian's header, asserts live, so that
// in the sanitized build its reads are instrumented too: the atlas links it
// from here instead of from libstb.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
#undef STB_TRUETYPE_IMPLEMENTATION  // the body has no guard of its own

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "font.h"
#include "font_check.h"
#include "test_support.h"

namespace {

std::string bad_font(const char *name)
{
    return std::string(BAD_FONTS_DIR) + "/" + name;
}

}  // namespace

TEST(CrashInputs, FontsRefusedAtLoad)
{
    static const struct {
        const char *file;
        const char *what;  // what it did before the check
    } cases[] = {
        { "cmap-records-past-table.ttf", "encoding records read past the file" },
        { "cmap-subtable-past-file.ttf", "subtable read 1 GB past the file" },
        { "cmap-format4-arrays-past-subtable.ttf", "segment arrays read past the file" },
        { "cmap-format4-glyph-array-past-subtable.ttf", "glyphIdArray read past the file" },
        { "cmap-format-unsupported.ttf", "format 2: assert on the first lookup" },
        { "loca-past-table.ttf", "loca read past the file for a glyph maxp allows" },
        { "cff-index-past-table.otf", "name INDEX read past the file" },
        { "cff-charstring-offsets-past-table.otf", "charstrings read past the file" },
        { "cff-offsize-bad.otf", "offSize 0: assert" },
        { "cff-dict-operand-bad.otf", "top DICT byte 255: assert" },
        { "cff-seek-past-end.otf", "CharStrings at 2^31 - 1: assert" },
        { "geometry-negative-scale.ttf", "ascent 0, descent 3: a field of gigabytes" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.what);
        // In a child: a failed load leaves its atlas to the process's end.
        expect_in_child([&c] {
            font_atlas *at = font_init();
            EXPECT_EQ(-1, font_load(at, bad_font(c.file).c_str()));
        });
    }
}

TEST(CrashInputs, GlyphsRefusedAloneTheRestDrawn)
{
    static const struct {
        const char *file;
        const char *what;  // what it did before the check
        uint32_t refused;  // a code point whose glyph is refused
        uint32_t drawn;    // one that still draws
    } cases[] = {
        { "glyf-offset-past-table.ttf", "glyph header read past the file", 'a', 'c' },
        { "glyph-instructions-past-glyph.ttf", "65535 instruction bytes: points read past the file",
          'a', 'c' },
        { "glyph-points-past-glyph.ttf", "65535 points: flags read past the file", 'a', 'c' },
        { "glyph-end-points-decrease.ttf", "end points 'n, 0': a read past stb's vertex array", 'o',
          'c' },
        { "composite-self-reference.ttf", "a component of itself: stack overflow", 0xE9, 'c' },
        { "composite-offset-out-of-range.ttf", "scale 2 and offset 32767: float to short overflow",
          0xE9, 'c' },
        { "composite-point-matched.ttf", "point-matched component: assert", 0xE9, 'c' },
        { "cff-glyph-past-charstrings.otf", "glyph past the CharStrings INDEX: assert", ' ', 'c' },
        { "cff-hintmask-past-end.otf", "hint mask past the charstring: assert", 'a', 'c' },
        { "outline-too-many-edges.ttf", "32000 edges: minutes in the field loop", 'a', 'c' },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.what);
        // In a child: the glyph cache is one per process.
        expect_in_child([&c] {
            font_atlas *at = font_init();
            ASSERT_EQ(0, font_load(at, bad_font(c.file).c_str()));
            const int glyph = stbtt_FindGlyphIndex(&at->priv.stb, (int)c.refused);
            EXPECT_NE(0, glyph);
            EXPECT_EQ(-1, font_check_glyph(&at->priv.stb, glyph));
            EXPECT_EQ(nullptr, font_get_glyph_texture(at, c.refused));
            const font_glyph *g = font_get_glyph_texture(at, c.drawn);
            ASSERT_NE(nullptr, g);
            EXPECT_EQ(c.drawn, g->codepoint);
            EXPECT_GT(g->w, 0u);
            font_free(at);
        });
    }
}

// Glyphs that stb_truetype reads safely, but whose boxes are thousands of
// times the font's pixel height: the font check refuses them, and so would
// the generator on its own (more than msdf_maxFieldTexels texels).
TEST(CrashInputs, FieldsRefusedByTheGenerator)
{
    expect_in_child([] {
        font_atlas *at = font_init();
        // 32 px over an ascent of 6 units: 'c' is about 5000 x 6000 texels.
        ASSERT_EQ(0, font_load(at, bad_font("geometry-huge-field.ttf").c_str()));
        for (uint32_t code : { 'c', 'a', 'o', 'm' }) {  // the narrow 'i' stays below the limit
            SCOPED_TRACE(code);
            const int glyph = stbtt_FindGlyphIndex(&at->priv.stb, (int)code);
            EXPECT_EQ(-1, font_check_glyph(&at->priv.stb, glyph));
            EXPECT_EQ(nullptr, font_get_glyph_texture(at, code));
            msdf_Result r;
            EXPECT_EQ(0, msdf_genGlyph(&r, &at->priv.stb, glyph, 4, at->priv.scale, 2.0f / 32.0f,
                                       &at->priv.ctx));
        }
        font_free(at);
    });
}

// Fonts that stb_truetype reads safely but that cost far more than their
// size: each took the demo or glyph_atlas seconds to hours. Each is refused
// now, at load or glyph by glyph, before the work is done.
TEST(CrashInputs, WorkBoundedByTheInput)
{
    static const struct {
        const char *file;
        const char *what;  // what it did before
        uint32_t refused;  // a code point whose glyph is refused, or 0: the font is
        uint32_t drawn;    // one that still draws, or 0
    } cases[] = {
        { "slow-wide-box.ttf", "'a' 42 x 49 pixel heights: 1 s for the demo", 'a', 'c' },
        { "slow-far-points.otf", "'a' 20 pixel heights square: 0.65 s for the demo", 'a', 'c' },
        { "outline-quadratic-loops.ttf", "2,048 one-edge loops: 0.2 s a glyph at 32 px", 'a', 'c' },
        { "cff-empty-contours.otf", "514,000 empty contours: 15 s at 32 px", 'a', 'c' },
        { "composite-loops.ttf", "65,534 composites of the loops: hours for --chars all", 0x20000,
          0 },
        { "gpos-shared-lookups.ttf", "one lookup named 32,745 times: seconds to load", 0, 0 },
        { "gpos-shared-coverage-ranges.ttf", "and a 2,000-range coverage: hours to load", 0, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.what);
        expect_in_child([&c] {
            font_atlas *at = font_init();
            if (c.refused == 0) {
                EXPECT_EQ(-1, font_load(at, bad_font(c.file).c_str()));
                return;
            }
            ASSERT_EQ(0, font_load(at, bad_font(c.file).c_str()));
            const int glyph = stbtt_FindGlyphIndex(&at->priv.stb, (int)c.refused);
            EXPECT_NE(0, glyph);
            EXPECT_EQ(-1, font_check_glyph(&at->priv.stb, glyph));
            EXPECT_EQ(nullptr, font_get_glyph_texture(at, c.refused));
            if (c.drawn != 0) {
                EXPECT_NE(nullptr, font_get_glyph_texture(at, c.drawn));
            }
            font_free(at);
        });
    }
}

// glyph_atlas on every glyph of the composite font: each one is refused, in
// a fraction of a second in all, and keeps its advance.
TEST(CrashInputs, GlyphAtlasRefusesEveryCompositeOfTheLoops)
{
    temp_dir dir("font_crash_test");
    const run_result r = run(GLYPH_ATLAS_BIN,
                             { "build", bad_font("composite-loops.ttf"), "-o", "loops", "--chars",
                               "all", "--max-size", "16384", "-q" },
                             dir.path);
    ASSERT_EQ(0, r.status) << r.err;
    const nlohmann::json atlas = nlohmann::json::parse(read_file(dir.file("loops.json")));
    const auto &glyphs = atlas.at("glyphs");
    EXPECT_EQ(65534u, glyphs.size());
    size_t placed = 0, advancing = 0;
    for (const auto &g : glyphs) {
        placed += g.contains("atlas");
        advancing += g.at("advance").get<double>() > 0;
    }
    EXPECT_EQ(0u, placed);
    EXPECT_EQ(65534u, advancing);
}

// The demo program itself, on one font refused at load and one with a glyph
// refused: the same statuses and lines as for a file that is no font and for
// a glyph without outline.
TEST(CrashInputs, DemoRuns)
{
    static const struct {
        const char *file;
        int status;
        const char *out;
    } cases[] = {
        { "cmap-format-unsupported.ttf", 255, "failed to load font\n" },
        { "glyph-points-past-glyph.ttf", 0,
          "c (1) -> 99\ni (1) -> 105\na (1) -> 97\ng is NULL\no (1) -> 111\n  (1) -> 32\ng is "
          "NULL\n"
          "m (1) -> 109\na (1) -> 97\ng is NULL\nm (1) -> 109\nm (1) -> 109\na (1) -> 97\ng is "
          "NULL\n" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        temp_dir dir("font_crash_test");
        dir.write("monospace.ttf", read_file(bad_font(c.file)));
        const run_result r = run(TEXT_RENDERING_BIN, {}, dir.path);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.out, r.out);
    }
}

// glyph_atlas on the same two kinds of font: one line and status 1 for a font
// refused at load; the rest of the font drawn when one glyph is refused.
TEST(CrashInputs, GlyphAtlasRuns)
{
    temp_dir dir("font_crash_test");
    const run_result refused =
        run(GLYPH_ATLAS_BIN, { "build", bad_font("cmap-format-unsupported.ttf"), "-o", "refused" },
            dir.path);
    EXPECT_EQ(1, refused.status);
    EXPECT_EQ("glyph_atlas: " + bad_font("cmap-format-unsupported.ttf") +
                  ": not a usable font file\n",
              refused.err);

    // The e-acute of this font is a component of itself.
    const run_result drawn = run(
        GLYPH_ATLAS_BIN,
        { "build", bad_font("composite-self-reference.ttf"), "-o", "drawn", "--chars", "99,233" },
        dir.path);
    ASSERT_EQ(0, drawn.status) << drawn.err;
    const nlohmann::json atlas = nlohmann::json::parse(read_file(dir.file("drawn.json")));
    std::string placed;
    for (const auto &c : atlas.at("codepoints"))
        for (const auto &g : atlas.at("glyphs"))
            if (g.at("index") == c.at("index"))
                placed += std::to_string(c.at("codepoint").get<int>()) +
                          (g.contains("atlas") ? " placed\n" : " empty\n");
    EXPECT_EQ("99 placed\n233 empty\n", placed);
}
