// font.cpp - the glyph atlas: loading, glyph requests, quantisation, dump.
//
// This is the one translation unit that expands the generator.
#define MSDF_IMPLEMENTATION
#include "msdf_c/msdf.h"

#include "font.h"

#include <cstring>

#include <stb_image_write.h>

#include "cache.h"
#include "font_check.h"
#include "font_file.h"
#include "util.h"

namespace {

// Side of the square window that font_dump writes, in texels.
constexpr uint32_t dump_side = 128;

// Empty margin around every glyph field, in texels.
constexpr uint32_t field_border = 4;

}  // namespace

font_atlas *font_init(void)
{
    // All zero: font_free is then safe whether or not a load succeeds.
    return static_cast<font_atlas *>(ecalloc(1, sizeof(font_atlas)));
}

int font_load(font_atlas *atlas, const char *path)
{
    if (atlas == nullptr || path == nullptr)
        return -1;

    dump_file(path, &atlas->file, &atlas->file_size);
    // The image stays with the atlas on failure; font_free releases both.
    // A collection is refused: the fixed run loads a lone font.
    if (font_file_init(&atlas->priv.stb, atlas->file, atlas->file_size, 0, font_file_single) != 0)
        return -1;

    atlas->priv.scale = stbtt_ScaleForPixelHeight(&atlas->priv.stb, (float)glyph_h);
    atlas->atlas = static_cast<unsigned char *>(ecalloc(font_cells, glyph_w * glyph_h * 3));
    // 256 cells side by side, two bands of them.
    atlas->width = glyph_w * font_cells / 2;
    atlas->height = glyph_h * 2;
    atlas->priv.ctx = font_file_heap();
    cache_init();
    return 0;
}

int font_free(font_atlas *atlas)
{
    if (atlas == nullptr)
        return 0;
    // Only a successful load creates the glyph cache (and the texels): a
    // record whose load failed must not take down the cache of another.
    if (atlas->atlas != nullptr)
        cache_destroy();
    efree(atlas->atlas);
    efree(atlas->file);
    efree(atlas);
    return 0;
}

uint8_t font_quantise(float v)
{
    // The ramp covers the middle 0.35 of the normalised range [-s, s] -> [0, 1],
    // centred on the outline; every step is single precision.
    const float s = (float)glyph_w;
    const float tw = (s * 0.7f + s) / (s + s);  // 0.85000002
    const float ta = tw - 0.5f;                  // 0.35000002, the ramp's width
    const float ts = 0.5f - ta / 2.0f;           // 0.32499999, its start
    const float te = ts + ta;                    // 0.67500001, its end

    const float n = (v + s) / (s + s);
    float value;
    if (!(n > ts))  // also catches NaN
        value = 0.0f;
    else if (n > te)
        value = 1.0f;
    else
        value = (n - ts) / ta;
    // Truncated, so only 1.0 reaches 255.
    return static_cast<uint8_t>(255.0f * value);
}

const font_glyph *font_get_glyph_texture(font_atlas *atlas, uint32_t code)
{
    const font_glyph *r = cache_search(code);
    if (r != nullptr)
        return r;

    // Index 0, the missing-glyph glyph, is drawn like any other.
    const int idx = stbtt_FindGlyphIndex(&atlas->priv.stb, (int)code);
    // A glyph that stb_truetype cannot read safely is drawn as one without
    // outline; the rest of the font still works.
    if (font_check_glyph(&atlas->priv.stb, idx) != 0)
        return nullptr;
    const int err = msdf_genGlyph(&atlas->priv.msdf, &atlas->priv.stb, idx, field_border,
                                  atlas->priv.scale, 2.0f / (float)glyph_w, &atlas->priv.ctx);
    // No outline (a space): no slot taken, so a later request tries again.
    if (err == 0)
        return nullptr;

    const uint32_t spot = cache_get();
    const uint32_t oy = glyph_h * ((glyph_w * spot) / atlas->width);
    const uint32_t ox = (glyph_w * spot) % atlas->width;
    const uint32_t w = atlas->width;
    unsigned char *a = atlas->atlas;
    const msdf_Result *res = &atlas->priv.msdf;

    // The field is written from the cell's corner at its full size, so a
    // large one covers part of the neighbouring cells. Only what would fall
    // past the buffer's end (a tall field in the lower band, a wide one in
    // the last cell) is dropped.
    const uint32_t texels = atlas->width * atlas->height;
    for (int y = 0; y < res->height; y++) {
        const int yPos = res->width * y * 3;
        for (int x = 0; x < res->width; x++) {
            const int i = x * 3 + yPos;
            const uint32_t t = (oy + (uint32_t)y) * w + ox + (uint32_t)x;
            if (t >= texels)
                continue;
            unsigned char *texel = a + 3 * (size_t)t;
            texel[0] = font_quantise(res->rgb[i]);
            texel[1] = font_quantise(res->rgb[i + 1]);
            texel[2] = font_quantise(res->rgb[i + 2]);
        }
    }
    atlas->priv.ctx.free(atlas->priv.msdf.rgb, atlas->priv.ctx.ctx);

    font_glyph g;
    g.codepoint = code;
    g.u = ox;
    g.v = oy;
    g.w = (uint32_t)res->width;
    g.h = (uint32_t)res->height;
    return cache_insert(&g, spot);
}

void font_dump(const font_atlas *atlas, const char *path)
{
    // The window is taller than the atlas: the rows below it stay black, and
    // nothing past the texel buffer is read.
    unsigned char *img = static_cast<unsigned char *>(ecalloc(dump_side * dump_side, 3));
    const uint32_t rows = atlas->height < dump_side ? atlas->height : dump_side;
    const uint32_t cols = atlas->width < dump_side ? atlas->width : dump_side;
    for (uint32_t row = 0; row < rows; row++)
        std::memcpy(img + (size_t)row * dump_side * 3, atlas->atlas + (size_t)row * atlas->width * 3,
                    (size_t)cols * 3);
    stbi_write_png(path, (int)dump_side, (int)dump_side, 3, img, (int)(dump_side * 3));
    efree(img);
}
