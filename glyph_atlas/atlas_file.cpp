// atlas_file.cpp - reading and checking an atlas's JSON and PNG.
#include "atlas_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <stb_image.h>

using json = nlohmann::json;

const atlas_file_glyph *atlas_file::find(uint32_t codepoint) const
{
    auto it = std::lower_bound(
        codes.begin(), codes.end(), codepoint,
        [](const std::pair<uint32_t, size_t> &c, uint32_t cp) { return c.first < cp; });
    return it != codes.end() && it->first == codepoint ? &glyphs[it->second] : nullptr;
}

const atlas_file_glyph *atlas_file::find_glyph(int font, uint32_t index) const
{
    if (fonts.empty())
        return nullptr;
    auto it = std::lower_bound(glyphs.begin(), glyphs.end(), std::make_pair(font, index),
                               [](const atlas_file_glyph &g, const std::pair<int, uint32_t> &k) {
                                   return g.font != k.first ? g.font < k.first
                                                            : g.index < k.second;
                               });
    return it != glyphs.end() && it->font == font && it->index == index ? &*it : nullptr;
}

double atlas_file::kern(uint32_t first, uint32_t second) const
{
    auto it = kerning.find(std::make_pair(first, second));
    return it == kerning.end() ? 0.0 : it->second;
}

namespace {

// A field that is missing or of the wrong kind; what() names it by its path
// in the document ("glyphs[3].plane.left").
struct bad_field : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

static const json &member(const json &obj, const char *key, const std::string &path)
{
    if (!obj.is_object())
        throw bad_field(path + " is not an object");
    auto it = obj.find(key);
    if (it == obj.end())
        throw bad_field((path.empty() ? "" : path + ".") + key + " is missing");
    return *it;
}

static std::string join(const std::string &path, const char *key)
{
    return path.empty() ? std::string(key) : path + "." + key;
}

static double number(const json &obj, const char *key, const std::string &path)
{
    const json &v = member(obj, key, path);
    if (!v.is_number())
        throw bad_field(join(path, key) + " is not a number");
    const double d = v.get<double>();
    if (!std::isfinite(d))
        throw bad_field(join(path, key) + " is not finite");
    return d;
}

static double positive(const json &obj, const char *key, const std::string &path)
{
    const double d = number(obj, key, path);
    if (!(d > 0.0))
        throw bad_field(join(path, key) + " must be positive");
    return d;
}

// An integer in lo..hi; JSON integers only, so a 2.5 texel coordinate is refused
// rather than truncated.
static int64_t integer(const json &obj, const char *key, const std::string &path, int64_t lo,
                       int64_t hi)
{
    const json &v = member(obj, key, path);
    if (!v.is_number_integer())
        throw bad_field(join(path, key) + " is not an integer");
    const int64_t i = v.is_number_unsigned() && v.get<uint64_t>() > (uint64_t)INT64_MAX
                          ? INT64_MAX
                          : v.get<int64_t>();
    if (i < lo || i > hi)
        throw bad_field(join(path, key) + " = " + v.dump() + " is outside " + std::to_string(lo) +
                        ".." + std::to_string(hi));
    return i;
}

static bool read_whole(const std::string &path, std::vector<unsigned char> *bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The fonts of a version 2 atlas.
static void read_fonts(const json &doc, atlas_file *a)
{
    const json &list = member(doc, "fonts", "");
    if (!list.is_array() || list.empty())
        throw bad_field("fonts is not a list of fonts");
    for (size_t i = 0; i < list.size(); i++) {
        const std::string path = "fonts[" + std::to_string(i) + "]";
        const json &f = list[i];
        atlas_file_font out;
        for (auto field : { std::make_pair("file", &out.file), std::make_pair("path", &out.path),
                            std::make_pair("digest", &out.digest) }) {
            const json &v = member(f, field.first, path);
            if (!v.is_string() || v.get<std::string>().empty())
                throw bad_field(join(path, field.first) + " is not a string");
            *field.second = v.get<std::string>();
        }
        out.face = (int)integer(f, "face", path, 0, INT32_MAX);
        out.scale = positive(f, "scale", path);
        a->fonts.push_back(out);
    }
}

static void read_glyphs(const json &doc, atlas_file *a)
{
    const bool by_index = !a->fonts.empty();
    const json &list = member(doc, "glyphs", "");
    if (!list.is_array())
        throw bad_field("glyphs is not an array");
    a->glyphs.reserve(list.size());
    for (size_t i = 0; i < list.size(); i++) {
        const std::string path = "glyphs[" + std::to_string(i) + "]";
        const json &g = list[i];
        atlas_file_glyph out{};
        if (by_index) {
            out.codepoint = atlas_file_no_code_point;
            out.font = (int)integer(g, "font", path, 0, (int64_t)a->fonts.size() - 1);
            out.index = (uint32_t)integer(g, "index", path, 0, 65535);
        } else {
            out.codepoint = (uint32_t)integer(g, "codepoint", path, 0, 0x10FFFF);
            out.index = g.is_object() && g.contains("index")
                            ? (uint32_t)integer(g, "index", path, 0, 65535)
                            : 0;
        }
        out.advance = number(g, "advance", path);
        const bool has_rect = g.is_object() && g.contains("atlas");
        const bool has_plane = g.is_object() && g.contains("plane");
        if (has_rect != has_plane)
            throw bad_field(path + " has " +
                            (has_rect ? "an atlas rectangle but no plane box"
                                      : "a plane box but no atlas rectangle"));
        out.has_box = has_rect;
        if (has_rect) {
            const json &r = g["atlas"];
            const std::string rp = path + ".atlas";
            out.x = (int)integer(r, "x", rp, 0, a->width - 1);
            out.y = (int)integer(r, "y", rp, 0, a->height - 1);
            out.w = (int)integer(r, "w", rp, 1, a->width - out.x);
            out.h = (int)integer(r, "h", rp, 1, a->height - out.y);
            const json &p = g["plane"];
            const std::string pp = path + ".plane";
            out.left = number(p, "left", pp);
            out.top = number(p, "top", pp);
            out.right = number(p, "right", pp);
            out.bottom = number(p, "bottom", pp);
            if (!(out.right > out.left) || !(out.bottom > out.top))
                throw bad_field(pp + " is empty or inverted");
        }
        if (!a->glyphs.empty()) {
            const atlas_file_glyph &prev = a->glyphs.back();
            if (by_index && std::make_pair(prev.font, prev.index) >= std::make_pair(out.font, out.index))
                throw bad_field(path + " does not follow the previous glyph's font and index");
            if (!by_index && prev.codepoint >= out.codepoint)
                throw bad_field(path + ".codepoint is not above the previous glyph's");
        }
        if (!by_index)
            a->codes.emplace_back(out.codepoint, a->glyphs.size());
        a->glyphs.push_back(out);
    }

    if (by_index) {
        const json &map = member(doc, "codepoints", "");
        if (!map.is_array())
            throw bad_field("codepoints is not an array");
        for (size_t i = 0; i < map.size(); i++) {
            const std::string path = "codepoints[" + std::to_string(i) + "]";
            const uint32_t cp = (uint32_t)integer(map[i], "codepoint", path, 0, 0x10FFFF);
            const int font = (int)integer(map[i], "font", path, 0, (int64_t)a->fonts.size() - 1);
            const uint32_t index = (uint32_t)integer(map[i], "index", path, 0, 65535);
            if (!a->codes.empty() && a->codes.back().first >= cp)
                throw bad_field(path + ".codepoint is not above the previous one");
            const atlas_file_glyph *g = a->find_glyph(font, index);
            if (g == nullptr)
                throw bad_field(path + " names a glyph that glyphs does not list");
            const size_t at = (size_t)(g - a->glyphs.data());
            a->codes.emplace_back(cp, at);
            if (a->glyphs[at].codepoint == atlas_file_no_code_point)
                a->glyphs[at].codepoint = cp;
        }
    }

    // Kerning is optional: an atlas of a font without pairs may leave it out.
    if (!doc.contains("kerning"))
        return;
    const json &kern = doc["kerning"];
    if (!kern.is_array())
        throw bad_field("kerning is not an array");
    for (size_t i = 0; i < kern.size(); i++) {
        const std::string path = "kerning[" + std::to_string(i) + "]";
        const uint32_t first = (uint32_t)integer(kern[i], "first", path, 0, 0x10FFFF);
        const uint32_t second = (uint32_t)integer(kern[i], "second", path, 0, 0x10FFFF);
        a->kerning[std::make_pair(first, second)] = number(kern[i], "amount", path);
    }
}

int atlas_file_load(const std::string &json_path, atlas_file *out, std::string *error)
{
    std::vector<unsigned char> text;
    if (!read_whole(json_path, &text)) {
        *error = json_path + ": cannot read: " + std::strerror(errno);
        return -1;
    }
    json doc;
    try {
        doc = json::parse(text.begin(), text.end());
    } catch (const json::parse_error &e) {
        *error = json_path + ": not valid JSON (byte " + std::to_string(e.byte) + ")";
        return -1;
    }

    std::string png_name;
    try {
        if (!doc.is_object())
            throw bad_field("the document is not an object");
        const json &font = member(doc, "font", "");
        out->ascender = number(font, "ascender", "font");
        out->descender = number(font, "descender", "font");
        out->line_height = positive(font, "line_height", "font");
        const json &atlas = member(doc, "atlas", "");
        out->width = (int)integer(atlas, "width", "atlas", 1, atlas_file_max_side);
        out->height = (int)integer(atlas, "height", "atlas", 1, atlas_file_max_side);
        out->px = positive(atlas, "px", "atlas");
        out->distance_range = positive(atlas, "distance_range", "atlas");
        const json &file = member(atlas, "file", "atlas");
        if (!file.is_string() || file.get<std::string>().empty())
            throw bad_field("atlas.file is not a file name");
        png_name = file.get<std::string>();
        if (atlas.contains("y_origin") && atlas["y_origin"] != "top")
            throw bad_field("atlas.y_origin is not \"top\"");
        // Version 1 keys glyphs by code point; 2 by font and glyph index.
        const int64_t version =
            doc.contains("version") ? integer(doc, "version", "", 1, INT32_MAX) : 1;
        if (version > 2)
            throw bad_field("version " + std::to_string(version) +
                            " is newer than this program reads (2)");
        if (version == 2)
            read_fonts(doc, out);
        read_glyphs(doc, out);
    } catch (const bad_field &e) {
        *error = json_path + ": " + e.what();
        return -1;
    }

    // The PNG sits beside the JSON unless the JSON names an absolute path.
    std::string png_path = png_name;
    const size_t slash = json_path.rfind('/');
    if (png_name[0] != '/' && slash != std::string::npos)
        png_path = json_path.substr(0, slash + 1) + png_name;
    out->png_path = png_path;
    if (!read_whole(png_path, &out->png)) {
        *error = png_path + ": cannot read: " + std::strerror(errno);
        return -1;
    }
    static const unsigned char signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    if (out->png.size() < sizeof signature ||
        std::memcmp(out->png.data(), signature, sizeof signature) != 0) {
        *error = png_path + ": not a PNG file";
        return -1;
    }
    if (out->png.size() > (size_t)INT32_MAX) {
        *error = png_path + ": too large";
        return -1;
    }
    // The size is checked before decoding, so a PNG that claims to be huge
    // costs nothing.
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(out->png.data(), (int)out->png.size(), &w, &h, &channels)) {
        *error = png_path + ": not a readable PNG: " + stbi_failure_reason();
        return -1;
    }
    if (w != out->width || h != out->height) {
        *error = png_path + " is " + std::to_string(w) + " x " + std::to_string(h) +
                 " texels but " + json_path + " describes " + std::to_string(out->width) + " x " +
                 std::to_string(out->height);
        return -1;
    }
    unsigned char *pixels =
        stbi_load_from_memory(out->png.data(), (int)out->png.size(), &w, &h, &channels, 3);
    if (pixels == nullptr) {
        *error = png_path + ": not a readable PNG: " + stbi_failure_reason();
        return -1;
    }
    out->rgb.assign(pixels, pixels + (size_t)w * (size_t)h * 3);
    stbi_image_free(pixels);
    return 0;
}
