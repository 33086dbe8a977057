// atlas_json.cpp - the JSON metrics file.
#include "atlas_json.h"

#include <nlohmann/json.hpp>

#include "atlas_file.h"
#include "escape.h"

namespace {

// Keys stay in the order written, which is the order docs/json.md lists them in.
using json = nlohmann::ordered_json;

}  // namespace

std::string atlas_json(const atlas &a, const atlas_options &opt, const atlas_names &names)
{
    // Output pixels per font unit, widened once: every length below is a
    // whole number of font units times this.
    const double scale = (double)a.scale;
    const double ascender = (double)a.ascent * scale;
    const double descender = (double)a.descent * scale;
    const double line_gap = (double)a.line_gap * scale;

    json doc;
    doc["generator"] = atlas_file_generator;
    // Version 2: glyphs by font and index, on one page or several.
    doc["version"] = atlas_file_version;
    // Keys a single-page atlas did not always have go before each object's
    // last key, so that every line of such a file stays as it was.
    json font = {
        { "file", escape_json(names.font_file) }, { "face", names.face },
        { "family", escape_json(names.family) },  { "units_per_em", a.units_per_em },
        { "ascender", ascender },    { "descender", descender },
        { "line_gap", line_gap },    { "bold", a.info.bold },
        { "italic", a.info.italic },
    };
    // The line metrics a font lacks are left out rather than guessed.
    if (a.info.has_cap_height)
        font["cap_height"] = (double)a.info.cap_height * scale;
    if (a.info.has_x_height)
        font["x_height"] = (double)a.info.x_height * scale;
    if (a.info.has_underline) {
        font["underline_position"] = (double)a.info.underline_position * scale;
        font["underline_thickness"] = (double)a.info.underline_thickness * scale;
    }
    font["line_height"] = ascender - descender + line_gap;
    doc["font"] = std::move(font);
    json pages = json::array();
    for (size_t p = 0; p < a.pages.size(); p++)
        pages.push_back({ { "file", escape_json(names.png_files.at(p)) },
                          { "width", a.pages[p].width },
                          { "height", a.pages[p].height } });
    // The first page's file and size stand where a single page's always did.
    doc["atlas"] = {
        { "file", escape_json(names.png_files.at(0)) },
        { "width", a.pages.at(0).width },
        { "height", a.pages.at(0).height },
        { "px", opt.px },
        { "scale", scale },
        { "distance_range", (double)opt.range },
        { "border", opt.border },
        { "y_origin", "top" },
        { "pages", std::move(pages) },
        { "encoding",
          std::string("byte = (uint8_t)(255 * clamp(v, 0, 1) + 0.5), v = distance_in_texels / "
                      "distance_range + 0.5, positive inside; channels r, g, b") +
              (opt.type == atlas_type::mtsdf ? "; a: the true signed distance" : "") },
        { "type", atlas_type_name(opt.type) },
        { "correction", atlas_correction_name(opt.correction) },
    };

    // Every font, with what finds it again and what checks it is the same.
    json fonts = json::array();
    for (size_t f = 0; f < a.fonts.size() && f < names.fonts.size(); f++) {
        const atlas_font_metrics &m = a.fonts[f];
        const atlas_font_file &n = names.fonts[f];
        const double s = (double)m.scale;
        fonts.push_back({
            { "file", escape_json(n.file) },
            { "path", escape_json(n.path) },
            { "digest", n.digest },
            { "face", n.face },
            { "family", escape_json(n.family) },
            { "units_per_em", m.units_per_em },
            { "scale", s },
            { "ascender", (double)m.ascent * s },
            { "descender", (double)m.descent * s },
            { "line_gap", (double)m.line_gap * s },
            { "line_height", (double)m.ascent * s - (double)m.descent * s + (double)m.line_gap * s },
        });
    }
    doc["fonts"] = std::move(fonts);

    // Glyphs once each, by font and index; code points map onto them, and
    // code points of one glyph share its rectangle.
    std::vector<const atlas_glyph *> order;
    for (const atlas_glyph &g : a.glyphs)
        order.push_back(&g);
    for (const atlas_glyph &g : a.shaped)
        order.push_back(&g);
    std::stable_sort(order.begin(), order.end(), [](const atlas_glyph *x, const atlas_glyph *y) {
        return x->font != y->font ? x->font < y->font : x->index < y->index;
    });
    json glyphs = json::array();
    for (size_t i = 0; i < order.size(); i++) {
        const atlas_glyph &g = *order[i];
        if (i > 0 && order[i - 1]->font == g.font && order[i - 1]->index == g.index)
            continue;
        const double gs = (double)a.fonts[(size_t)g.font].scale;
        json rec = {
            { "font", g.font },
            { "index", g.index },
            { "advance", (double)g.advance * gs },
        };
        if (g.has_field) {
            rec["atlas"] = {
                { "page", g.page }, { "x", g.x }, { "y", g.y }, { "w", g.w }, { "h", g.h }
            };
            // Texel x samples the whole pixel translate_x + x and texel row r
            // from the top the pixel translate_y + h - 1 - r (y up), so the
            // rectangle's edges lie half a texel beyond the outer samples.
            // Here y points down.
            rec["plane"] = {
                { "left", (double)g.translate_x - 0.5 },
                { "top", -((double)(g.translate_y + g.h) - 0.5) },
                { "right", (double)(g.translate_x + g.w) - 0.5 },
                { "bottom", -((double)g.translate_y - 0.5) },
            };
        }
        glyphs.push_back(std::move(rec));
    }
    doc["glyphs"] = std::move(glyphs);

    json codepoints = json::array();
    for (const atlas_glyph &g : a.glyphs)
        codepoints.push_back(
            { { "codepoint", g.codepoint }, { "font", g.font }, { "index", g.index } });
    doc["codepoints"] = std::move(codepoints);

    json kerning = json::array();
    for (const atlas_kern &k : a.kerning)
        kerning.push_back({ { "first", k.first },
                            { "second", k.second },
                            { "amount", (double)k.amount * (double)a.fonts[(size_t)k.font].scale } });
    doc["kerning"] = std::move(kerning);
    doc["missing"] = a.missing;
    return doc.dump(1) + "\n";
}
