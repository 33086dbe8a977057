// page.cpp - the page template filled with the atlas, the text and the shaders.
#include "page.h"

#include <set>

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

std::string page_html(const atlas_file &atlas, const std::string &utf8, int px)
{
    // Glyphs as rows [code point, advance, x, y, w, h, left, top, right,
    // bottom, page]; a glyph without an outline stops after its advance. Only
    // glyphs on the pages read are held, and only kerning pairs among them.
    // Doubles print with 17 digits, so the script lays out with the very
    // numbers layout_run uses.
    json glyphs = json::array();
    std::set<uint32_t> held;
    size_t left_out = 0;
    for (const atlas_file_glyph &g : atlas.glyphs) {
        if (g.has_box && !atlas.pages[(size_t)g.page].loaded) {
            left_out++;
            continue;
        }
        held.insert(g.codepoint);
        json row = { g.codepoint, g.advance };
        if (g.has_box)
            for (const json &v : { json(g.x), json(g.y), json(g.w), json(g.h), json(g.left),
                                   json(g.top), json(g.right), json(g.bottom), json(g.page) })
                row.push_back(v);
        glyphs.push_back(row);
    }
    json kerning = json::array();
    for (const auto &pair : atlas.kerning)
        if (held.count(pair.first.first) && held.count(pair.first.second))
            kerning.push_back({ pair.first.first, pair.first.second, pair.second });
    json pages = json::array();
    std::string images;
    for (size_t k = 0; k < atlas.pages.size(); k++) {
        const atlas_file_page &p = atlas.pages[k];
        if (!p.loaded)
            continue;
        pages.push_back({ { "page", k }, { "width", p.width }, { "height", p.height } });
        images += "<img id=\"atlas" + std::to_string(k) +
                  "\" alt=\"\" hidden src=\"data:image/png;base64," + base64(p.png) + "\">\n";
    }
    const json data = {
        { "ascender", atlas.ascender },
        { "line_height", atlas.line_height },
        { "px", atlas.px },
        { "distance_range", atlas.distance_range },
        { "pages", pages },
        { "left_out", left_out },
        { "max_px", layout_max_px },
        { "max_side", layout_max_side },
        { "glyphs", glyphs },
        { "kerning", kerning },
        { "text", layout_decode(utf8) },
        { "size", px },
        { "vertex_shader", text_vert_glsl },
        { "fragment_shader", text_frag_glsl },
    };
    // ASCII only, and "<" escaped, so that nothing in the data can end the
    // script element that holds it.
    const std::string escaped = escape_script(data.dump(-1, ' ', true));

    std::string page = page_html_template;
    if (!images.empty())
        images.pop_back();
    replace(&page, "@ATLAS_IMAGES@", images);
    replace(&page, "@DATA_JSON@", escaped);
    return page;
}
