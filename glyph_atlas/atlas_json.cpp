// atlas_json.cpp - the JSON metrics file.
#include "atlas_json.h"

#include <nlohmann/json.hpp>

#include "atlas_file.h"
#include "escape.h"

namespace {

// Keys stay in the order written, which is the order README lists them in.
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
    // A reader of version 1 would draw an atlas of several pages from the
    // first: such an atlas is version 2, a single page stays version 1.
    doc["version"] = a.pages.size() > 1 ? atlas_file_paged_version : atlas_file_version;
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
        { "encoding", "byte = (uint8_t)(255 * clamp(v, 0, 1) + 0.5), v = distance_in_texels / "
                      "distance_range + 0.5, positive inside; channels r, g, b" },
    };

    json glyphs = json::array();
    for (const atlas_glyph &g : a.glyphs) {
        json rec = {
            { "codepoint", g.codepoint },
            { "index", g.index },
            { "advance", (double)g.advance * scale },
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

    json kerning = json::array();
    for (const atlas_kern &k : a.kerning)
        kerning.push_back({ { "first", k.first },
                            { "second", k.second },
                            { "amount", (double)k.amount * scale } });
    doc["kerning"] = std::move(kerning);
    doc["missing"] = a.missing;
    return doc.dump(1) + "\n";
}
