// The shaping module: what it hands on for a line, checked against HarfBuzz
// called directly on the whole line, against the visual order that Unicode's
// bidirectional algorithm gives by hand, and against the fonts' own maps.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hb.h>

#include "shape.h"
#include "test_support.h"

namespace {

std::vector<unsigned char> read_font(const char *path)
{
    std::vector<unsigned char> d = read_bytes(path);
    EXPECT_FALSE(d.empty()) << path;
    return d;
}

// Fonts in fallback order, kept alive beside the shaper that reads them.
struct font_list {
    std::vector<std::vector<unsigned char>> bytes;
    shape_fonts fonts;
    explicit font_list(const std::vector<const char *> &paths)
    {
        for (const char *p : paths)
            bytes.push_back(read_font(p));
        for (const auto &b : bytes) {
            std::string error;
            EXPECT_TRUE(fonts.add(b.data(), b.size(), 0, &error)) << error;
        }
    }
};

shape_line shaped(const font_list &f, const char *utf8)
{
    shape_line l;
    EXPECT_TRUE(shape_text_line(f.fonts, shape_decode(utf8), &l));
    return l;
}

std::string clusters(const shape_line &l)
{
    std::string s;
    for (const shape_glyph &g : l.glyphs)
        s += (s.empty() ? "" : " ") + std::to_string(g.cluster);
    return s;
}

std::string font_of_glyphs(const shape_line &l)
{
    std::string s;
    for (const shape_glyph &g : l.glyphs)
        s += (char)('0' + g.font);
    return s;
}

}  // namespace

// A line of one script and one direction is one HarfBuzz run: the module must
// give exactly what hb_shape gives for the whole line with the properties
// HarfBuzz guesses for it.
TEST(Shape, OneScriptLineIsHarfBuzzOnTheWholeLine)
{
    const struct {
        const char *font, *text;
    } cases[] = {
        { NOTO_SANS_ARABIC, "مرحبا بالعالم" },
        { NOTO_SANS_HEBREW, "שָׁלוֹם עוֹלָם" },
        { NOTO_SANS_DEVANAGARI, "क्षत्रिय संस्कृत विद्या" },
        { NOTO_SANS_THAI, "น้ำปั้นที่นี่" },
        { NOTO_SANS, "office affluent A\xcc\x8a q\xcc\x83 AVAT" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        font_list f({ c.font });
        const shape_line l = shaped(f, c.text);

        hb_blob_t *blob = hb_blob_create_from_file(c.font);
        hb_face_t *face = hb_face_create(blob, 0);
        hb_font_t *font = hb_font_create(face);
        hb_buffer_t *buf = hb_buffer_create();
        hb_buffer_add_utf8(buf, c.text, -1, 0, -1);
        hb_buffer_guess_segment_properties(buf);
        hb_shape(font, buf, nullptr, 0);
        unsigned n = 0;
        const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &n);
        const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, nullptr);
        // HarfBuzz's clusters here are byte offsets; the module's are code
        // point indices, so only their order is compared.
        ASSERT_EQ(n, l.glyphs.size());
        for (unsigned i = 0; i < n; i++) {
            EXPECT_EQ(info[i].codepoint, l.glyphs[i].index) << i;
            EXPECT_EQ(pos[i].x_advance, l.glyphs[i].x_advance) << i;
            EXPECT_EQ(pos[i].x_offset, l.glyphs[i].x_offset) << i;
            EXPECT_EQ(pos[i].y_offset, l.glyphs[i].y_offset) << i;
            if (i > 0) {
                EXPECT_EQ(info[i].cluster < info[i - 1].cluster,
                          l.glyphs[i].cluster < l.glyphs[i - 1].cluster)
                    << i;
            }
        }
        ASSERT_EQ(1u, l.runs.size());
        EXPECT_EQ(hb_buffer_get_direction(buf) == HB_DIRECTION_RTL, l.runs[0].rtl);
        hb_buffer_destroy(buf);
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
}

// Visual order, worked out by hand from Unicode's algorithm: the clusters
// (code point indices) of the glyphs from left to right.
TEST(Shape, RightToLeftRunsInVisualOrder)
{
    font_list f({ NOTO_SANS, NOTO_SANS_HEBREW });
    const struct {
        const char *text, *clusters, *fonts;
    } cases[] = {
        // Left-to-right paragraph: the Hebrew word reversed in place (the space
        // after it stays with the Hebrew font, which maps it).
        { "abc \xd7\x90\xd7\x91\xd7\x92 def", "0 1 2 3 6 5 4 7 8 9 10", "00001111000" },
        // Right-to-left paragraph (first strong character Hebrew): the Latin
        // word keeps its order, the final "!" goes to the far left.
        { "\xd7\x90\xd7\x91 abc!", "6 3 4 5 2 1 0", "0000111" },
        // Digits in a right-to-left line read left to right.
        { "\xd7\x90 12", "2 3 1 0", "0011" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const shape_line l = shaped(f, c.text);
        EXPECT_EQ(c.clusters, clusters(l));
        EXPECT_EQ(c.fonts, font_of_glyphs(l));
    }
}

// Each cluster goes to the first font that maps it; a mark stays with its
// base; a space between two fonts stays with the run before it; a character
// no font maps is glyph 0.
TEST(Shape, FallbackByCoverage)
{
    font_list f({ NOTO_SANS, IPA_GOTHIC, FONT_AWESOME });
    // "Hi", space, hiragana A, the Font Awesome heart (U+F004), then A with a
    // combining ring (which IPA Gothic lacks), then U+10FFFD, in no font.
    const shape_line l = shaped(f, "Hi \xe3\x81\x82\xef\x80\x84" "A\xcc\x8a\xf4\x8f\xbf\xbd");
    EXPECT_EQ("0001200", font_of_glyphs(l).substr(0, 7));
    for (const shape_glyph &g : l.glyphs) {
        if (g.cluster == 7)
            EXPECT_EQ(0u, g.index);
        else
            EXPECT_NE(0u, g.index) << g.cluster;
    }
    // Noto Sans composes A + ring into its one glyph of U+00C5.
    int clusters_at_5 = 0;
    for (const shape_glyph &g : l.glyphs)
        clusters_at_5 += g.cluster == 5;
    EXPECT_EQ(1, clusters_at_5);
    // Runs: Latin (Noto), Japanese (IPA), the icon (Font Awesome), Latin again.
    ASSERT_GE(l.runs.size(), 4u);
    EXPECT_EQ(0, l.runs[0].font);
    EXPECT_EQ(1, l.runs[1].font);
    EXPECT_EQ(2, l.runs[2].font);
    EXPECT_EQ(0, l.runs[3].font);
}

TEST(Shape, RefusesWhatIsNoFont)
{
    shape_fonts fonts;
    std::string error;
    const std::vector<unsigned char> junk(100, 7);
    EXPECT_FALSE(fonts.add(junk.data(), junk.size(), 0, &error));
    EXPECT_FALSE(error.empty());
    const std::vector<unsigned char> noto = read_font(NOTO_SANS);
    EXPECT_FALSE(fonts.add(noto.data(), noto.size(), 1, &error));
    EXPECT_TRUE(fonts.add(noto.data(), noto.size(), 0, &error));
    EXPECT_EQ(1u, fonts.size());
}
