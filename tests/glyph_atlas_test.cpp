// The atlas tool: the --chars language, every refused input, and whole builds
// read back (a BMFont parser of our own, the JSON, the PNG) and compared with
// fields, advances and kerning obtained from the generator and stb_truetype
// directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <pty.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <nlohmann/json.hpp>
#include <stb_image.h>
#include <stb_truetype.h>

#include "atlas_build.h"
#include "charset.h"
#include "escape.h"
#include "msdf_c/msdf.h"
#include "output.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// ---------------------------------------------------------------------------
// Reading the outputs back

// One line of a BMFont text file: its tag and its key=value pairs, quotes removed.
struct bm_line {
    std::string tag;
    std::map<std::string, std::string> keys;
    long num(const std::string &key) const
    {
        auto it = keys.find(key);
        return it == keys.end() ? LONG_MIN : std::strtol(it->second.c_str(), nullptr, 10);
    }
};

std::vector<bm_line> parse_bmfont(const std::string &text)
{
    std::vector<bm_line> lines;
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        bm_line l;
        size_t i = 0;
        auto skip_spaces = [&]() {
            while (i < raw.size() && raw[i] == ' ')
                i++;
        };
        while (i < raw.size() && raw[i] != ' ')
            l.tag += raw[i++];
        for (skip_spaces(); i < raw.size(); skip_spaces()) {
            const size_t eq = raw.find('=', i);
            if (eq == std::string::npos)
                break;
            const std::string key = raw.substr(i, eq - i);
            i = eq + 1;
            std::string value;
            if (i < raw.size() && raw[i] == '"') {
                const size_t close = raw.find('"', i + 1);
                value = raw.substr(i + 1, close - i - 1);
                i = close == std::string::npos ? raw.size() : close + 1;
            } else {
                while (i < raw.size() && raw[i] != ' ')
                    value += raw[i++];
            }
            l.keys[key] = value;
        }
        lines.push_back(l);
    }
    return lines;
}

std::vector<bm_line> lines_of(const std::vector<bm_line> &all, const char *tag)
{
    std::vector<bm_line> out;
    for (const bm_line &l : all)
        if (l.tag == tag)
            out.push_back(l);
    return out;
}

struct image {
    int w = 0, h = 0;
    int channels = 3;  // 4 for an mtsdf atlas
    std::vector<unsigned char> rgb;
    unsigned char at(int x, int y, int c) const
    {
        return rgb[((size_t)y * (size_t)w + (size_t)x) * (size_t)channels + (size_t)c];
    }
};

image load_png(const std::string &path)
{
    image img;
    int n = 0;
    unsigned char *p = stbi_load(path.c_str(), &img.w, &img.h, &n, 0);
    if (p == nullptr || (n != 3 && n != 4)) {
        ADD_FAILURE() << path << " is no RGB or RGBA PNG";
        img.w = img.h = 0;
    } else {
        img.channels = n;
        img.rgb.assign(p, p + (size_t)img.w * (size_t)img.h * (size_t)n);
    }
    stbi_image_free(p);
    return img;
}

// The files of a build with prefix p in folder d: the metric files and
// every page the .fnt names, in order (png is the first).
struct outputs {
    std::vector<bm_line> fnt;
    json doc;
    json by_code;  // the glyph record of each code point, with its "codepoint", ascending
    image png;
    std::vector<image> pages;
};

// The JSON lists glyphs by font and index and maps code points onto them.
json glyphs_by_code_point(const json &doc)
{
    json out = json::array();
    if (!doc.contains("codepoints"))
        return out;
    std::map<std::pair<int, int>, const json *> glyphs;
    for (const json &g : doc["glyphs"])
        glyphs[{ g["font"].get<int>(), g["index"].get<int>() }] = &g;
    for (const json &c : doc["codepoints"]) {
        auto it = glyphs.find({ c["font"].get<int>(), c["index"].get<int>() });
        EXPECT_TRUE(it != glyphs.end()) << "no glyph for " << c.dump();
        json found = it != glyphs.end() ? *it->second : json::object();
        found["codepoint"] = c["codepoint"];
        out.push_back(found);
    }
    return out;
}

outputs read_outputs(const temp_dir &d, const std::string &p)
{
    outputs o;
    o.fnt = parse_bmfont(read_file(d.file((p + ".fnt").c_str())));
    o.doc = json::parse(read_file(d.file((p + ".json").c_str())), nullptr, false);
    EXPECT_FALSE(o.doc.is_discarded()) << p << ".json does not parse";
    if (!o.doc.is_discarded())
        o.by_code = glyphs_by_code_point(o.doc);
    for (const bm_line &page : lines_of(o.fnt, "page")) {
        EXPECT_EQ((long)o.pages.size(), page.num("id"));
        o.pages.push_back(load_png(d.file(page.keys.at("file").c_str())));
    }
    if (!o.pages.empty())
        o.png = o.pages[0];
    return o;
}

// ---------------------------------------------------------------------------
// The same font and fields, straight from stb_truetype and the generator

// The BMFont forms round the JSON's lengths to whole texels: within half a
// texel of them. Which way a half goes, and the byte encoding of a field
// value, are pinned by the recorded files (glyph_atlas_files_test).
bool rounds_to(double v, long n)
{
    return std::fabs((double)n - v) <= 0.5;
}

// Checks every rectangle of the .fnt against its page and a field made here
// with the build's parameters, the space between rectangles, the empty rest
// of every page, the advances in both metric files, and that code points
// share a rectangle exactly when they share a glyph. correction is the
// generator's, by default the build's (full); msdf_correction_clash is
// msdf_genGlyph's field itself. An RGBA atlas (mtsdf) must hold the true
// distance in alpha.
void expect_atlas_holds_fields(const char *font_path, const outputs &o, int px, float range_texels,
                               int border, int correction = msdf_correction_true)
{
    test_font f(font_path);
    ASSERT_TRUE(f.ok) << font_path;
    const float scale = stbtt_ScaleForPixelHeight(&f.info, (float)px);
    const float range = range_texels / (64.0f * scale);
    ASSERT_FALSE(o.pages.empty());
    ASSERT_GT(o.png.w, 0);

    const std::vector<bm_line> common = lines_of(o.fnt, "common");
    ASSERT_EQ(1u, common.size());
    EXPECT_EQ(o.png.w, common[0].num("scaleW"));
    EXPECT_EQ(o.png.h, common[0].num("scaleH"));
    EXPECT_EQ((long)o.pages.size(), common[0].num("pages"));
    EXPECT_EQ(o.png.w, o.doc["atlas"]["width"]);
    EXPECT_EQ(o.png.h, o.doc["atlas"]["height"]);
    const json &pages = o.doc["atlas"]["pages"];
    ASSERT_EQ(o.pages.size(), pages.size());
    for (size_t p = 0; p < o.pages.size(); p++) {
        EXPECT_EQ(o.pages[p].w, pages[p]["width"]);
        EXPECT_EQ(o.pages[p].h, pages[p]["height"]);
        EXPECT_EQ(lines_of(o.fnt, "page")[p].keys.at("file"), pages[p]["file"]);
    }
    EXPECT_EQ(2, o.doc["version"]);

    const std::vector<bm_line> chars = lines_of(o.fnt, "char");
    ASSERT_EQ(chars.size(), o.by_code.size());
    std::vector<std::vector<bool>> covered;
    for (const image &img : o.pages)
        covered.emplace_back((size_t)img.w * (size_t)img.h, false);
    struct rect {
        long page, x, y, w, h;
    };
    std::vector<rect> rects;
    std::map<std::tuple<long, long, long>, int> index_at;  // (page, x, y) -> glyph index
    std::map<int, std::tuple<long, long, long>> rect_of;   // glyph index -> (page, x, y)
    int bad_texels = 0;
    for (size_t k = 0; k < chars.size(); k++) {
        const bm_line &c = chars[k];
        const json &g = o.by_code[k];
        const long code = c.num("id");
        SCOPED_TRACE("code point " + std::to_string(code));
        EXPECT_EQ(code, g["codepoint"]);
        const int idx = stbtt_FindGlyphIndex(&f.info, (int)code);
        ASSERT_NE(0, idx);
        EXPECT_EQ(idx, g["index"]);
        int advance = 0;
        stbtt_GetGlyphHMetrics(&f.info, idx, &advance, nullptr);
        EXPECT_EQ((double)advance * (double)scale, g["advance"].get<double>());
        EXPECT_PRED2(rounds_to, (double)advance * (double)scale, c.num("xadvance"));

        msdf_Result r;
        float *true_field = nullptr;
        const bool made =
            correction == msdf_correction_clash && o.png.channels == 3
                ? msdf_genGlyph(&r, &f.info, idx, (uint32_t)border, scale, range, nullptr)
                : msdf_genGlyphTrue(&r, &true_field, &f.info, idx, (uint32_t)border, scale, range,
                                    correction, nullptr);
        if (!made) {
            EXPECT_EQ(0, c.num("width"));
            EXPECT_EQ(0, c.num("height"));
            EXPECT_FALSE(g.contains("atlas"));
            continue;
        }
        const rect rc = { c.num("page"), c.num("x"), c.num("y"), c.num("width"), c.num("height") };
        EXPECT_EQ(r.width, rc.w);
        EXPECT_EQ(r.height, rc.h);
        EXPECT_EQ(rc.page, g["atlas"]["page"]);
        EXPECT_EQ(rc.x, g["atlas"]["x"]);
        EXPECT_EQ(rc.y, g["atlas"]["y"]);
        EXPECT_EQ(rc.w, g["atlas"]["w"]);
        EXPECT_EQ(rc.h, g["atlas"]["h"]);
        const auto at = std::make_tuple(rc.page, rc.x, rc.y);
        // A rectangle seen before belongs to the same glyph, and a glyph
        // seen before has the same rectangle.
        const bool seen = index_at.count(at) > 0;
        EXPECT_TRUE(!seen || index_at[at] == idx) << "shares a rectangle with another glyph";
        EXPECT_TRUE(rect_of.count(idx) == 0 || rect_of[idx] == at)
            << "its glyph has another rectangle too";
        index_at[at] = idx;
        rect_of[idx] = at;
        if (seen) {
            free(r.rgb);
            free(true_field);
            continue;
        }
        ASSERT_TRUE(rc.page >= 0 && rc.page < (long)o.pages.size()) << "page " << rc.page;
        const image &img = o.pages[(size_t)rc.page];
        const bool inside = rc.x >= 0 && rc.y >= 0 && rc.x + rc.w <= img.w && rc.y + rc.h <= img.h;
        EXPECT_TRUE(inside) << "rectangle " << rc.x << "," << rc.y << " " << rc.w << "x" << rc.h;
        if (inside && r.width == rc.w && r.height == rc.h) {
            for (long y = 0; y < rc.h; y++)
                for (long x = 0; x < rc.w; x++) {
                    covered[(size_t)rc.page][(size_t)(rc.y + y) * (size_t)img.w +
                                             (size_t)(rc.x + x)] = true;
                    for (int ch = 0; ch < img.channels; ch++) {
                        const size_t i = (size_t)y * (size_t)r.width + (size_t)x;
                        const uint8_t want =
                            atlas_encode(ch == 3 ? true_field[i] : r.rgb[i * 3 + (size_t)ch]);
                        const uint8_t got = img.at((int)(rc.x + x), (int)(rc.y + y), ch);
                        if (got != want && bad_texels++ < 5)
                            ADD_FAILURE() << "texel " << x << "," << y << " channel " << ch << ": "
                                          << (int)got << ", want " << (int)want;
                    }
                }
        }
        rects.push_back(rc);

        // The plane box spans the rectangle's texels one to one and holds the
        // outline's box grown by the border, give or take the whole-pixel
        // grid of the samples and the half texel beyond the outer ones
        // (PlaneBoxPutsEdgesOnTheOutline pins the half texel); the BMFont
        // offsets are the plane box's, rounded.
        int ix0, iy0, ix1, iy1;
        stbtt_GetGlyphBox(&f.info, idx, &ix0, &iy0, &ix1, &iy1);
        const double left = g["plane"]["left"], right = g["plane"]["right"];
        const double top = g["plane"]["top"], bottom = g["plane"]["bottom"];
        EXPECT_EQ((double)r.width, right - left);
        EXPECT_EQ((double)r.height, bottom - top);
        EXPECT_NEAR((double)ix0 * scale - border, left, 1.5);
        EXPECT_NEAR((double)ix1 * scale + border, right, 1.5);
        EXPECT_NEAR(-(double)iy1 * scale - border, top, 1.5);
        EXPECT_NEAR(-(double)iy0 * scale + border, bottom, 1.5);
        const double ascender = o.doc["font"]["ascender"];
        EXPECT_PRED2(rounds_to, left, c.num("xoffset"));
        EXPECT_PRED2(rounds_to, ascender + top, c.num("yoffset"));
        free(r.rgb);
        free(true_field);
    }

    // One empty texel between any two rectangles of a page: grown by it to
    // the right and below, they still do not meet.
    for (size_t a = 0; a < rects.size(); a++)
        for (size_t b = a + 1; b < rects.size(); b++) {
            const rect &p = rects[a], &q = rects[b];
            const bool apart = p.page != q.page || p.x + p.w + 1 <= q.x || q.x + q.w + 1 <= p.x ||
                               p.y + p.h + 1 <= q.y || q.y + q.h + 1 <= p.y;
            EXPECT_TRUE(apart) << "rectangles " << a << " and " << b << " are too close";
        }
    size_t lit_outside = 0;
    for (size_t p = 0; p < o.pages.size(); p++) {
        const image &img = o.pages[p];
        for (int y = 0; y < img.h; y++)
            for (int x = 0; x < img.w; x++)
                if (!covered[p][(size_t)y * (size_t)img.w + (size_t)x])
                    lit_outside +=
                        img.at(x, y, 0) != 0 || img.at(x, y, 1) != 0 || img.at(x, y, 2) != 0;
    }
    EXPECT_EQ(0u, lit_outside) << "texels outside every rectangle are not 0";
}

// Both metric files hold exactly the pairs of codes with a non-zero
// stb_truetype kerning amount: the JSON all of them, the .fnt those more than
// half a texel (a pair of exactly half a texel may be in it or not), rounded.
void expect_kerning_of_stb(const char *font_path, const outputs &o,
                           const std::vector<uint32_t> &codes, int px)
{
    test_font f(font_path);
    ASSERT_TRUE(f.ok) << font_path;
    const double scale = (double)stbtt_ScaleForPixelHeight(&f.info, (float)px);
    std::map<std::pair<long, long>, double> in_json;
    for (const json &k : o.doc["kerning"])
        in_json[{ k["first"].get<long>(), k["second"].get<long>() }] = k["amount"];
    std::map<std::pair<long, long>, long> in_fnt;
    for (const bm_line &k : lines_of(o.fnt, "kerning"))
        in_fnt[{ k.num("first"), k.num("second") }] = k.num("amount");
    const std::vector<bm_line> count = lines_of(o.fnt, "kernings");
    ASSERT_EQ(1u, count.size());
    EXPECT_EQ((long)in_fnt.size(), count[0].num("count"));

    size_t want_json = 0, in_both = 0;
    int bad = 0;
    for (uint32_t a : codes)
        for (uint32_t b : codes) {
            const int units = stbtt_GetCodepointKernAdvance(&f.info, (int)a, (int)b);
            if (units == 0)
                continue;
            want_json++;
            auto j = in_json.find({ a, b });
            if (j == in_json.end() || j->second != (double)units * scale) {
                if (bad++ < 5)
                    ADD_FAILURE() << "JSON pair " << a << "," << b << ": stb_truetype says "
                                  << units << " units";
                continue;
            }
            const double texels = (double)units * scale;
            auto n = in_fnt.find({ a, b });
            if (n == in_fnt.end()) {
                if (std::fabs(texels) > 0.5 && bad++ < 5)
                    ADD_FAILURE() << "BMFont pair " << a << "," << b << " missing: " << texels
                                  << " texels";
                continue;
            }
            in_both++;
            if ((n->second == 0 || !rounds_to(texels, n->second)) && bad++ < 5)
                ADD_FAILURE() << "BMFont pair " << a << "," << b << ": " << n->second << " for "
                              << texels << " texels";
        }
    EXPECT_EQ(want_json, in_json.size()) << "the JSON holds pairs stb_truetype does not kern";
    EXPECT_EQ(in_both, in_fnt.size()) << "the .fnt holds pairs stb_truetype does not kern";
}

// ---------------------------------------------------------------------------
// Font files made for the tests

// A collection ('ttcf', version 1) of the given lone fonts, each moved behind
// the header with its table offsets shifted to match.
std::vector<unsigned char> collection_of(const std::vector<std::vector<unsigned char>> &fonts)
{
    std::vector<unsigned char> out(12 + 4 * fonts.size(), 0);
    out[0] = 't', out[1] = 't', out[2] = 'c', out[3] = 'f';
    set_u32(out, 4, 0x00010000);
    set_u32(out, 8, (uint32_t)fonts.size());
    for (size_t k = 0; k < fonts.size(); k++) {
        while (out.size() % 4 != 0)
            out.push_back(0);
        const uint32_t base = (uint32_t)out.size();
        set_u32(out, 12 + 4 * k, base);
        std::vector<unsigned char> f = fonts[k];
        const size_t tables = (size_t)f[4] << 8 | f[5];
        for (size_t t = 0; t < tables; t++)
            set_u32(f, 12 + 16 * t + 8, get_u32(f, 12 + 16 * t + 8) + base);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

std::set<std::string> listing(const temp_dir &d)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(d.path))
        names.insert(e.path().filename().string());
    return names;
}

run_result atlas_run(const temp_dir &d, const std::vector<std::string> &args)
{
    return run(GLYPH_ATLAS_BIN, args, d.path);
}

std::vector<uint32_t> range_codes(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> v;
    for (uint32_t c = first; c <= last; c++)
        v.push_back(c);
    return v;
}

const char *const build_usage = "Usage: glyph_atlas build [OPTIONS] FONT...\n";

}  // namespace

TEST(GlyphAtlasChars, ParsesSets)
{
    static const struct {
        const char *description;
        const char *text;
        bool all;
        std::vector<uint32_t> codes;
    } cases[] = {
        { "decimal", "65", false, { 65 } },
        { "hexadecimal", "0x41", false, { 0x41 } },
        { "hex digits in either case", "0XaB", false, { 0xAB } },
        { "U+ notation", "U+0041", false, { 0x41 } },
        { "lower-case u+", "u+00e9", false, { 0xE9 } },
        { "decimal range", "65-67", false, { 65, 66, 67 } },
        { "U+ range", "U+0400-U+0402", false, { 0x400, 0x401, 0x402 } },
        { "range of one", "0x20-32", false, { 32 } },
        { "zero and the last code point", "0,0x10FFFF", false, { 0, 0x10FFFF } },
        { "items sorted, repeats once", "67,65-66,0x41", false, { 65, 66, 67 } },
        { "spaces around items and dashes", " 65 , 66 - 67 ", false, { 65, 66, 67 } },
        { "all", "all", true, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        charset set;
        std::string error;
        ASSERT_TRUE(charset_parse(c.text, &set, &error)) << error;
        EXPECT_EQ(c.all, set.all);
        EXPECT_EQ(c.codes, set.codes);
    }
}

TEST(GlyphAtlasChars, RefusesMalformedSets)
{
    static const struct {
        const char *description;
        const char *text;
    } cases[] = {
        { "empty", "" },
        { "a lone comma", "," },
        { "trailing comma", "65," },
        { "leading comma", ",65" },
        { "empty item between two", "65,,66" },
        { "a word", "abc" },
        { "hex prefix without digits", "0x" },
        { "U+ without digits", "U+" },
        { "hex digit in a decimal", "6A" },
        { "fraction", "1.5" },
        { "sign", "+65" },
        { "range without its start", "-5" },
        { "range without its end", "5-" },
        { "past U+10FFFF in hex", "0x110000" },
        { "past U+10FFFF in decimal", "1114112" },
        { "too many digits to fit 32 bits", "99999999999999999999" },
        { "backward range", "90-65" },
        { "three-part range", "65-66-67" },
        { "all among others", "all,65" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        charset set;
        std::string error;
        EXPECT_FALSE(charset_parse(c.text, &set, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(std::string::npos, error.find('\n'));
    }
}

// Each row sets up a folder holding sans.ttf (DejaVu Sans) and whatever else
// it needs, runs the tool there and expects its status and whole stderr; no
// file may be added to the folder.
TEST(GlyphAtlasCommand, RefusesBadInput)
{
    void (*none)(const temp_dir &) = [](const temp_dir &) {};
    const struct {
        const char *description;
        void (*setup)(const temp_dir &);
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        // Usage errors: status 2 and the usage line.
        { "no subcommand",
          none,
          {},
          2,
          "glyph_atlas: A subcommand is required\nUsage: glyph_atlas [OPTIONS] SUBCOMMAND\n" },
        { "unknown subcommand",
          none,
          { "frob", "sans.ttf" },
          2,
          "glyph_atlas: no subcommand 'frob'\nUsage: glyph_atlas [OPTIONS] SUBCOMMAND\n" },
        { "no font",
          none,
          { "build" },
          2,
          std::string("glyph_atlas: FONT is required\n") + build_usage },
        { "two fonts",
          none,
          { "build", "sans.ttf", "sans.ttf", "--face", "0", "--face", "0", "--face", "0" },
          2,
          "glyph_atlas: 3 --face options for 2 fonts\n" },
        { "unknown option",
          none,
          { "build", "sans.ttf", "--bogus" },
          2,
          std::string("glyph_atlas: The following argument was not expected: --bogus\n") +
              build_usage },
        { "--px 0",
          none,
          { "build", "sans.ttf", "--px", "0" },
          2,
          std::string("glyph_atlas: --px: '0' is out of range; N is the glyphs' pixel height, 1 to 1024\n") + build_usage },
        { "--px 1025",
          none,
          { "build", "sans.ttf", "--px", "1025" },
          2,
          std::string("glyph_atlas: --px: '1025' is out of range; N is the glyphs' pixel height, 1 to 1024\n") + build_usage },
        { "--px not a number",
          none,
          { "build", "sans.ttf", "--px", "big" },
          2,
          std::string("glyph_atlas: --px: 'big' is not a number; N is the glyphs' pixel height, 1 to 1024\n") + build_usage },
        { "--range 0",
          none,
          { "build", "sans.ttf", "--range", "0" },
          2,
          std::string(
              "glyph_atlas: --range: '0' is out of range; R is the distance range in texels, 1 to 256\n") +
              build_usage },
        { "--range negative",
          none,
          { "build", "sans.ttf", "--range", "-2" },
          2,
          std::string(
              "glyph_atlas: --range: '-2' is out of range; R is the distance range in texels, 1 to 256\n") +
              build_usage },
        { "--range 300",
          none,
          { "build", "sans.ttf", "--range", "300" },
          2,
          std::string(
              "glyph_atlas: --range: '300' is out of range; R is the distance range in texels, 1 to 256\n") +
              build_usage },
        { "--range nan",
          none,
          { "build", "sans.ttf", "--range", "nan" },
          2,
          std::string(
              "glyph_atlas: --range: 'nan' is not a number; R is the distance range in texels, 1 to 256\n") +
              build_usage },
        { "--px a fraction",
          none,
          { "build", "sans.ttf", "--px", "12.5" },
          2,
          std::string("glyph_atlas: --px: '12.5' is not a whole number; N is the glyphs' pixel "
                      "height, 1 to 1024\n") +
              build_usage },
        { "--range just below a texel",
          none,
          { "build", "sans.ttf", "--range", "0.99" },
          2,
          std::string("glyph_atlas: --range: '0.99' is out of range; R is the distance range in "
                      "texels, 1 to 256\n") +
              build_usage },
        { "--range 0.0001",
          none,
          { "build", "sans.ttf", "--range", "0.0001" },
          2,
          std::string("glyph_atlas: --range: '0.0001' is out of range; R is the distance range "
                      "in texels, 1 to 256\n") +
              build_usage },
        { "--range 1e-40, below a float",
          none,
          { "build", "sans.ttf", "--range", "1e-40" },
          2,
          std::string("glyph_atlas: --range: '1e-40' is out of range; R is the distance range "
                      "in texels, 1 to 256\n") +
              build_usage },
        { "--border -1",
          none,
          { "build", "sans.ttf", "--border", "-1" },
          2,
          std::string("glyph_atlas: --border: '-1' is out of range; B is the empty texels around each glyph, 0 to 64\n") + build_usage },
        { "--border 65",
          none,
          { "build", "sans.ttf", "--border", "65" },
          2,
          std::string("glyph_atlas: --border: '65' is out of range; B is the empty texels around each glyph, 0 to 64\n") + build_usage },
        { "--chars empty",
          none,
          { "build", "sans.ttf", "--chars", "" },
          2,
          std::string("glyph_atlas: --chars: empty item in ''\n") + build_usage },
        { "--chars backward range",
          none,
          { "build", "sans.ttf", "--chars", "90-65" },
          2,
          std::string("glyph_atlas: --chars: range '90-65' runs backwards\n") + build_usage },
        { "--chars past U+10FFFF",
          none,
          { "build", "sans.ttf", "--chars", "U+110000" },
          2,
          std::string("glyph_atlas: --chars: 'U+110000' is past U+10FFFF\n") + build_usage },
        { "--threads 0",
          none,
          { "build", "sans.ttf", "--threads", "0" },
          2,
          std::string("glyph_atlas: --threads: '0' is out of range; N is the number of threads, 1 to 1024\n") + build_usage },
        { "--max-size not a power of two",
          none,
          { "build", "sans.ttf", "--max-size", "1000" },
          2,
          std::string(
              "glyph_atlas: --max-size: S must be a power of two from 1 to 16384, not '1000'\n") +
              build_usage },
        { "--max-size past 16384",
          none,
          { "build", "sans.ttf", "--max-size", "32768" },
          2,
          std::string(
              "glyph_atlas: --max-size: '32768' is out of range; S is the largest atlas side in "
              "texels, 1 to 16384\n") +
              build_usage },
        { "--face -1",
          none,
          { "build", "sans.ttf", "--face", "-1" },
          2,
          std::string("glyph_atlas: --face: '-1' is out of range; I is the font's index in its collection, 0 to 2147483647\n") +
              build_usage },
        { "-o naming a folder",
          none,
          { "build", "sans.ttf", "-o", "out/" },
          2,
          std::string("glyph_atlas: --output: PREFIX 'out/' names a folder, not a file\n") +
              build_usage },

        // Failures of the input or the output: status 1, one line.
        { "no such font file",
          none,
          { "build", "missing.ttf" },
          1,
          "glyph_atlas: Cannot open file missing.ttf: No such file or directory\n" },
        { "a folder as the font",
          [](const temp_dir &d) { fs::create_directory(d.file("dir.ttf")); },
          { "build", "dir.ttf" },
          1,
          "glyph_atlas: dir.ttf: is a folder, not a font file\n" },
        { "a text file as the font",
          [](const temp_dir &d) { d.write("text.ttf", "These are not glyphs.\n"); },
          { "build", "text.ttf" },
          1,
          "glyph_atlas: text.ttf: not a usable font file\n" },
        { "an empty font file",
          [](const temp_dir &d) { d.write("empty.ttf", ""); },
          { "build", "empty.ttf" },
          1,
          "glyph_atlas: empty.ttf: not a usable font file\n" },
        { "DejaVu Sans cut to 1000 bytes",
          [](const temp_dir &d) {
              std::vector<unsigned char> f = read_bytes(DEJAVU_SANS);
              f.resize(1000);
              d.write("cut.ttf", f);
          },
          { "build", "cut.ttf" },
          1,
          "glyph_atlas: cut.ttf: not a usable font file\n" },
        { "a collection whose offset list runs past its end",
          [](const temp_dir &d) {
              std::vector<unsigned char> c = collection_of({ read_bytes(DEJAVU_SANS) });
              set_u32(c, 8, 1u << 28);
              d.write("many.ttc", c);
          },
          { "build", "many.ttc" },
          1,
          "glyph_atlas: many.ttc: not a usable font file\n" },
        { "--face 1 of a lone font",
          none,
          { "build", "sans.ttf", "--face", "1" },
          1,
          "glyph_atlas: sans.ttf: no face 1: the file holds 1 font\n" },
        { "--face 2 of a collection of two",
          [](const temp_dir &d) {
              d.write("two.ttc",
                      collection_of({ read_bytes(DEJAVU_SANS), read_bytes(DEJAVU_SERIF) }));
          },
          { "build", "two.ttc", "--face", "2" },
          1,
          "glyph_atlas: two.ttc: no face 2: the file holds 2 fonts\n" },
        { "no code point of the set in the font",
          none,
          { "build", "sans.ttf", "--chars", "0x4E00-0x4E0F" },
          1,
          "glyph_atlas: sans.ttf: the font has none of the code points asked for\n" },
        { "output folder missing",
          none,
          { "build", "sans.ttf", "-o", "nowhere/atlas" },
          1,
          "glyph_atlas: cannot write nowhere/atlas.png: No such file or directory\n" },
        // A folder stops even root, whom permissions do not.
        { "a folder where the JSON goes",
          [](const temp_dir &d) { fs::create_directory(d.file("sans.json")); },
          { "build", "sans.ttf" },
          1,
          "glyph_atlas: cannot write sans.json: Is a directory\n" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        temp_dir dir("glyph_atlas_test");
        fs::copy_file(DEJAVU_SANS, dir.file("sans.ttf"));
        c.setup(dir);
        const std::set<std::string> before = listing(dir);
        const run_result r = atlas_run(dir, c.args);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(before, listing(dir)) << "the folder changed";
    }
}

TEST(GlyphAtlasCommand, HelpDescribesEveryOption)
{
    temp_dir dir("glyph_atlas_test");
    const run_result top = atlas_run(dir, { "--help" });
    EXPECT_EQ(0, top.status);
    EXPECT_NE(std::string::npos, top.out.find("build"));
    const run_result build = atlas_run(dir, { "build", "--help" });
    EXPECT_EQ(0, build.status);
    for (const char *option :
         { "-o,--output", "--px", "--range", "--border", "--chars", "--chars-file", "--threads",
           "--max-size", "--max-pages", "--face", "--quiet", "parse it as an integer", "--type",
           "--correction" })
        EXPECT_NE(std::string::npos, build.out.find(option)) << option;
    const run_result version = atlas_run(dir, { "--version" });
    EXPECT_EQ(0, version.status);
    EXPECT_EQ(0u, version.out.find("glyph_atlas ")) << version.out;
    EXPECT_EQ(1, std::count(version.out.begin(), version.out.end(), '\n')) << version.out;
}

// Latin-1 and Latin Extended-A of DejaVu Sans, a font with GPOS kerning,
// read back and compared with the generator and stb_truetype.
TEST(GlyphAtlasBuild, DejaVuSansLatinMatchesGeneratorAndStb)
{
    temp_dir dir("glyph_atlas_test");
    fs::copy_file(DEJAVU_SANS, dir.file("DejaVuSans.ttf"));
    const run_result r =
        atlas_run(dir, { "build", "DejaVuSans.ttf", "--chars", "32-126,0xC0-0x17F" });
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out);
    const outputs o = read_outputs(dir, "DejaVuSans");
    // Not a terminal: no progress line, only the summary, which only the time
    // does not repeat from the files.
    const std::string head = "glyph_atlas: 287 glyphs, " + std::to_string(o.png.w) + "x" +
                             std::to_string(o.png.h) + " atlas, " +
                             std::to_string(o.doc["kerning"].size()) + " kerning pairs, ";
    const std::string tail = " s: DejaVuSans.{png,json,fnt,xml}\n";
    EXPECT_EQ(head, r.err.substr(0, head.size()));
    ASSERT_GT(r.err.size(), head.size() + tail.size());
    EXPECT_EQ(tail, r.err.substr(r.err.size() - tail.size()));
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    expect_atlas_holds_fields(DEJAVU_SANS, o, 32, 4.0f, 4);
    std::vector<uint32_t> codes = range_codes(32, 126), latin = range_codes(0xC0, 0x17F);
    codes.insert(codes.end(), latin.begin(), latin.end());
    expect_kerning_of_stb(DEJAVU_SANS, o, codes, 32);
    EXPECT_FALSE(o.doc["kerning"].empty()) << "DejaVu Sans kerns Latin pairs";

    const std::vector<bm_line> page = lines_of(o.fnt, "page");
    ASSERT_EQ(1u, page.size());
    EXPECT_EQ("DejaVuSans.png", page[0].keys.at("file"));
    EXPECT_EQ("DejaVuSans.png", o.doc["atlas"]["file"]);
    EXPECT_EQ("DejaVu Sans", lines_of(o.fnt, "info").at(0).keys.at("face"));
    EXPECT_EQ(json::array(), o.doc["missing"]);
}

// Other parameters, a CFF font, and --chars all on a small font.
TEST(GlyphAtlasBuild, FieldsMatchForOtherParametersAndFonts)
{
    static const struct {
        const char *description;
        const char *font;
        int px;
        float range;
        int border;
        const char *chars;
        const char *type, *correction;
    } cases[] = {
        { "TeX Gyre Cursor, CFF outlines", TEXGYRE_CURSOR, 32, 4.0f, 4, "32-126", "msdf", "clash" },
        { "small glyphs, no border, fractional range", DEJAVU_SANS, 9, 2.5f, 0, "33-126", "msdf",
          "clash" },
        { "large glyphs, wide border", DEJAVU_SERIF, 96, 8.0f, 12, "65-70,0x263A", "msdf",
          "clash" },
        { "every mapped code point", DEJAVU_MONO, 12, 4.0f, 2, "all", "msdf", "clash" },
        { "mtsdf, CFF outlines, full correction", TEXGYRE_CURSOR, 32, 4.0f, 4, "32-126", "mtsdf",
          "full" },
        { "mtsdf, clash repair only", DEJAVU_SERIF, 48, 6.0f, 3, "33-126", "mtsdf", "clash" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        temp_dir dir("glyph_atlas_test");
        std::ostringstream range;
        range << c.range;
        const run_result r = atlas_run(
            dir, { "build", c.font, "-o", "a", "--quiet", "--px", std::to_string(c.px), "--range",
                   range.str(), "--border", std::to_string(c.border), "--chars", c.chars,
                   "--type", c.type, "--correction", c.correction });
        ASSERT_EQ(0, r.status) << r.err;
        const outputs o = read_outputs(dir, "a");
        const bool mtsdf = std::string(c.type) == "mtsdf";
        EXPECT_EQ(mtsdf ? 4 : 3, o.png.channels);
        EXPECT_EQ(c.type, o.doc["atlas"]["type"]);
        EXPECT_EQ(c.correction, o.doc["atlas"]["correction"]);
        const std::vector<bm_line> field = lines_of(o.fnt, "distanceField");
        ASSERT_EQ(1u, field.size());
        EXPECT_EQ(c.type, field[0].keys.at("fieldType"));
        EXPECT_EQ(c.range, std::stof(field[0].keys.at("distanceRange")));
        expect_atlas_holds_fields(c.font, o, c.px, c.range, c.border,
                                  std::string(c.correction) == "clash" ? msdf_correction_clash
                                                                       : msdf_correction_true);
    }
}

// An mtsdf atlas is the msdf atlas of the same options with the true distance
// added: the same rectangles and metrics, and RGB equal byte for byte, under
// either correction; the corrected fields differ from the clash-repaired ones.
TEST(GlyphAtlasBuild, MtsdfRgbIsTheMsdfAtlas)
{
    temp_dir dir("glyph_atlas_test");
    for (const char *correction : { "full", "clash" }) {
        SCOPED_TRACE(correction);
        outputs o[2];
        for (int k = 0; k < 2; k++) {
            const std::string prefix = std::string(correction) + (k ? "-mtsdf" : "-msdf");
            const run_result r = atlas_run(dir, { "build", TEXGYRE_CURSOR, "-o", prefix, "--quiet",
                                                  "--chars", "32-126", "--correction", correction,
                                                  "--type", k ? "mtsdf" : "msdf" });
            ASSERT_EQ(0, r.status) << r.err;
            o[k] = read_outputs(dir, prefix);
        }
        ASSERT_EQ(3, o[0].png.channels);
        ASSERT_EQ(4, o[1].png.channels);
        ASSERT_EQ(o[0].png.w, o[1].png.w);
        ASSERT_EQ(o[0].png.h, o[1].png.h);
        size_t differ = 0, inked = 0;
        for (int y = 0; y < o[0].png.h; y++)
            for (int x = 0; x < o[0].png.w; x++) {
                for (int c = 0; c < 3; c++)
                    differ += o[0].png.at(x, y, c) != o[1].png.at(x, y, c);
                inked += o[1].png.at(x, y, 3) > 127;
            }
        EXPECT_EQ(0u, differ);
        EXPECT_GT(inked, 1000u) << "the alpha channel holds the glyphs";
        EXPECT_EQ(o[0].doc["glyphs"], o[1].doc["glyphs"]);
        EXPECT_EQ(lines_of(o[0].fnt, "char").size(), lines_of(o[1].fnt, "char").size());
    }
    const image full = load_png(dir.file("full-msdf.png")), clash = load_png(dir.file("clash-msdf.png"));
    EXPECT_NE(full.rgb, clash.rgb);
}

TEST(GlyphAtlasBuild, ThreadsDoNotChangeTheFiles)
{
    temp_dir dir("glyph_atlas_test");
    for (const char *threads : { "1", "8" }) {
        const run_result r =
            atlas_run(dir, { "build", DEJAVU_SANS, "-o", std::string("t") + threads, "--quiet",
                             "--chars", "32-126,0xC0-0x17F", "--threads", threads });
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
    }
    for (const char *ext : { ".png", ".json", ".fnt" }) {
        SCOPED_TRACE(ext);
        const std::string one = read_file(dir.file((std::string("t1") + ext).c_str()));
        const std::string eight = read_file(dir.file((std::string("t8") + ext).c_str()));
        EXPECT_FALSE(one.empty());
        // The page's file name is the one difference the prefixes make.
        std::string eight_renamed = eight;
        for (size_t at; (at = eight_renamed.find("t8.png")) != std::string::npos;)
            eight_renamed.replace(at, 6, "t1.png");
        EXPECT_TRUE(one == eight_renamed);
    }
}

// The encoder behind both the atlas and render's picture: what a PNG reader
// decodes is the image given, for grey and RGB, across several of the bands
// compressed apart (a quarter megabyte of filtered bytes each), and the bytes
// do not depend on the thread count.
TEST(GlyphAtlasPng, DecodesToTheImageGiven)
{
    static const struct {
        const char *description;
        int channels, width, height;
    } cases[] = {
        { "one grey pixel", 1, 1, 1 },
        { "grey, 2 bands: 373 rows of 700 + 1 filtered bytes each", 1, 700, 400 },
        { "RGB, 3 bands: 290 rows of 3 * 300 + 1 filtered bytes each", 3, 300, 700 },
        { "RGB, one column", 3, 1, 50 },
        { "RGBA, 2 bands", 4, 300, 300 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        // Smooth ramps with a speckle, so that every filter type wins on some row;
        // each channel differs, to catch swapped channels.
        std::vector<unsigned char> pixels((size_t)c.width * (size_t)c.height * (size_t)c.channels);
        uint32_t noise = 12345;
        for (size_t i = 0; i < pixels.size(); i++) {
            noise = noise * 1103515245u + 12345u;
            const size_t texel = i / (size_t)c.channels, ch = i % (size_t)c.channels;
            const size_t x = texel % (size_t)c.width, y = texel / (size_t)c.width;
            pixels[i] =
                (unsigned char)(x * (ch + 1) + y * 3 + ((noise >> 16) % 7 == 0 ? noise >> 24 : 0));
        }
        const std::string one = output_png(pixels, c.width, c.height, c.channels, 1);
        ASSERT_FALSE(one.empty());
        EXPECT_TRUE(one == output_png(pixels, c.width, c.height, c.channels, 5));
        int w = 0, h = 0, n = 0;
        unsigned char *p = stbi_load_from_memory(
            reinterpret_cast<const unsigned char *>(one.data()), (int)one.size(), &w, &h, &n, 0);
        ASSERT_NE(nullptr, p) << stbi_failure_reason();
        EXPECT_EQ(c.width, w);
        EXPECT_EQ(c.height, h);
        EXPECT_EQ(c.channels, n);
        if (w == c.width && h == c.height && n == c.channels) {
            EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), p));
        }
        stbi_image_free(p);
    }
}

TEST(GlyphAtlasPng, RefusesWhatItCannotEncode)
{
    static const struct {
        const char *description;
        size_t bytes;
        int width, height, channels;
    } cases[] = {
        { "grey and alpha", 2 * 4 * 4, 4, 4, 2 },
        { "five channels", 5 * 4 * 4, 4, 4, 5 },
        { "RGBA one byte short", 4 * 4 * 4 - 1, 4, 4, 4 },
        { "one byte short", 3 * 4 * 4 - 1, 4, 4, 3 },
        { "no rows", 0, 4, 0, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ("", output_png(std::vector<unsigned char>(c.bytes, 7), c.width, c.height,
                                 c.channels, 1));
    }
}

// Face 1 of a collection of DejaVu Sans and DejaVu Serif draws DejaVu Serif.
TEST(GlyphAtlasBuild, FaceChoosesTheCollectionsFont)
{
    temp_dir dir("glyph_atlas_test");
    dir.write("pair.ttc", collection_of({ read_bytes(DEJAVU_SANS), read_bytes(DEJAVU_SERIF) }));
    const std::vector<std::string> common = { "--quiet", "--chars", "32-126" };
    auto build = [&](std::vector<std::string> args) {
        args.insert(args.end(), common.begin(), common.end());
        const run_result r = atlas_run(dir, args);
        EXPECT_EQ(0, r.status) << r.err;
    };
    build({ "build", "pair.ttc", "--face", "1", "-o", "face1" });
    build({ "build", "pair.ttc", "-o", "face0" });
    build({ "build", DEJAVU_SERIF, "-o", "serif" });
    build({ "build", DEJAVU_SANS, "-o", "sans" });
    EXPECT_TRUE(read_file(dir.file("face1.png")) == read_file(dir.file("serif.png")));
    EXPECT_TRUE(read_file(dir.file("face0.png")) == read_file(dir.file("sans.png")));
    const outputs face1 = read_outputs(dir, "face1"), serif = read_outputs(dir, "serif");
    EXPECT_EQ(serif.doc["glyphs"], face1.doc["glyphs"]);
    EXPECT_EQ(serif.doc["kerning"], face1.doc["kerning"]);
    EXPECT_EQ(1, face1.doc["font"]["face"]);
    EXPECT_EQ("pair.ttc", face1.doc["font"]["file"]);
    EXPECT_EQ("DejaVu Serif", face1.doc["font"]["family"]);
}

TEST(GlyphAtlasBuild, MissingCodePointsAreCountedAndListed)
{
    temp_dir dir("glyph_atlas_test");
    const run_result r = atlas_run(
        dir, { "build", DEJAVU_SANS, "-o", "m", "--quiet", "--chars", "65,0x4E00,0x4E01" });
    ASSERT_EQ(0, r.status);
    EXPECT_EQ("glyph_atlas: skipped 2 code points that the font lacks\n", r.err);
    const outputs o = read_outputs(dir, "m");
    EXPECT_EQ(json::array({ 0x4E00, 0x4E01 }), o.doc["missing"]);
    ASSERT_EQ(1u, o.by_code.size());
    EXPECT_EQ(65, o.by_code[0]["codepoint"]);
    EXPECT_EQ(1, lines_of(o.fnt, "chars").at(0).num("count"));
}

// Four fields of 16 x 16 texels (a 256-unit square is 8 pixels at 32 px,
// and the border adds 4 on each side) take 17 x 17 with their spacing. Sizes
// are tried by area: 32 x 32 and 64 x 16 hold one and three, 64 x 32 three,
// 128 x 16 is wider than --max-size 64 and is passed over, and 64 x 64 holds
// all four in a 2 x 2 grid.
TEST(GlyphAtlasBuild, MaxSizeSkipsOnlyTheWiderSizes)
{
    const TtGlyph square = {
        { 0, 0, 256, 256 },
        { { { 0, 0, true }, { 0, 256, true }, { 256, 256, true }, { 256, 0, true } } },
        false
    };
    temp_dir dir("glyph_atlas_test");
    dir.write("squares.ttf",
              truetype_font({ { { 0, 0, 0, 0 }, {}, true }, square, square, square, square },
                            cmap_table('A', { 1, 2, 3, 4 })));
    const run_result r = atlas_run(
        dir, { "build", "squares.ttf", "--quiet", "--chars", "65-68", "--max-size", "64" });
    ASSERT_EQ(0, r.status) << r.err;
    const outputs o = read_outputs(dir, "squares");
    EXPECT_EQ(64, o.png.w);
    EXPECT_EQ(64, o.png.h);
    for (const json &g : o.by_code) {
        EXPECT_EQ(16, g["atlas"]["w"]);
        EXPECT_EQ(16, g["atlas"]["h"]);
    }
}

static std::pair<std::string, int> run_on_terminal(const temp_dir &dir,
                                                   const std::vector<std::string> &args);

// With one page allowed, the limit names what the set needs: the atlas the
// same build makes without it. The set is refused before its fields are made, from their predicted
// sizes, so this also shows the prediction exact.
TEST(GlyphAtlasBuild, TooLargeSaysWhatItNeeds)
{
    const struct {
        const char *description;
        const char *font;
        std::vector<std::string> options;
        size_t glyphs;
    } cases[] = {
        { "DejaVu Sans, defaults", DEJAVU_SANS, {}, 95 },
        { "TeX Gyre Cursor, CFF", TEXGYRE_CURSOR, { "--chars", "32-126,0xC0-0xFF" }, 95 + 64 },
        { "DejaVu Serif, large, no border", DEJAVU_SERIF, { "--px", "100", "--border", "0" }, 95 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        temp_dir dir("glyph_atlas_test");
        std::vector<std::string> args = { "build", c.font, "--quiet", "-o" };
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::vector<std::string> free_args = args;
        free_args.insert(free_args.begin() + 4, "free");
        ASSERT_EQ(0, atlas_run(dir, free_args).status);
        const outputs free_size = read_outputs(dir, "free");
        const int w = free_size.doc["atlas"]["width"], h = free_size.doc["atlas"]["height"];
        ASSERT_EQ(c.glyphs, free_size.by_code.size());

        const std::set<std::string> before = listing(dir);
        std::vector<std::string> capped_args = args;
        capped_args.insert(capped_args.begin() + 4, "capped");
        capped_args.push_back("--max-size");
        capped_args.push_back(std::to_string(w / 2));
        capped_args.push_back("--max-pages");
        capped_args.push_back("1");
        const std::string message = "glyph_atlas: " + std::to_string(c.glyphs) + " glyphs need a " +
                                    std::to_string(w) + "x" + std::to_string(h) +
                                    " atlas, more than --max-size " + std::to_string(w / 2);
        const run_result r = atlas_run(dir, capped_args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(message + "\n", r.err);
        // On a terminal no progress line comes first: no field was made.
        capped_args.erase(std::find(capped_args.begin(), capped_args.end(), "--quiet"));
        const auto shown = run_on_terminal(dir, capped_args);
        EXPECT_EQ(1, shown.second);
        EXPECT_EQ(message + "\r\n", shown.first);
        EXPECT_EQ(before, listing(dir));
    }
}

// Drawn from the atlas as the JSON says, the straight edges of DejaVu Sans's
// 'I' (a bare rectangle) fall where its outline is: a half-texel slip in the
// plane box would move them by half a pixel.
TEST(GlyphAtlasBuild, PlaneBoxPutsEdgesOnTheOutline)
{
    temp_dir dir("glyph_atlas_test");
    ASSERT_EQ(0, atlas_run(dir, { "build", DEJAVU_SANS, "-o", "i", "--quiet", "--chars", "73",
                                  "--px", "48" })
                     .status);
    const outputs o = read_outputs(dir, "i");
    const json &g = o.by_code.at(0);
    const double range = o.doc["atlas"]["distance_range"];
    test_font f(DEJAVU_SANS);
    ASSERT_TRUE(f.ok);
    const double scale = (double)stbtt_ScaleForPixelHeight(&f.info, 48.0f);
    int x0, y0, x1, y1;
    ASSERT_TRUE(stbtt_GetCodepointBox(&f.info, 'I', &x0, &y0, &x1, &y1));

    const int ax = g["atlas"]["x"], ay = g["atlas"]["y"], w = g["atlas"]["w"], h = g["atlas"]["h"];
    const double left = g["plane"]["left"], top = g["plane"]["top"];
    // The median of a texel's channels, as a signed distance in pixels.
    auto dist = [&](int x, int y) {
        int v[3];
        for (int c = 0; c < 3; c++)
            v[c] = o.png.at(ax + x, ay + y, c);
        std::sort(v, v + 3);
        return ((double)v[1] / 255.0 - 0.5) * range;
    };
    // Where the distance crosses 0 along a row or column, in plane
    // coordinates: texel i's centre sits at edge + i + 0.5.
    auto crossing = [](double edge, int n, const std::function<double(int)> &d,
                       bool rising) -> double {
        for (int i = 0; i + 1 < n; i++) {
            const double a = d(i), b = d(i + 1);
            if ((rising && a < 0 && b >= 0) || (!rising && a >= 0 && b < 0))
                return edge + i + 0.5 + a / (a - b);
        }
        return NAN;
    };
    const int mid_row = h / 2, mid_col = w / 2;
    const double l = crossing(
        left, w, [&](int x) { return dist(x, mid_row); }, true);
    const double r = crossing(
        left, w, [&](int x) { return dist(x, mid_row); }, false);
    const double t = crossing(
        top, h, [&](int y) { return dist(mid_col, y); }, true);
    const double b = crossing(
        top, h, [&](int y) { return dist(mid_col, y); }, false);
    // One byte step is range / 255 pixels; the edges are straight, so the
    // linear read between two samples is exact up to that.
    const double tolerance = 2.0 * range / 255.0;
    EXPECT_NEAR((double)x0 * scale, l, tolerance);
    EXPECT_NEAR((double)x1 * scale, r, tolerance);
    EXPECT_NEAR(-(double)y1 * scale, t, tolerance);
    EXPECT_NEAR(-(double)y0 * scale, b, tolerance);
}

// A glyph of one square contour, size font units a side.
static TtGlyph square(int size)
{
    return { { 0, 0, size, size },
             { { { 0, 0, true }, { 0, size, true }, { size, size, true }, { size, 0, true } } },
             false };
}

// A TrueType font of three squares mapped from A, V and W, kerned by a 'kern'
// table alone (no GPOS): A V -80, V A -60, W W 40 and A W 0 font units.
static std::vector<uint8_t> kern_table_font()
{
    // A is glyph 1, V glyph 2, W glyph 3; the code points between map to none.
    std::vector<unsigned> map('W' - 'A' + 1, 0);
    map['A' - 'A'] = 1;
    map['V' - 'A'] = 2;
    map['W' - 'A'] = 3;
    std::vector<SfntTable> tables = truetype_tables(
        { square(100), square(300), square(400), square(500) }, cmap_table('A', map));
    // Version 0, one horizontal format 0 subtable, pairs sorted by glyph pair.
    const int pairs[][3] = { { 1, 2, -80 }, { 1, 3, 0 }, { 2, 1, -60 }, { 3, 3, 40 } };
    Bytes kern;
    kern.u16(0).u16(1);
    kern.u16(0).u16(14 + 6 * 4).u16(1).u16(4).u16(24).u16(2).u16(0);
    for (const auto &p : pairs)
        kern.u16((unsigned)p[0]).u16((unsigned)p[1]).s16(p[2]);
    tables.push_back({ "kern", kern });
    return sfnt(0x00010000, tables);
}

TEST(GlyphAtlasBuild, KernTablePairsAmongTheChosenCodePoints)
{
    temp_dir dir("glyph_atlas_test");
    const std::string path = dir.write("kern.ttf", kern_table_font());
    ASSERT_EQ(0, atlas_run(dir, { "build", "kern.ttf", "--quiet", "--chars", "65,86" }).status);
    const outputs o = read_outputs(dir, "kern");
    // 32 px over ascent 800 - descent -224 is 1/32 pixel per unit; W is not
    // chosen, so neither of its pairs appears.
    const json want = json::parse(R"([ { "first": 65, "second": 86, "amount": -2.5 },
                                       { "first": 86, "second": 65, "amount": -1.875 } ])");
    EXPECT_EQ(want, o.doc["kerning"]);
    // -2.5 and -1.875 rounded to the nearest texel, halves up: -2 and -2.
    const std::vector<bm_line> kernings = lines_of(o.fnt, "kerning");
    ASSERT_EQ(2u, kernings.size());
    EXPECT_EQ(-2, kernings[0].num("amount"));
    EXPECT_EQ(-2, kernings[1].num("amount"));
    expect_kerning_of_stb(path.c_str(), o, { 65, 86 }, 32);

    ASSERT_EQ(
        0,
        atlas_run(dir, { "build", "kern.ttf", "-o", "w", "--quiet", "--chars", "65-87" }).status);
    const outputs w = read_outputs(dir, "w");
    // W W's 40 units are 1.25 pixels; A W's zero is no pair.
    EXPECT_EQ(3u, w.doc["kerning"].size());
    expect_kerning_of_stb(path.c_str(), w, range_codes(65, 87), 32);
}

// A glyph whose stored box is inverted would get a field placed off its
// outline, or stored bottom row first; like a glyph that the font check
// refuses, it is kept without outline and with its advance, the rest of the
// font drawn, and the count of both said once.
TEST(GlyphAtlasBuild, MalformedGlyphsKeepOnlyTheirAdvance)
{
    // The same 500-unit square each time, 15.625 pixels at 32 px; inverted by
    // 100 units, 3.125 pixels, a box is still 8 - 3 = 5 texels wide with the
    // border of 4, so the generator alone would make a field of it.
    static const struct {
        const char *description;
        int box[4];  // xMin, yMin, xMax, yMax as stored
        bool placed;
    } cases[] = {
        { "the box of the outline", { 0, 0, 500, 500 }, true },
        { "xMin > xMax", { 300, 0, 200, 500 }, false },
        { "yMin > yMax", { 0, 300, 500, 200 }, false },
        { "inverted on both axes", { 300, 300, 200, 200 }, false },
        { "xMin = xMax: a line, not inverted", { 250, 0, 250, 500 }, true },
        { "a point-count past the glyph: the font check refuses it", { 0, 0, 500, 500 }, false },
    };
    const size_t unreadable = 5;  // the row whose glyph data is broken below
    std::vector<TtGlyph> glyphs = { { { 0, 0, 0, 0 }, {}, true } };
    std::vector<unsigned> map;
    for (const auto &c : cases) {
        glyphs.push_back(
            { { c.box[0], c.box[1], c.box[2], c.box[3] },
              { { { 0, 0, true }, { 0, 500, true }, { 500, 500, true }, { 500, 0, true } } },
              false });
        map.push_back((unsigned)glyphs.size() - 1);
    }
    std::vector<uint8_t> ttf = truetype_font(glyphs, cmap_table('A', map));
    // The glyph's one contour ends at point 32767 of its four.
    const size_t glyf = get_u32(ttf, sfnt_record(ttf, "glyf") + 8);
    const size_t loca = get_u32(ttf, sfnt_record(ttf, "loca") + 8);
    const size_t at = glyf + get_u32(ttf, loca + 4 * (unreadable + 1)) + 10;
    ttf[at] = 0x7F;
    ttf[at + 1] = 0xFF;

    temp_dir dir("glyph_atlas_test");
    dir.write("bad.ttf", ttf);
    const std::string chars = "65-" + std::to_string('A' + std::size(cases) - 1);
    const run_result r = atlas_run(dir, { "build", "bad.ttf", "--quiet", "--chars", chars });
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("glyph_atlas: 4 malformed glyphs kept without outline, with their advance\n", r.err);
    const outputs o = read_outputs(dir, "bad");
    ASSERT_EQ(std::size(cases), o.by_code.size());
    const std::vector<bm_line> chars_fnt = lines_of(o.fnt, "char");
    ASSERT_EQ(std::size(cases), chars_fnt.size());
    for (size_t k = 0; k < std::size(cases); k++) {
        SCOPED_TRACE(cases[k].description);
        const json &g = o.by_code[k];
        EXPECT_EQ('A' + (int)k, g["codepoint"]);
        EXPECT_EQ(cases[k].placed, g.contains("atlas"));
        EXPECT_EQ(cases[k].placed, g.contains("plane"));
        EXPECT_EQ(1000.0 / 32.0, g["advance"]);  // every glyph's advance, at 1/32 pixel per unit
        EXPECT_EQ(cases[k].placed, chars_fnt[k].num("width") > 0);
    }
}

// Runs the tool in dir with its standard error on a terminal (standard
// output and input stay where they are) and returns what the terminal showed
// and the exit status.
static std::pair<std::string, int> run_on_terminal(const temp_dir &dir,
                                                   const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    const std::string bin = GLYPH_ATLAS_BIN;
    argv.push_back(const_cast<char *>(bin.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return { "openpty failed", -1 };
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        dup2(slave, STDERR_FILENO);
        close(slave);
        if (chdir(dir.path.c_str()) != 0)
            _exit(126);
        execv(bin.c_str(), argv.data());
        _exit(127);
    }
    close(slave);
    std::string shown;
    char buf[4096];
    ssize_t n;
    // The terminal reports an error once the child's side is closed.
    while ((n = read(master, buf, sizeof buf)) > 0)
        shown.append(buf, (size_t)n);
    close(master);
    int ws = 0;
    waitpid(pid, &ws, 0);
    return { shown, WIFEXITED(ws) ? WEXITSTATUS(ws) : -1 };
}

TEST(GlyphAtlasCommand, ProgressOnATerminalUnlessQuiet)
{
    temp_dir dir("glyph_atlas_test");
    const auto shown = run_on_terminal(dir, { "build", DEJAVU_SANS, "-o", "p", "--threads", "2" });
    EXPECT_EQ(0, shown.second);
    // The line is redrawn in place and ends on the full count; the summary follows.
    EXPECT_NE(std::string::npos, shown.first.find("\rglyph_atlas: fields 95/95\r\n"))
        << shown.first;
    EXPECT_NE(std::string::npos, shown.first.find("glyph_atlas: 95 glyphs, ")) << shown.first;
    const auto quiet = run_on_terminal(dir, { "build", DEJAVU_SANS, "-o", "q", "--quiet" });
    EXPECT_EQ(0, quiet.second);
    EXPECT_EQ("", quiet.first);
}

TEST(GlyphAtlasCommand, SummaryCountsInTheSingular)
{
    temp_dir dir("glyph_atlas_test");
    const run_result r = atlas_run(dir, { "build", DEJAVU_SANS, "-o", "one", "--chars", "65" });
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(0u, r.err.find("glyph_atlas: 1 glyph, ")) << r.err;
    // DejaVu Sans kerns A against itself: one pair.
    ASSERT_EQ(1u, read_outputs(dir, "one").doc["kerning"].size());
    EXPECT_NE(std::string::npos, r.err.find(" atlas, 1 kerning pair, ")) << r.err;
}

// FreeType's walk of the font's Unicode character map, which shares no code
// with stb_truetype, finds the same code points as --chars all.
TEST(GlyphAtlasBuild, AllIsEveryCodePointTheFontMaps)
{
    FT_Library ft;
    ASSERT_EQ(0, FT_Init_FreeType(&ft));
    for (const char *path : { DEJAVU_MONO, TEXGYRE_CURSOR }) {
        SCOPED_TRACE(path);
        FT_Face face;
        ASSERT_EQ(0, FT_New_Face(ft, path, 0, &face));
        ASSERT_EQ(0, FT_Select_Charmap(face, FT_ENCODING_UNICODE));
        std::vector<uint32_t> want;
        FT_UInt gid = 0;
        for (FT_ULong c = FT_Get_First_Char(face, &gid); gid != 0;
             c = FT_Get_Next_Char(face, c, &gid))
            want.push_back((uint32_t)c);
        FT_Done_Face(face);

        temp_dir dir("glyph_atlas_test");
        const run_result r = atlas_run(
            dir, { "build", path, "-o", "all", "--quiet", "--px", "8", "--chars", "all" });
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
        const outputs o = read_outputs(dir, "all");
        std::vector<uint32_t> got;
        for (const json &g : o.by_code)
            got.push_back(g["codepoint"]);
        EXPECT_GT(got.size(), 300u);
        EXPECT_EQ(want, got);
    }
    FT_Done_FreeType(ft);
}

// A set larger than one page goes onto pages of --max-size: each checked
// against the generator like a single atlas, all of one size, numbered files, and the same bytes whatever the thread count.
// --max-pages refuses a set that needs more pages, before any field is made.
TEST(GlyphAtlasBuild, SetsLargerThanAPageGoOntoPages)
{
    temp_dir dir("glyph_atlas_test");
    const std::vector<std::string> args = { "build", DEJAVU_SANS, "--quiet", "--px", "16",
                                            "--chars", "all", "--max-size", "512" };
    std::vector<std::string> one = args, eight = args;
    one.insert(one.end(), { "-o", "one", "--threads", "1" });
    eight.insert(eight.end(), { "-o", "eight", "--threads", "8" });
    ASSERT_EQ(0, atlas_run(dir, one).status);
    ASSERT_EQ(0, atlas_run(dir, eight).status);
    const outputs o = read_outputs(dir, "one");
    ASSERT_GT(o.pages.size(), 2u);
    expect_atlas_holds_fields(DEJAVU_SANS, o, 16, 4.0f, 4);
    const std::vector<bm_line> pages = lines_of(o.fnt, "page");
    for (size_t p = 0; p < o.pages.size(); p++) {
        SCOPED_TRACE("page " + std::to_string(p));
        EXPECT_EQ(p == 0 ? "one.png" : "one-" + std::to_string(p) + ".png",
                  pages[p].keys.at("file"));
        // BMFont readers take scaleW and scaleH for every page.
        EXPECT_EQ(512, o.pages[p].w);
        EXPECT_EQ(512, o.pages[p].h);
        const std::string a = read_file(dir.file(pages[p].keys.at("file").c_str()));
        std::string b_name = pages[p].keys.at("file");
        b_name.replace(0, 3, "eight");
        EXPECT_TRUE(a == read_file(dir.file(b_name.c_str())));
    }
    // A page holds a run of neighbouring code points: the pages of the glyphs
    // never go back.
    long last_page = 0;
    for (const bm_line &c : lines_of(o.fnt, "char"))
        if (c.num("width") > 0) {
            EXPECT_GE(c.num("page"), last_page) << "U+" << std::hex << c.num("id");
            last_page = std::max(last_page, c.num("page"));
        }

    const std::string n = std::to_string(o.pages.size());
    const std::string fewer = std::to_string(o.pages.size() - 1);
    std::vector<std::string> capped = args;
    capped.insert(capped.end(), { "-o", "capped", "--max-pages", fewer });
    const std::set<std::string> before = listing(dir);
    const run_result r = atlas_run(dir, capped);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("glyph_atlas: " + std::to_string(o.doc["glyphs"].size()) +
                  " glyphs need more than --max-pages " + fewer + " pages of 512x512\n",
              r.err);
    EXPECT_EQ(before, listing(dir));
    capped.back() = n;
    EXPECT_EQ(0, atlas_run(dir, capped).status);
}

// Code points that map to one glyph share its rectangle, and each is listed:
// A, B and D map to one square, C to another.
TEST(GlyphAtlasBuild, CodePointsOfOneGlyphShareItsRectangle)
{
    temp_dir dir("glyph_atlas_test");
    const std::string path = dir.write(
        "shared.ttf", truetype_font({ { { 0, 0, 0, 0 }, {}, true }, square(300), square(500) },
                                    cmap_table('A', { 1, 1, 2, 1 })));
    ASSERT_EQ(0, atlas_run(dir, { "build", "shared.ttf", "--quiet", "--chars", "65-68" }).status);
    const outputs o = read_outputs(dir, "shared");
    expect_atlas_holds_fields(path.c_str(), o, 32, 4.0f, 4);
    const std::vector<bm_line> chars = lines_of(o.fnt, "char");
    ASSERT_EQ(4u, chars.size());
    std::set<std::pair<long, long>> rects;
    for (const bm_line &c : chars)
        rects.insert({ c.num("x"), c.num("y") });
    EXPECT_EQ(2u, rects.size());
    EXPECT_EQ(chars[0].keys, [&] {
        auto keys = chars[1].keys;
        keys["id"] = "65";
        return keys;
    }());
    // The JSON lists the two glyphs once each; the code points map onto them.
    EXPECT_EQ(2u, o.doc["glyphs"].size());
    ASSERT_EQ(4u, o.by_code.size());
    EXPECT_EQ(o.by_code[0]["atlas"], o.by_code[3]["atlas"]);
    EXPECT_NE(o.by_code[0]["atlas"], o.by_code[2]["atlas"]);
    // The fixture has no OS/2, no post and no H or x: no line metric is guessed.
    for (const char *key : { "cap_height", "x_height", "underline_position", "underline_thickness" })
        EXPECT_FALSE(o.doc["font"].contains(key)) << key;
}

// Style flags and line metrics, against FreeType's reading of the same
// tables: the style flags it derives, OS/2's heights (or, before OS/2
// version 2, the tops of H and x) and post's underline.
TEST(GlyphAtlasBuild, StyleAndLineMetricsAsFreeTypeReadsThem)
{
    FT_Library ft;
    ASSERT_EQ(0, FT_Init_FreeType(&ft));
    const std::string dejavu = FONT_DIR_DEJAVU, gyre = FONT_DIR_TEXGYRE;
    static const struct {
        std::string font;
        bool bold, italic;
    } cases[] = {
        { dejavu + "/DejaVuSans.ttf", false, false },
        { dejavu + "/DejaVuSans-Bold.ttf", true, false },
        { dejavu + "/DejaVuSerif-Italic.ttf", false, true },
        { dejavu + "/DejaVuSansMono-BoldOblique.ttf", true, true },
        { gyre + "/texgyrecursor-italic.otf", false, true },
        { gyre + "/texgyrecursor-bold.otf", true, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.font);
        FT_Face face;
        ASSERT_EQ(0, FT_New_Face(ft, c.font.c_str(), 0, &face));
        EXPECT_EQ(c.bold, (face->style_flags & FT_STYLE_FLAG_BOLD) != 0);
        EXPECT_EQ(c.italic, (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0);
        temp_dir dir("glyph_atlas_test");
        ASSERT_EQ(0, atlas_run(dir, { "build", c.font, "-o", "s", "--quiet", "--chars", "65" })
                         .status);
        const outputs o = read_outputs(dir, "s");
        const bm_line info = lines_of(o.fnt, "info").at(0);
        EXPECT_EQ(c.bold, info.num("bold"));
        EXPECT_EQ(c.italic, info.num("italic"));
        const std::string xml = read_file(dir.file("s.xml"));
        EXPECT_NE(std::string::npos, xml.find(std::string(" bold=\"") + (c.bold ? "1" : "0") +
                                              "\" italic=\"" + (c.italic ? "1" : "0") + "\""));
        EXPECT_EQ(c.bold, o.doc["font"]["bold"]);
        EXPECT_EQ(c.italic, o.doc["font"]["italic"]);

        test_font f(c.font.c_str());
        ASSERT_TRUE(f.ok);
        const double scale = (double)stbtt_ScaleForPixelHeight(&f.info, 32.0f);
        const TT_OS2 *os2 = (const TT_OS2 *)FT_Get_Sfnt_Table(face, FT_SFNT_OS2);
        ASSERT_NE(nullptr, os2);
        auto top_of = [&](char letter) {
            EXPECT_EQ(0, FT_Load_Char(face, (FT_ULong)letter, FT_LOAD_NO_SCALE));
            FT_BBox box;
            FT_Outline_Get_CBox(&face->glyph->outline, &box);
            return (double)box.yMax;
        };
        const bool stated = os2->version >= 2;
        EXPECT_EQ((stated ? os2->sCapHeight : top_of('H')) * scale, o.doc["font"]["cap_height"]);
        EXPECT_EQ((stated ? os2->sxHeight : top_of('x')) * scale, o.doc["font"]["x_height"]);
        // FreeType's face->underline_position is moved to the line's centre;
        // the table holds its top.
        const TT_Postscript *post = (const TT_Postscript *)FT_Get_Sfnt_Table(face, FT_SFNT_POST);
        ASSERT_NE(nullptr, post);
        EXPECT_EQ(post->underlinePosition * scale, o.doc["font"]["underline_position"]);
        EXPECT_EQ(post->underlineThickness * scale, o.doc["font"]["underline_thickness"]);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(ft);
}

// BMFont readers parse the range as an integer: a fraction is written as it
// is and warned about, a whole number is not.
TEST(GlyphAtlasBuild, FractionalRangeWarns)
{
    static const struct {
        const char *range;
        const char *warning;
    } cases[] = {
        { "2.5", "glyph_atlas: --range 2.5 is not a whole number: BMFont readers parse "
                 "distanceRange as an integer and will read 2\n" },
        { "6", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.range);
        temp_dir dir("glyph_atlas_test");
        const run_result r =
            atlas_run(dir, { "build", DEJAVU_SANS, "-o", "r", "--quiet", "--range", c.range });
        ASSERT_EQ(0, r.status);
        EXPECT_EQ(c.warning, r.err);
        const std::vector<bm_line> field = lines_of(read_outputs(dir, "r").fnt, "distanceField");
        ASSERT_EQ(1u, field.size());
        EXPECT_EQ("msdf", field[0].keys.at("fieldType"));
        EXPECT_EQ(c.range, field[0].keys.at("distanceRange"));
        EXPECT_NE(std::string::npos,
                  read_file(dir.file("r.xml"))
                      .find(std::string("<distanceField fieldType=\"msdf\" distanceRange=\"") +
                            c.range + "\"/>"));
    }
}

// --chars-file takes every code point of a text but the control characters,
// from a file or standard input, alone or with --chars; a file that is not
// UTF-8 is refused with the offset of its first bad byte.
TEST(GlyphAtlasCommand, CharsFromAText)
{
    temp_dir dir("glyph_atlas_test");
    dir.write("text.txt", std::string("Hall\xC3\xB6\tHall\xC3\xB6\r\nab\n"));
    dir.write("bad.txt", std::string("ab\xC3(\n"));
    auto codes_of = [&](const std::string &prefix) {
        std::vector<long> codes;
        const outputs o = read_outputs(dir, prefix);
        for (const json &c : o.doc["codepoints"])
            codes.push_back(c["codepoint"]);
        return codes;
    };
    ASSERT_EQ(0, atlas_run(dir, { "build", DEJAVU_SANS, "-o", "f", "-q", "--chars-file",
                                  "text.txt" })
                     .status);
    EXPECT_EQ((std::vector<long>{ 'H', 'a', 'b', 'l', 0xF6 }), codes_of("f"));
    ASSERT_EQ(0, atlas_run(dir, { "build", DEJAVU_SANS, "-o", "u", "-q", "--chars-file",
                                  "text.txt", "--chars", "0x41,0x61" })
                     .status);
    EXPECT_EQ((std::vector<long>{ 'A', 'H', 'a', 'b', 'l', 0xF6 }), codes_of("u"));
    const run_result piped =
        run("/bin/sh",
            { "-c", std::string("printf 'zz' | '") + GLYPH_ATLAS_BIN + "' build '" + DEJAVU_SANS +
                        "' -o s -q --chars-file -" },
            dir.path);
    ASSERT_EQ(0, piped.status) << piped.err;
    EXPECT_EQ((std::vector<long>{ 'z' }), codes_of("s"));

    const std::set<std::string> before = listing(dir);
    run_result r = atlas_run(dir, { "build", DEJAVU_SANS, "-o", "b", "--chars-file", "bad.txt" });
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("glyph_atlas: bad.txt is not UTF-8 text (byte 2)\n", r.err);
    r = atlas_run(dir, { "build", DEJAVU_SANS, "-o", "b", "--chars-file", "none.txt" });
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("glyph_atlas: cannot read none.txt: No such file or directory\n", r.err);
    EXPECT_EQ(before, listing(dir));
}

// A family name with the characters each form must not take as they are: the
// XML escapes them and the text form keeps them inside its quotes.
TEST(GlyphAtlasBuild, FamilyNameEscapedInTheXml)
{
    const std::string family = "A&B <\"x\"> 'y'";
    Bytes name;
    name.u16(0).u16(1).u16(6 + 12);
    name.u16(3).u16(1).u16(0x409).u16(1).u16((unsigned)(2 * family.size())).u16(0);
    for (char c : family)
        name.u16((unsigned char)c);
    std::vector<SfntTable> tables =
        truetype_tables({ { { 0, 0, 0, 0 }, {}, true }, square(400) }, cmap_table('A', { 1 }));
    tables.push_back({ "name", name });
    temp_dir dir("glyph_atlas_test");
    dir.write("named.ttf", sfnt(0x00010000, tables));
    const run_result r = atlas_run(dir, { "build", "named.ttf", "--quiet", "--chars", "65" });
    ASSERT_EQ(0, r.status) << r.err;
    const std::string xml = read_file(dir.file("named.xml"));
    EXPECT_NE(std::string::npos,
              xml.find("<info face=\"A&amp;B &lt;&quot;x&quot;&gt; &apos;y&apos;\" size=\"32\""))
        << xml.substr(0, 200);
    EXPECT_EQ(family, read_outputs(dir, "named").doc["font"]["family"]);
    // The text form has no escapes: a quote becomes an apostrophe.
    EXPECT_EQ(0u, read_file(dir.file("named.fnt")).find("info face=\"A&B <'x'> 'y'\" size=32 "));
    EXPECT_EQ(0u, xml.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<font>\n"));
    EXPECT_NE(std::string::npos, xml.find("</font>\n"));
}

// Several fonts in fallback order: each code point's glyph comes from the
// first font that maps it (FreeType's character maps say which and at what
// index), --text adds what shaping gives and names what no font has, and a
// text file gives the same atlas as the same text on the command line.
TEST(GlyphAtlasBuild, SeveralFontsAndShapedText)
{
    temp_dir dir("glyph_atlas_fonts");
    const std::vector<const char *> fonts = { DEJAVU_SANS, IPA_GOTHIC };
    // A, hiragana A (only IPA Gothic has it), the fi ligature's letters.
    const std::vector<uint32_t> codes = { 0x41, 0x66, 0x69, 0x3042 };
    const run_result r = atlas_run(dir, { "build", DEJAVU_SANS, IPA_GOTHIC, "--chars",
                                          "0x41,0x66,0x69,0x3042", "--text",
                                          "fi \xe3\x81\x82\xf4\x8f\xbf\xbd", "-q", "-o", "two" });
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("glyph_atlas: no font has a glyph for U+10FFFD in the text; left out\n", r.err);
    const outputs o = read_outputs(dir, "two");
    ASSERT_EQ(2u, o.doc["fonts"].size());
    EXPECT_EQ(std::string(DEJAVU_SANS), o.doc["fonts"][0]["path"]);
    EXPECT_EQ(std::string(IPA_GOTHIC), o.doc["fonts"][1]["path"]);

    FT_Library ft;
    ASSERT_EQ(0, FT_Init_FreeType(&ft));
    std::vector<FT_Face> faces(fonts.size());
    for (size_t f = 0; f < fonts.size(); f++)
        ASSERT_EQ(0, FT_New_Face(ft, fonts[f], 0, &faces[f]));
    ASSERT_EQ(codes.size(), o.by_code.size());
    for (size_t k = 0; k < codes.size(); k++) {
        SCOPED_TRACE(codes[k]);
        int want_font = -1;
        FT_UInt want_index = 0;
        for (size_t f = 0; f < faces.size() && want_font < 0; f++)
            if ((want_index = FT_Get_Char_Index(faces[f], codes[k])) != 0)
                want_font = (int)f;
        EXPECT_EQ(codes[k], o.by_code[k]["codepoint"]);
        EXPECT_EQ(want_font, o.by_code[k]["font"]);
        EXPECT_EQ((int)want_index, o.by_code[k]["index"]);
    }
    for (FT_Face f : faces)
        FT_Done_Face(f);
    FT_Done_FreeType(ft);

    // DejaVu Sans shapes "fi" into one glyph that no code point maps; with
    // the text's space, the atlas has two glyphs more than its code points.
    EXPECT_EQ(codes.size() + 2, o.doc["glyphs"].size());
    // The BMFont file keys by code point and holds only those.
    size_t chars = 0;
    for (const bm_line &l : o.fnt)
        chars += l.tag == "char";
    EXPECT_EQ(codes.size(), chars);

    dir.write("text.txt", std::string("fi \xe3\x81\x82\xf4\x8f\xbf\xbd\n"));
    ASSERT_EQ(0, atlas_run(dir, { "build", DEJAVU_SANS, IPA_GOTHIC, "--chars",
                                  "0x41,0x66,0x69,0x3042", "--text-file", "text.txt", "-q", "-o",
                                  "file" })
                     .status);
    EXPECT_EQ(read_file(dir.file("two.png")), read_file(dir.file("file.png")));
    const run_result missing = atlas_run(dir, { "build", DEJAVU_SANS, "--text-file", "none.txt" });
    EXPECT_EQ(1, missing.status);
    EXPECT_EQ("glyph_atlas: none.txt: cannot read: No such file or directory\n", missing.err);
}

// ---------------------------------------------------------------------------
// Hostile input through the front door: fonts that stb_truetype reads
// correctly (tests/data/make_hostile_fonts.py) and paths and names that
// attack what the tool does with them. Each row once broke the tool: extra
// BMFont lines, a JSON writer exception, memory or time without bound, a file
// replaced, an atlas its own renderer refused.

namespace {

std::string hostile_font(const char *name)
{
    return std::string(SOURCE_DIR) + "/tests/data/hostile-fonts/" + name;
}

// AddressSanitizer reserves terabytes of address space for its shadow, so a
// sanitized tool runs without the address-space limit, and slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Runs the tool in dir with at most as_bytes of address space and cpu_seconds
// of processor time, so that a fault of memory or time ends the run instead
// of the machine's patience.
run_result atlas_run_limited(const temp_dir &d, const std::vector<std::string> &args,
                             rlim_t as_bytes, rlim_t cpu_seconds)
{
    std::vector<char *> argv;
    const std::string bin = GLYPH_ATLAS_BIN;
    argv.push_back(const_cast<char *>(bin.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return run_child([&] {
        const struct rlimit as = { as_bytes, as_bytes }, cpu = { cpu_seconds, cpu_seconds };
        if (chdir(d.path.c_str()) != 0 || (!sanitized && setrlimit(RLIMIT_AS, &as) != 0) ||
            setrlimit(RLIMIT_CPU, &cpu) != 0)
            _exit(126);
        execv(bin.c_str(), argv.data());
        _exit(127);
    });
}

// The kerning pairs of a JSON as (first, second) -> amount.
std::map<std::pair<long, long>, double> json_pairs(const json &doc)
{
    std::map<std::pair<long, long>, double> pairs;
    for (const json &k : doc["kerning"])
        pairs[{ k["first"].get<long>(), k["second"].get<long>() }] = k["amount"];
    return pairs;
}

// Every pair kept has stb_truetype's amount for its code points.
void expect_pairs_of_stb(const std::string &font_path, const outputs &o, size_t sample)
{
    test_font f(font_path.c_str());
    ASSERT_TRUE(f.ok);
    const double scale = (double)stbtt_ScaleForPixelHeight(&f.info, o.doc["atlas"]["px"].get<float>());
    const json &list = o.doc["kerning"];
    const size_t step = std::max<size_t>(1, list.size() / sample);
    for (size_t k = 0; k < list.size(); k += step) {
        const int a = list[k]["first"], b = list[k]["second"];
        EXPECT_EQ((double)stbtt_GetCodepointKernAdvance(&f.info, a, b) * scale,
                  list[k]["amount"].get<double>())
            << a << " " << b;
    }
}

const size_t kept_pairs = 524288;  // what the tool promises to keep at most

}  // namespace

TEST(GlyphAtlasHostile, EachFaultRefusedOrBounded)
{
    const rlim_t gigabytes = (rlim_t)1 << 30;
    const struct row {
        const char *description;
        void (*setup)(const temp_dir &);
        std::vector<std::string> args;
        int status;
        std::string err;  // the whole of stderr
        std::function<void(const temp_dir &)> check;
    } rows[] = {
        { "a family name with newlines and quotes adds no BMFont line",
          [](const temp_dir &) {},
          { "build", hostile_font("family-injection.ttf"), "-o", "f", "--quiet", "--chars",
            "65,66" },
          0,
          "",
          [](const temp_dir &d) {
              const outputs o = read_outputs(d, "f");
              EXPECT_EQ(1u, lines_of(o.fnt, "info").size());
              EXPECT_EQ(1u, lines_of(o.fnt, "common").size());
              EXPECT_EQ(1u, lines_of(o.fnt, "page").size());
              EXPECT_EQ(2u, lines_of(o.fnt, "char").size());
              EXPECT_EQ(2, lines_of(o.fnt, "chars").at(0).num("count"));
              // The name, control characters dropped, quotes as apostrophes.
              const std::string fnt = read_file(d.file("f.fnt"));
              EXPECT_NE(std::string::npos,
                        fnt.find("info face=\"Evil'char id=65 x=0 y=0 width=999 height=999 "
                                 "xoffset=0 yoffset=0 xadvance=999 page=0 chnl=15page id=1 "
                                 "file='../../etc/passwd'end\" size=32"));
              EXPECT_EQ("Evil\"char id=65 x=0 y=0 width=999 height=999 xoffset=0 yoffset=0 "
                        "xadvance=999 page=0 chnl=15page id=1 file=\"../../etc/passwd\"end",
                        o.doc["font"]["family"]);
          } },
        { "-o with a newline is refused before anything is written",
          [](const temp_dir &) {},
          { "build", DEJAVU_SANS, "-o", "two\nlines" },
          2,
          std::string("glyph_atlas: --output: PREFIX has a control character or is not UTF-8\n") +
              build_usage,
          nullptr },
        { "-o with a quote, which a BMFont page line cannot hold",
          [](const temp_dir &) {},
          { "build", DEJAVU_SANS, "-o", "a\"b" },
          2,
          std::string("glyph_atlas: --output: PREFIX 'a\"b' has a quote, which a BMFont file "
                      "cannot hold\n") +
              build_usage,
          nullptr },
        { "a font file name that is not UTF-8",
          [](const temp_dir &d) { fs::copy_file(DEJAVU_SANS, d.file("\xff\xfe.ttf")); },
          { "build", "\xff\xfe.ttf", "-o", "n", "--quiet", "--chars", "65" },
          0,
          "",
          [](const temp_dir &d) {
              const outputs o = read_outputs(d, "n");
              EXPECT_EQ("\xEF\xBF\xBD\xEF\xBF\xBD.ttf", o.doc["font"]["file"]);
          } },
        // 4,122 of the font's 62,026 code points keep the sanitized build quick;
        // they make millions of pairs.
        { "4,122 code points on 26 kerned capitals: pairs kept up to the bound",
          [](const temp_dir &) {},
          { "build", hostile_font("many-codes-kerned.ttf"), "-o", "m", "--quiet", "--chars",
            "65-90,0x10000-0x10FFF", "--max-size", "16384", "--px", "8" },
          0,
          "glyph_atlas: more than 524288 kerning pairs among the chosen code points; kept the "
          "first 524288, up to first code point U+104FB\n",
          [](const temp_dir &d) {
              const outputs o = read_outputs(d, "m");
              EXPECT_EQ(4122u, o.by_code.size());
              ASSERT_EQ(kept_pairs, o.doc["kerning"].size());
              // Ascending, the first code points' pairs first.
              const json &k = o.doc["kerning"];
              for (size_t i = 1; i < k.size(); i += 997)
                  EXPECT_TRUE(std::make_pair(k[i - 1]["first"].get<long>(),
                                             k[i - 1]["second"].get<long>()) <
                              std::make_pair(k[i]["first"].get<long>(), k[i]["second"].get<long>()));
              expect_pairs_of_stb(hostile_font("many-codes-kerned.ttf"), o, 500);
          } },
        { "every code point on one glyph: --chars all refused in one line",
          [](const temp_dir &) {},
          { "build", hostile_font("every-code-one-glyph.ttf"), "-o", "e", "--chars", "all" },
          1,
          "glyph_atlas: " + hostile_font("every-code-one-glyph.ttf") +
              ": 1114112 of the code points asked for have a glyph, more than the 131072 an "
              "atlas holds; choose fewer with --chars\n",
          nullptr },
        { "every code point on one glyph without outline: nothing to pack, pairs bounded",
          [](const temp_dir &) {},
          { "build", hostile_font("every-code-one-glyph.ttf"), "-o", "e", "--quiet", "--chars",
            "0-9999" },
          0,
          "glyph_atlas: more than 524288 kerning pairs among the chosen code points; kept the "
          "first 524288, up to first code point U+0034\n",
          [](const temp_dir &d) {
              const outputs o = read_outputs(d, "e");
              EXPECT_EQ(10000u, o.by_code.size());
              EXPECT_EQ(1, o.doc["atlas"]["width"]);
              const auto pairs = json_pairs(o.doc);
              ASSERT_EQ(kept_pairs, pairs.size());
              // 0 to 51 against all 10,000, then 52 against the first 4,288.
              EXPECT_EQ(1u, pairs.count({ 51, 9999 }));
              EXPECT_EQ(1u, pairs.count({ 52, 4287 }));
              EXPECT_EQ(0u, pairs.count({ 52, 4288 }));
              expect_pairs_of_stb(hostile_font("every-code-one-glyph.ttf"), o, 50);
          } },
        { "8,000 GPOS lookups sharing one: each read once",
          [](const temp_dir &) {},
          { "build", hostile_font("gpos-shared-lookups.ttf"), "-o", "g", "--quiet", "--chars",
            "all", "--px", "8" },
          0,
          "",
          [](const temp_dir &d) {
              const outputs o = read_outputs(d, "g");
              const auto pairs = json_pairs(o.doc);
              ASSERT_EQ(1u, pairs.size());
              EXPECT_EQ(1u, pairs.count({ 'A', 'V' }));
              expect_pairs_of_stb(hostile_font("gpos-shared-lookups.ttf"), o, 1);
          } },
        { "hhea lineGap -32768: what build writes, render reads",
          [](const temp_dir &) {},
          { "build", hostile_font("line-gap-negative.ttf"), "-o", "l", "--quiet", "--chars",
            "32,65,86" },
          0,
          "",
          [](const temp_dir &d) {
              const outputs o = read_outputs(d, "l");
              EXPECT_EQ(0.0, o.doc["font"]["line_gap"]);
              EXPECT_EQ(o.doc["font"]["ascender"].get<double>() -
                            o.doc["font"]["descender"].get<double>(),
                        o.doc["font"]["line_height"].get<double>());
              const run_result r =
                  atlas_run(d, { "render", "l.json", "AV\nVA", "--px", "20", "-o", "l.out.png" });
              EXPECT_EQ(0, r.status) << r.err;
          } },
        { "a font named g.json is not written over",
          [](const temp_dir &d) { fs::copy_file(DEJAVU_SANS, d.file("g.json")); },
          { "build", "g.json" },
          1,
          "glyph_atlas: g.json is the font itself; choose another -o\n",
          [](const temp_dir &d) { EXPECT_TRUE(read_file(d.file("g.json")) == read_file(DEJAVU_SANS)); } },
        { "build f.png -o f",
          [](const temp_dir &d) { fs::copy_file(DEJAVU_SANS, d.file("f.png")); },
          { "build", "f.png", "-o", "f" },
          1,
          "glyph_atlas: f.png is the font itself; choose another -o\n",
          [](const temp_dir &d) { EXPECT_TRUE(read_file(d.file("f.png")) == read_file(DEJAVU_SANS)); } },
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.description);
        temp_dir dir("glyph_atlas_hostile");
        c.setup(dir);
        const std::set<std::string> before = listing(dir);
        const run_result r = atlas_run_limited(dir, c.args, 2 * gigabytes, sanitized ? 600 : 30);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.err, r.err);
        if (r.status != 0) {
            EXPECT_EQ(before, listing(dir)) << "a failed build left files";
        }
        if (c.check && r.status == c.status)
            c.check(dir);
    }
}

// A signal that ends the build while it writes its files leaves no temporary
// file behind, and the process still ends by that signal. SIGINT and SIGTERM
// are sent the moment the first temporary file appears (inotify); SIGXFSZ
// comes from a file-size limit of 64 KB, which the PNG passes on its way.
TEST(GlyphAtlasHostile, SignalsWhileWritingLeaveNoTemporaries)
{
    for (const int sig : { SIGINT, SIGTERM, SIGXFSZ }) {
        SCOPED_TRACE(strsignal(sig));
        bool interrupted = false;
        // The build may outrun the signal; tries make that unlikely.
        for (int attempt = 0; attempt < 20 && !interrupted; attempt++) {
            temp_dir dir("glyph_atlas_signal");
            const int watch = inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, dir.path.c_str(), IN_CREATE), 0);
            // 2,255 kanji: 3.5 MB of PNG and 0.8 MB of metrics to write.
            const std::vector<std::string> args = { GLYPH_ATLAS_BIN, "build",   IPA_GOTHIC,
                                                    "-o",            "big",     "--chars",
                                                    "0x4E00-0x5FFF", "--quiet", "--max-size",
                                                    "8192" };
            std::vector<char *> argv;
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                if (sig == SIGXFSZ) {
                    const struct rlimit fsize = { 1 << 16, 1 << 16 };
                    setrlimit(RLIMIT_FSIZE, &fsize);
                }
                if (chdir(dir.path.c_str()) != 0)
                    _exit(126);
                execv(argv[0], argv.data());
                _exit(127);
            }
            if (sig != SIGXFSZ) {
                // Wait for the first file to appear in the folder, then signal.
                alignas(struct inotify_event) char buf[4096];
                const ssize_t n = read(watch, buf, sizeof buf);
                EXPECT_GT(n, 0);
                kill(pid, sig);
            }
            close(watch);
            int ws = 0;
            ASSERT_EQ(pid, waitpid(pid, &ws, 0));
            if (WIFEXITED(ws) && WEXITSTATUS(ws) == 0 && sig != SIGXFSZ)
                continue;  // done before the signal came
            interrupted = true;
            ASSERT_TRUE(WIFSIGNALED(ws)) << "status " << ws;
            EXPECT_EQ(sig, WTERMSIG(ws));
            for (const std::string &name : listing(dir))
                EXPECT_EQ(std::string::npos, name.find(".tmp.")) << name << " was left behind";
        }
        EXPECT_TRUE(interrupted) << "every build finished before the signal";
    }
}

// Each writer's helper: control characters (C0, DEL, C1) gone, invalid UTF-8
// as U+FFFD, and the format's own quoting.
TEST(GlyphAtlasEscape, EachFormatsHelper)
{
    static const struct {
        const char *description;
        std::string in, clean, bmfont, xml;
    } cases[] = {
        { "plain", "DejaVu Sans", "DejaVu Sans", "\"DejaVu Sans\"", "DejaVu Sans" },
        { "newline, return, tab, NUL and DEL", std::string("a\nb\rc\td\0e\x7f" "f", 11), "abcdef",
          "\"abcdef\"", "abcdef" },
        { "C1 NEL (U+0085) dropped, U+00A0 kept", "a\xC2\x85" "b\xC2\xA0", "ab\xC2\xA0",
          "\"ab\xC2\xA0\"", "ab\xC2\xA0" },
        { "quotes", "say \"hi\" 'x'", "say \"hi\" 'x'", "\"say 'hi' 'x'\"",
          "say &quot;hi&quot; &apos;x&apos;" },
        { "markup", "<a&b>", "<a&b>", "\"<a&b>\"", "&lt;a&amp;b&gt;" },
        { "invalid and truncated UTF-8", "\xff" "a\xE4\xB8", "\xEF\xBF\xBD" "a\xEF\xBF\xBD\xEF\xBF\xBD",
          "\"\xEF\xBF\xBD" "a\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xEF\xBF\xBD" "a\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "CJK and an emoji kept", "\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xE4\xB8\xAD\xF0\x9F\x98\x80",
          "\"\xE4\xB8\xAD\xF0\x9F\x98\x80\"", "\xE4\xB8\xAD\xF0\x9F\x98\x80" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.clean, escape_clean(c.in));
        EXPECT_EQ(c.clean == c.in, escape_is_clean(c.in));
        EXPECT_EQ(c.clean, escape_json(c.in));
        EXPECT_EQ(c.bmfont, escape_bmfont(c.in));
        EXPECT_EQ(c.xml, escape_xml(c.in));
        // What the JSON library makes of the cleaned string parses back to it.
        EXPECT_EQ(c.clean, json::parse(json(escape_json(c.in)).dump()).get<std::string>());
    }
    EXPECT_EQ("{\"t\":\"\\u003c/script>\\u003c!--\"}", escape_script("{\"t\":\"</script><!--\"}"));
}
