// Shaped scripts drawn from an atlas against HarfBuzz + FreeType drawing the
// same line: HarfBuzz shapes it here, on its own, and FreeType rasterises the
// unhinted outlines of the glyphs it chose at the positions it gave, at the
// scale and placement of README's rule.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>

#include "atlas_file.h"
#include "layout.h"
#include "render.h"
#include "shape.h"
#include "text_support.h"

namespace {

constexpr int atlas_px = 32;
constexpr int draw_px = 64;
constexpr double min_iou = 0.93;

// One stretch of the line in one font, as the reference shapes it.
struct segment {
    int font;
    const char *text;
};

struct shaped_case {
    const char *name;
    std::vector<const char *> fonts;  // fallback order
    std::vector<segment> segments;    // the line, left to right in logical order
    std::string text() const
    {
        std::string t;
        for (const segment &s : segments)
            t += s.text;
        return t;
    }
};

const shaped_case cases[] = {
    { "Arabic", { NOTO_SANS_ARABIC }, { { 0, "مرحبا بالعالم" } } },
    { "Hebrew", { NOTO_SANS_HEBREW }, { { 0, "שָׁלוֹם עוֹלָם" } } },
    { "Devanagari", { NOTO_SANS_DEVANAGARI }, { { 0, "क्षत्रिय संस्कृत विद्या" } } },
    { "Thai", { NOTO_SANS_THAI }, { { 0, "น้ำปั้นที่นี่ กี่ฟ้ำ" } } },
    // Ligatures (ffi, ff, fl) and combining marks over capitals, where
    // unplaced they would sit at lowercase height: A + ring, E + acute, O +
    // diaeresis, U + circumflex, N + tilde, and two stacked over I.
    { "Latin", { NOTO_SANS },
      { { 0, "A\xcc\x8a\x45\xcc\x81O\xcc\x88U\xcc\x82N\xcc\x83I\xcc\x88\xcc\x81 office" } } },
};

struct ft_font {
    std::vector<unsigned char> bytes;
    FT_Face face = nullptr;
    double scale = 0.0;  // output pixels per font unit at draw_px
};

// Spans come bottom row first (y up); overlapping glyphs keep the larger
// coverage, as the renderer's quads do.
void max_spans(int y, int count, const FT_Span *spans, void *user)
{
    grey_image *img = static_cast<grey_image *>(user);
    const int row = img->height - 1 - y;
    for (int s = 0; s < count; s++)
        for (int x = spans[s].x; x < spans[s].x + (int)spans[s].len; x++) {
            unsigned char &p = img->px[(size_t)row * (size_t)img->width + (size_t)x];
            p = std::max(p, spans[s].coverage);
        }
}

// The reference: each segment shaped by HarfBuzz with the properties it
// guesses, glyphs left to right, pen in font units times each font's scale
// (stbtt_ScaleForPixelHeight's: pixel height over hhea ascent minus descent);
// margin M = ceil(px / 4), baseline at M + the first font's ascender, image
// ceil(advance) + 2M by ceil(line height) + 2M. Glyph 0 (no glyph) is left
// out, as the tool leaves out what it lacks.
grey_image reference_line(const shaped_case &c, int px)
{
    FT_Library lib = nullptr;
    EXPECT_EQ(0, FT_Init_FreeType(&lib));
    std::vector<ft_font> fonts(c.fonts.size());
    for (size_t i = 0; i < fonts.size(); i++) {
        fonts[i].bytes = read_bytes(c.fonts[i]);
        EXPECT_EQ(0, FT_New_Memory_Face(lib, fonts[i].bytes.data(), (FT_Long)fonts[i].bytes.size(),
                                        0, &fonts[i].face));
        const TT_HoriHeader *hhea =
            (const TT_HoriHeader *)FT_Get_Sfnt_Table(fonts[i].face, FT_SFNT_HHEA);
        const float s = (float)atlas_px / (float)(hhea->Ascender - hhea->Descender);
        fonts[i].scale = (double)s * px / atlas_px;
    }
    const TT_HoriHeader *hhea =
        (const TT_HoriHeader *)FT_Get_Sfnt_Table(fonts[0].face, FT_SFNT_HHEA);
    const double margin = std::ceil(px / 4.0);
    const double ascender = hhea->Ascender * fonts[0].scale;
    const double line_height = (hhea->Ascender - hhea->Descender + hhea->Line_Gap) * fonts[0].scale;

    struct placed {
        int font;
        unsigned index;
        double x, y;  // pixels, y up from the baseline
    };
    std::vector<placed> glyphs;
    double pen = margin;
    for (const segment &s : c.segments) {
        hb_blob_t *blob = hb_blob_create((const char *)fonts[(size_t)s.font].bytes.data(),
                                         (unsigned)fonts[(size_t)s.font].bytes.size(),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        hb_face_t *face = hb_face_create(blob, 0);
        hb_font_t *font = hb_font_create(face);
        hb_buffer_t *buf = hb_buffer_create();
        hb_buffer_add_utf8(buf, s.text, -1, 0, -1);
        hb_buffer_guess_segment_properties(buf);
        hb_shape(font, buf, nullptr, 0);
        unsigned n = 0;
        const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &n);
        const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, nullptr);
        const double k = fonts[(size_t)s.font].scale;
        for (unsigned i = 0; i < n; i++) {
            if (info[i].codepoint == 0)
                continue;
            glyphs.push_back({ s.font, info[i].codepoint, pen + pos[i].x_offset * k,
                               pos[i].y_offset * k });
            pen += pos[i].x_advance * k;
        }
        hb_buffer_destroy(buf);
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }

    grey_image img;
    img.width = (int)(std::ceil(pen - margin) + 2.0 * margin);
    img.height = (int)(std::ceil(line_height) + 2.0 * margin);
    img.px.assign((size_t)img.width * (size_t)img.height, 0);
    const double baseline_up = (double)img.height - (margin + ascender);
    for (const placed &g : glyphs) {
        const ft_font &f = fonts[(size_t)g.font];
        EXPECT_EQ(0, FT_Load_Glyph(f.face, g.index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING));
        FT_Outline *o = &f.face->glyph->outline;
        if (o->n_points == 0)
            continue;
        for (int i = 0; i < o->n_points; i++) {
            o->points[i].x = (FT_Pos)std::lround(((double)o->points[i].x * f.scale + g.x) * 64.0);
            o->points[i].y =
                (FT_Pos)std::lround(((double)o->points[i].y * f.scale + baseline_up + g.y) * 64.0);
        }
        FT_Raster_Params params = {};
        params.source = o;
        params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
        params.gray_spans = max_spans;
        params.user = &img;
        params.clip_box = { 0, 0, img.width, img.height };
        EXPECT_EQ(0, FT_Outline_Render(lib, o, &params));
    }
    for (ft_font &f : fonts)
        FT_Done_Face(f.face);
    FT_Done_FreeType(lib);
    return img;
}

std::string code_point_list(const std::string &utf8)
{
    std::string list;
    for (uint32_t cp : shape_decode(utf8))
        list += (list.empty() ? "" : ",") + std::to_string(cp);
    return list;
}

// An atlas of the line's code points, as a user would build one without
// shaping: each character's own glyph.
std::string build_by_code_point(const temp_dir &dir, const shaped_case &c)
{
    std::vector<std::string> args = { "build" };
    for (const char *f : c.fonts)
        args.push_back(f);
    for (const char *a : { "--px", "32", "--quiet", "--chars" })
        args.push_back(a);
    args.push_back(code_point_list(c.text()));
    args.push_back("-o");
    args.push_back(dir.file((std::string(c.name) + "-cp").c_str()));
    const run_result r = run(GLYPH_ATLAS_BIN, args, dir.path);
    EXPECT_EQ(0, r.status) << r.err;
    return dir.file((std::string(c.name) + "-cp.json").c_str());
}

grey_image draw(const std::string &json, const std::string &text, int px)
{
    atlas_file atlas;
    std::string error;
    layout_text l;
    grey_image img;
    if (atlas_file_load(json, &atlas, &error) != 0 || layout_run(atlas, text, px, &l, &error) != 0) {
        ADD_FAILURE() << error;
        return img;
    }
    img.width = l.width;
    img.height = l.height;
    img.px = render_grey(atlas, l, px);
    return img;
}

double iou_against_reference(const shaped_case &c, const grey_image &img, const char *what)
{
    const grey_image ref = reference_line(c, draw_px);
    image_agreement m = compare_images(img, ref);
    // A line placed wrongly scores nothing, whatever the common rectangle holds.
    if (std::abs(ref.width - img.width) > 1 || std::abs(ref.height - img.height) > 1)
        m.iou = 0.0;
    std::printf("%-11s %-14s %4d x %-4d (reference %4d x %-4d) IoU %.4f  edge MAD %5.2f\n", c.name,
                what, img.width, img.height, ref.width, ref.height, m.iou, m.edge_mad);
    return m.iou;
}

}  // namespace

// Drawn character by character (isolated letters, left to right, marks
// unplaced, no conjuncts or ligatures), every line scores below 0.9, most far
// below (measured: Arabic and Devanagari come out 61 and 86 pixels too wide,
// Hebrew 0.31, Thai 0.82, Latin 0.85): the reference tells a shaped line from
// an unshaped one.
TEST(ShapedText, UnshapedDrawingScoresFarBelow)
{
    temp_dir dir("text_shaped");
    for (const shaped_case &c : cases) {
        SCOPED_TRACE(c.name);
        const grey_image img = draw(build_by_code_point(dir, c), c.text(), draw_px);
        EXPECT_LT(iou_against_reference(c, img, "by code point"), 0.9);
    }
}
