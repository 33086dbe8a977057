// Outlines that are not drawn the usual way, each glyph drawn alone from a
// 32 px atlas at 64 px and compared with FreeType's rendering of the same
// outline: contours that run the other way round, mirrored components,
// overlapping contours, scaled and rotated composites; and the same faults
// one at a time in small fonts written here.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "atlas_build.h"
#include "font_file.h"
#include "outline_compare.h"
#include "test_support.h"

namespace {

// IoU of the inked pixels (128 or above) at 64 px from a 32 px atlas. Every
// row below scores 0.88 or more; before contours were oriented and
// composites built with their transform, every row but the ordinary glyphs
// scored 0.64 or less (an inside-out icon about 0.1, a composite drawn at a
// fraction of its size about 0.3).
constexpr double min_iou = 0.85;

struct loaded_font {
    std::vector<unsigned char> bytes;
    stbtt_fontinfo info;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    bool ok = false;

    loaded_font(std::vector<unsigned char> b, int index) : bytes(std::move(b))
    {
        ok = font_file_init(&info, bytes.data(), (int)bytes.size(), index, font_file_collections) ==
                 0 &&
             FT_Init_FreeType(&lib) == 0 &&
             FT_New_Memory_Face(lib, bytes.data(), (FT_Long)bytes.size(), index, &face) == 0;
    }
    ~loaded_font()
    {
        if (face)
            FT_Done_Face(face);
        if (lib)
            FT_Done_FreeType(lib);
    }
    loaded_font(const loaded_font &) = delete;
    loaded_font &operator=(const loaded_font &) = delete;
};

// The IoU of atlas glyph 0 drawn alone at twice the atlas's size against
// FreeType's rendering of glyph index; -1 when the atlas has no field.
double atlas_iou(const loaded_font &f, const atlas &a, const atlas_options &opt, int index)
{
    if (a.glyphs.size() != 1 || !a.glyphs[0].has_field)
        return -1.0;
    const int draw_px = 2 * opt.px;
    const atlas_file af = outline_atlas_file(a, opt);
    const outline_frame fr = outline_frame_of(af, af.glyphs[0], draw_px);
    const outline_picture img = outline_from_atlas(af, af.glyphs[0], draw_px, fr);
    outline_picture ref;
    const double scale = (double)a.scale * draw_px / opt.px;
    if (!outline_from_freetype(f.lib, f.face, (unsigned)index, scale, fr, &ref))
        return -1.0;
    return outline_iou(img, ref);
}

// Code point code of the font drawn from an atlas of it alone at atlas_px,
// built as the tool builds it.
double glyph_iou(const loaded_font &f, uint32_t code, int atlas_px)
{
    atlas_options opt;
    opt.px = atlas_px;
    opt.chars.codes = { code };
    atlas a;
    atlas_too_large too_large = {};
    if (atlas_build(&a, &f.info, f.bytes.size(), opt, &too_large) != 0)
        return -1.0;
    return atlas_iou(f, a, opt, a.glyphs.empty() ? 0 : a.glyphs[0].index);
}

// The same with the field straight from the generator, for an outline that
// the tool's font check turns away before the generator sees it.
double generator_iou(const loaded_font &f, uint32_t code, int atlas_px)
{
    atlas_options opt;
    opt.px = atlas_px;
    atlas a;
    a.scale = stbtt_ScaleForPixelHeight(&f.info, (float)atlas_px);
    stbtt_GetFontVMetrics(&f.info, &a.ascent, &a.descent, &a.line_gap);
    const int index = stbtt_FindGlyphIndex(&f.info, (int)code);
    msdf_AllocCtx heap = font_file_heap();
    msdf_Result r;
    if (!msdf_genGlyph(&r, const_cast<stbtt_fontinfo *>(&f.info), index, (uint32_t)opt.border,
                       a.scale, opt.range / (64.0f * a.scale), &heap))
        return -1.0;
    atlas_glyph g = {};
    g.codepoint = code;
    g.index = index;
    g.has_field = true;
    atlas_page page;
    g.w = page.width = r.width;
    g.h = page.height = r.height;
    msdf_FieldBox box;
    if (!msdf_fieldBox(&box, &f.info, index, (uint32_t)opt.border, a.scale))
        return -1.0;
    g.translate_x = box.translateX;
    g.translate_y = r.yOffset;
    for (int i = 0; i < r.width * r.height * 3; i++)
        page.rgb.push_back(atlas_encode(r.rgb[i]));
    heap.free(r.rgb, heap.ctx);
    a.pages.push_back(std::move(page));
    a.glyphs.push_back(g);
    return atlas_iou(f, a, opt, index);
}

struct font_row {
    const char *description;
    const char *path;
    int face;
    uint32_t code;
    int atlas_px;  // drawn at twice this
};

const font_row font_rows[] = {
    { "icon whose contours all run the other way (Material Design Icons)", MATERIAL_DESIGN_ICONS, 0,
      0xF002, 32 },
    { "icon with holes and islands drawn the other way", MATERIAL_DESIGN_ICONS, 0, 0xF1C0, 32 },
    { "CJK mark of one contour drawn backwards (Noto Sans CJK, CFF)", NOTO_CJK, 0, 0x02C7, 32 },
    { "CJK dotted circle", NOTO_CJK, 0, 0x25CC, 64 },
    { "mirrored component (Noto Sans Arabic)", NOTO_SANS_ARABIC, 0, 0x2E41, 64 },
    { "mirrored component", NOTO_SANS_ARABIC, 0, 0x204F, 32 },
    { "overlapping contours of both directions (Font Awesome underline)", FONT_AWESOME, 0, 0xF0CD,
      32 },
    { "overlapping contours (Font Awesome thumbs-down)", FONT_AWESOME, 0, 0xF165, 32 },
    { "overlapping contours (Font Awesome bed)", FONT_AWESOME, 0, 0xF236, 32 },
    { "components scaled to 0.34 (FreeSerif)", FREE_SERIF, 0, 0x2401, 96 },
    { "component scaled to 0.66", FREE_SERIF, 0, 0x036B, 64 },
    { "component scaled to 0.5", FREE_SERIF, 0, 0x0359, 128 },
    { "ordinary glyph (FreeSerif)", FREE_SERIF, 0, 'g', 32 },
    { "ordinary glyph (DejaVu Sans)", DEJAVU_SANS, 0, '&', 32 },
    { "ordinary CJK glyph (Noto Sans CJK)", NOTO_CJK, 0, 0x6C38, 32 },
};

}  // namespace

// Small fonts that show one fault each. Glyph 1 is a square with a square
// hole, drawn as TrueType draws it (outer contour clockwise, y up); glyph 2
// the same drawn the other way round; glyph 3 an L, which a mirror or a turn
// changes; glyph 4 a square. The rest are composites of them. Units: 1024 to
// the em, ascent 800 and descent -224, so a 32 px atlas is 1/32 pixel a unit.
const std::vector<std::vector<TtPoint>> square_with_hole = {
    { { 100, 0, true }, { 100, 800, true }, { 900, 800, true }, { 900, 0, true } },
    { { 300, 200, true }, { 700, 200, true }, { 700, 600, true }, { 300, 600, true } },
};

std::vector<std::vector<TtPoint>> reversed(std::vector<std::vector<TtPoint>> contours)
{
    for (auto &c : contours)
        std::reverse(c.begin(), c.end());
    return contours;
}

const std::vector<std::vector<TtPoint>> ell = {
    { { 100, 0, true },
      { 100, 800, true },
      { 300, 800, true },
      { 300, 200, true },
      { 700, 200, true },
      { 700, 0, true } },
};

const std::vector<std::vector<TtPoint>> square = {
    { { 0, 0, true }, { 0, 400, true }, { 400, 400, true }, { 400, 0, true } },
};

constexpr int half = tt_f2dot14_half, one = tt_f2dot14_one;

// The simple glyphs above and then the composites, mapped from 'A' on.
std::vector<unsigned char> test_font_of(const std::vector<Bytes> &composites)
{
    std::vector<Bytes> glyphs;
    glyphs.push_back(Bytes());  // .notdef, empty
    for (const auto &c : { square_with_hole, reversed(square_with_hole), ell, square })
        glyphs.push_back(encode_glyph(TtGlyph{ { 0, -200, 1200, 1000 }, c, false }));
    for (const Bytes &c : composites)
        glyphs.push_back(c);
    std::vector<unsigned> map;
    for (unsigned g = 1; g < glyphs.size(); g++)
        map.push_back(g);
    return sfnt(0x00010000, glyf_tables(glyphs, cmap_table('A', map)));
}

TEST(OutlineAgainstFreeType, OneFaultEach)
{
    const std::vector<Bytes> composites = {
        tt_composite({ { 1, tt_xy_values, 200, 100, { half } } }),                     // 'E'
        tt_composite({ { 3, tt_xy_values, 1000, 0, { -one, one } } }),                 // 'F'
        tt_composite({ { 3, tt_xy_values, 700, 100, { 0, half, -half, 0 } } }),        // 'G'
        tt_composite({ { 1, tt_xy_values | tt_scaled_offset, 400, 200, { half } } }),  // 'H'
        tt_composite({ { 4, tt_xy_values, 0, 0, {} }, { 4, 0, 2, 0, { half } } }),     // 'I'
        tt_composite({ { 5, tt_xy_values, 100, 100, { half } } }),                     // 'J'
    };
    const loaded_font f(test_font_of(composites), 0);
    ASSERT_TRUE(f.ok);
    const struct {
        const char *description;
        uint32_t code;
        bool past_the_check;  // drawn by the generator alone
    } rows[] = {
        { "square with a hole, drawn the usual way", 'A', false },
        { "the same, every contour drawn the other way", 'B', false },
        { "component at half size", 'E', false },
        { "mirrored component (x scale -1)", 'F', false },
        { "component turned by a quarter and halved (2 x 2 transform)", 'G', false },
        { "half-size component whose offset is scaled with it", 'H', false },
        { "second component placed by matching its point 0 to the first's point 2", 'I', true },
        { "a half-size composite of a half-size component", 'J', false },
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.description);
        const double iou =
            r.past_the_check ? generator_iou(f, r.code, 32) : glyph_iou(f, r.code, 32);
        std::printf("%c  IoU %.3f  %s\n", (char)r.code, iou, r.description);
        EXPECT_GE(iou, min_iou);
    }
}

TEST(OutlineAgainstFreeType, FontsOfEveryKind)
{
    for (const font_row &r : font_rows) {
        SCOPED_TRACE(r.description);
        const loaded_font f(read_bytes(r.path), r.face);
        ASSERT_TRUE(f.ok) << r.path;
        const double iou = glyph_iou(f, r.code, r.atlas_px);
        std::printf("U+%04X  %3d px  IoU %.3f  %s\n", r.code, r.atlas_px, iou, r.description);
        EXPECT_GE(iou, min_iou) << "U+" << std::hex << r.code;
    }
}
