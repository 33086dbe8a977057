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
    auto it =
        std::lower_bound(glyphs.begin(), glyphs.end(), codepoint,
                         [](const atlas_file_glyph &g, uint32_t c) { return g.codepoint < c; });
    return it != glyphs.end() && it->codepoint == codepoint ? &*it : nullptr;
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

static void read_glyphs(const json &doc, atlas_file *a)
{
    const json &list = member(doc, "glyphs", "");
    if (!list.is_array())
        throw bad_field("glyphs is not an array");
    a->glyphs.reserve(list.size());
    for (size_t i = 0; i < list.size(); i++) {
        const std::string path = "glyphs[" + std::to_string(i) + "]";
        const json &g = list[i];
        atlas_file_glyph out{};
        out.codepoint = (uint32_t)integer(g, "codepoint", path, 0, 0x10FFFF);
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
            // Atlases of one page may leave the page out.
            out.page = r.is_object() && r.contains("page")
                           ? (int)integer(r, "page", rp, 0, (int64_t)a->pages.size() - 1)
                           : 0;
            const atlas_file_page &page = a->pages[(size_t)out.page];
            out.x = (int)integer(r, "x", rp, 0, page.width - 1);
            out.y = (int)integer(r, "y", rp, 0, page.height - 1);
            out.w = (int)integer(r, "w", rp, 1, page.width - out.x);
            out.h = (int)integer(r, "h", rp, 1, page.height - out.y);
            const json &p = g["plane"];
            const std::string pp = path + ".plane";
            out.left = number(p, "left", pp);
            out.top = number(p, "top", pp);
            out.right = number(p, "right", pp);
            out.bottom = number(p, "bottom", pp);
            if (!(out.right > out.left) || !(out.bottom > out.top))
                throw bad_field(pp + " is empty or inverted");
        }
        if (!a->glyphs.empty() && a->glyphs.back().codepoint >= out.codepoint)
            throw bad_field(path + ".codepoint is not above the previous glyph's");
        a->glyphs.push_back(out);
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

// A page's file name from the JSON, checked.
static std::string file_name(const json &obj, const std::string &path)
{
    const json &file = member(obj, "file", path);
    if (!file.is_string() || file.get<std::string>().empty())
        throw bad_field(join(path, "file") + " is not a file name");
    return file.get<std::string>();
}

int atlas_file_read(const std::string &json_path, atlas_file *out, std::string *error)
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

    try {
        if (!doc.is_object())
            throw bad_field("the document is not an object");
        const json &font = member(doc, "font", "");
        out->ascender = number(font, "ascender", "font");
        out->descender = number(font, "descender", "font");
        out->line_height = positive(font, "line_height", "font");
        const json &atlas = member(doc, "atlas", "");
        out->px = positive(atlas, "px", "atlas");
        out->distance_range = positive(atlas, "distance_range", "atlas");
        if (atlas.contains("y_origin") && atlas["y_origin"] != "top")
            throw bad_field("atlas.y_origin is not \"top\"");
        // The first page stands in the atlas itself; an atlas of several
        // lists them all.
        atlas_file_page first;
        first.file = file_name(atlas, "atlas");
        first.width = (int)integer(atlas, "width", "atlas", 1, atlas_file_max_side);
        first.height = (int)integer(atlas, "height", "atlas", 1, atlas_file_max_side);
        out->pages.clear();
        if (atlas.contains("pages")) {
            const json &list = atlas["pages"];
            if (!list.is_array() || list.empty() || list.size() > (size_t)atlas_file_max_pages)
                throw bad_field("atlas.pages is not a list of 1 to " +
                                std::to_string(atlas_file_max_pages) + " pages");
            for (size_t k = 0; k < list.size(); k++) {
                const std::string path = "atlas.pages[" + std::to_string(k) + "]";
                atlas_file_page page;
                page.file = file_name(list[k], path);
                page.width = (int)integer(list[k], "width", path, 1, atlas_file_max_side);
                page.height = (int)integer(list[k], "height", path, 1, atlas_file_max_side);
                out->pages.push_back(std::move(page));
            }
            const atlas_file_page &p0 = out->pages[0];
            if (p0.file != first.file || p0.width != first.width || p0.height != first.height)
                throw bad_field("atlas.pages[0] is not the atlas's own file and size");
        } else {
            out->pages.push_back(std::move(first));
        }
        read_glyphs(doc, out);
    } catch (const bad_field &e) {
        *error = json_path + ": " + e.what();
        return -1;
    }

    out->json_path = json_path;
    // The pages sit beside the JSON unless the JSON names absolute paths.
    const size_t slash = json_path.rfind('/');
    for (atlas_file_page &page : out->pages) {
        page.path = page.file;
        if (page.file[0] != '/' && slash != std::string::npos)
            page.path = json_path.substr(0, slash + 1) + page.file;
    }
    return 0;
}

static int load_page(atlas_file_page *page, const std::string &json_path, std::string *error)
{
    const std::string &png_path = page->path;
    if (!read_whole(png_path, &page->png)) {
        *error = png_path + ": cannot read: " + std::strerror(errno);
        return -1;
    }
    static const unsigned char signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    if (page->png.size() < sizeof signature ||
        std::memcmp(page->png.data(), signature, sizeof signature) != 0) {
        *error = png_path + ": not a PNG file";
        return -1;
    }
    if (page->png.size() > (size_t)INT32_MAX) {
        *error = png_path + ": too large";
        return -1;
    }
    // The size is checked before decoding, so a PNG that claims to be huge
    // costs nothing.
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(page->png.data(), (int)page->png.size(), &w, &h, &channels)) {
        *error = png_path + ": not a readable PNG: " + stbi_failure_reason();
        return -1;
    }
    if (w != page->width || h != page->height) {
        *error = png_path + " is " + std::to_string(w) + " x " + std::to_string(h) +
                 " texels but " + json_path + " describes " + std::to_string(page->width) + " x " +
                 std::to_string(page->height);
        return -1;
    }
    unsigned char *pixels =
        stbi_load_from_memory(page->png.data(), (int)page->png.size(), &w, &h, &channels, 3);
    if (pixels == nullptr) {
        *error = png_path + ": not a readable PNG: " + stbi_failure_reason();
        return -1;
    }
    page->rgb.assign(pixels, pixels + (size_t)w * (size_t)h * 3);
    stbi_image_free(pixels);
    page->loaded = true;
    return 0;
}

int atlas_file_load_pages(atlas_file *atlas, const std::vector<bool> &wanted, std::string *error)
{
    for (size_t k = 0; k < atlas->pages.size() && k < wanted.size(); k++)
        if (wanted[k] && !atlas->pages[k].loaded && load_page(&atlas->pages[k], atlas->json_path, error) != 0)
            return -1;
    return 0;
}

int atlas_file_load(const std::string &json_path, atlas_file *out, std::string *error)
{
    if (atlas_file_read(json_path, out, error) != 0)
        return -1;
    return atlas_file_load_pages(out, std::vector<bool>(out->pages.size(), true), error);
}
