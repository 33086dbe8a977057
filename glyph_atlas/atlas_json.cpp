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
    doc["version"] = atlas_file_version;
    doc["font"] = {
        { "file", escape_json(names.font_file) }, { "face", names.face },
        { "family", escape_json(names.family) },  { "units_per_em", a.units_per_em },
        { "ascender", ascender },    { "descender", descender },
        { "line_gap", line_gap },    { "line_height", ascender - descender + line_gap },
    };
    doc["atlas"] = {
        { "file", escape_json(names.png_file) },
        { "width", a.width },
        { "height", a.height },
        { "px", opt.px },
        { "scale", scale },
        { "distance_range", (double)opt.range },
        { "border", opt.border },
        { "y_origin", "top" },
        { "encoding",
          std::string("byte = (uint8_t)(255 * clamp(v, 0, 1) + 0.5), v = distance_in_texels / "
                      "distance_range + 0.5, positive inside; channels r, g, b") +
              (opt.type == atlas_type::mtsdf ? "; a: the true signed distance" : "") },
        { "type", atlas_type_name(opt.type) },
        { "correction", atlas_correction_name(opt.correction) },
    };

    json glyphs = json::array();
    for (const atlas_glyph &g : a.glyphs) {
        json rec = {
            { "codepoint", g.codepoint },
            { "index", g.index },
            { "advance", (double)g.advance * scale },
        };
        if (g.has_field) {
            rec["atlas"] = { { "x", g.x }, { "y", g.y }, { "w", g.w }, { "h", g.h } };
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
