// page.cpp - the page template filled with the atlas, the text and the shaders.
#include "page.h"

#include <nlohmann/json.hpp>

#include "escape.h"
#include "text_assets.h"

using json = nlohmann::json;

static std::string base64(const std::vector<unsigned char> &bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (unsigned)bytes[i] << 16 | (unsigned)bytes[i + 1] << 8 | bytes[i + 2];
        out += digits[v >> 18];
        out += digits[v >> 12 & 63];
        out += digits[v >> 6 & 63];
        out += digits[v & 63];
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const unsigned v = (unsigned)bytes[i] << 16 | (two ? (unsigned)bytes[i + 1] << 8 : 0u);
        out += digits[v >> 18];
        out += digits[v >> 12 & 63];
        out += two ? digits[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

static void replace(std::string *s, const std::string &token, const std::string &with)
{
    const size_t at = s->find(token);
    if (at != std::string::npos)
        s->replace(at, token.size(), with);
}

static json color(const render_color &c)
{
    return { c.r, c.g, c.b, c.a };
}

std::string page_html(const atlas_file &atlas, const std::string &utf8, int px,
                      const std::vector<layout_line> *shaped, const std::vector<uint32_t> &text_missing,
                      const page_shaper *shaper, const render_effects &fx)
{
    // Glyphs as rows [advance, x, y, w, h, left, top, right, bottom]; a glyph
    // without an outline stops after its advance. Code points map to rows.
    // Doubles print with 17 digits, so the script lays out with the very
    // numbers layout_run uses.
    json glyphs = json::array();
    for (const atlas_file_glyph &g : atlas.glyphs) {
        json row = { g.advance };
        if (g.has_box)
            for (const json &v : { json(g.x), json(g.y), json(g.w), json(g.h), json(g.left),
                                   json(g.top), json(g.right), json(g.bottom) })
                row.push_back(v);
        glyphs.push_back(row);
    }
    json codes = json::array();
    for (const auto &c : atlas.codes)
        codes.push_back({ c.first, c.second });
    // The shaped lines: [advance, glyph row, x, y, glyph row, x, y, ...].
    json lines = nullptr;
    if (shaped != nullptr) {
        lines = json::array();
        for (const layout_line &l : *shaped) {
            json row = { l.advance };
            for (const layout_glyph &g : l.glyphs)
                for (const json &v : { json(g.glyph), json(g.x), json(g.y) })
                    row.push_back(v);
            lines.push_back(row);
        }
    }
    // Each glyph row's font and index, and each font's scale, for shaping in
    // the page.
    json ids = json::array(), scales = json::array();
    for (const atlas_file_glyph &g : atlas.glyphs)
        ids.push_back({ g.font, g.index });
    for (const atlas_file_font &f : atlas.fonts)
        scales.push_back(f.scale);
    json hb = nullptr;
    if (shaper != nullptr) {
        json fonts = json::array();
        for (size_t i = 0; i < shaper->fonts.size(); i++)
            fonts.push_back({ { "data", base64(*shaper->fonts[i]) }, { "face", atlas.fonts[i].face } });
        hb = { { "wasm", base64(shaper->wasm) }, { "fonts", fonts } };
    }
    json kerning = json::array();
    for (const auto &pair : atlas.kerning)
        kerning.push_back({ pair.first.first, pair.first.second, pair.second });
    const json data = {
        { "ascender", atlas.ascender },
        { "line_height", atlas.line_height },
        { "px", atlas.px },
        { "distance_range", atlas.distance_range },
        { "width", atlas.width },
        { "height", atlas.height },
        { "max_px", layout_max_px },
        { "max_side", layout_max_side },
        { "glyphs", glyphs },
        { "codes", codes },
        { "glyph_ids", ids },
        { "font_scales", scales },
        { "harfbuzz", hb },
        { "shaped", lines },
        { "shaped_missing", text_missing },
        { "kerning", kerning },
        { "text", layout_decode(utf8) },
        { "size", px },
        { "vertex_shader", text_vert_glsl },
        { "fragment_shader", text_frag_glsl },
        { "compose_vertex_shader", compose_vert_glsl },
        { "compose_fragment_shader", compose_frag_glsl },
        { "true_distance", atlas.true_distance },
        { "effects",
          {
              { "text", color(fx.text) },
              { "background", color(fx.background) },
              { "outline", fx.outline },
              { "outline_color", color(fx.outline_color) },
              { "shadow", fx.shadow },
              { "shadow_offset", { fx.shadow_dx, fx.shadow_dy } },
              { "shadow_softness", fx.shadow_softness },
              { "shadow_color", color(fx.shadow_color) },
              { "glow", fx.glow },
              { "glow_color", color(fx.glow_color) },
          } },
    };
    // ASCII only, and "<" escaped, so that nothing in the data can end the
    // script element that holds it.
    const std::string escaped = escape_script(data.dump(-1, ' ', true));

    std::string page = page_html_template;
    replace(&page, "@ATLAS_PNG_BASE64@", base64(atlas.png));
    // The loader and wrapper go in as they are; the caller has checked that
    // neither can end its script element. Before the data, which holds the
    // user's text.
    replace(&page, "@HARFBUZZ_SCRIPTS@",
            shaper == nullptr ? std::string()
                              : "<script>\n" + shaper->loader + "\n</script>\n<script>\n" +
                                    shaper->wrapper + "\n</script>");
    replace(&page, "@DATA_JSON@", escaped);
    return page;
}
