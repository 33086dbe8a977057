// Our files in the engines and readers users load them with, from npm:
// pixi.js v8 draws the BMFont XML and text forms in headless chromium as our
// renderer draws the same whole-texel metrics; parse-bmfont-xml and
// parse-bmfont-ascii read the two forms to the same values; and a CJK font's
// whole character map goes onto several pages that the readers, render and
// page all use.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "layout.h"
#include "text_support.h"

namespace {

using json = nlohmann::json;

// The node modules the tests load: installed by tools/npm-deps.sh (which
// ./test.sh runs first) into NPM_DIR, or here when missing. Empty, with the
// reason in *why, when node or npm is not installed (the test is then
// skipped) or the install fails (a failure).
std::string node_modules(std::string *why, bool *skip)
{
    *skip = false;
    if (find_on_path({ "node" }).empty() || find_on_path({ "npm" }).empty()) {
        *skip = true;
        *why = "node and npm are not installed: this test loads pixi.js and BMFont readers from "
               "npm (tools/install-deps.sh installs Debian's nodejs and npm)";
        return "";
    }
    const run_result r =
        run("/bin/bash", { std::string(SOURCE_DIR) + "/tools/npm-deps.sh", NPM_DIR }, ".");
    if (r.status != 0) {
        *why = "tools/npm-deps.sh could not install the modules:\n" + r.err;
        return "";
    }
    return std::string(NPM_DIR) + "/node_modules";
}

#define REQUIRE_NODE_MODULES(modules)                 \
    std::string why;                                  \
    bool skip = false;                                \
    const std::string modules = node_modules(&why, &skip); \
    if (skip)                                         \
        GTEST_SKIP() << why;                          \
    ASSERT_FALSE(modules.empty()) << why

// What parse-bmfont-xml and parse-bmfont-ascii read from PREFIX.xml and
// PREFIX.fnt: { "xml": ..., "text": ... }.
json read_with_npm(const std::string &modules, const std::string &prefix)
{
    const run_result r = run("/usr/bin/node",
                             { std::string(SOURCE_DIR) + "/tests/engine/bmfont_readers.js", modules,
                               prefix + ".xml", prefix + ".fnt" },
                             ".");
    EXPECT_EQ(0, r.status) << r.err;
    const json doc = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << r.out.substr(0, 200);
    return doc;
}

// The page folder and the engine's files served to chromium, the page
// opened with query, screenshot saved as shot: what the page said, or "" on
// failure.
std::string open_in_chromium(const std::string &modules, const temp_dir &dir,
                             const std::string &query, const std::string &shot, int width,
                             int height)
{
    const std::string chromium = find_on_path({ "chromium", "chromium-browser" });
    EXPECT_FALSE(chromium.empty()) << "chromium is not installed (tools/install-deps.sh "
                                      "installs it)";
    if (chromium.empty())
        return "";
    temp_dir profile("text_engine_profile");
    std::vector<std::string> args = { "-k",
                                      "10",
                                      "120",
                                      "/usr/bin/node",
                                      std::string(SOURCE_DIR) + "/tests/engine/browser.js",
                                      "--mount",
                                      "/=" + dir.path,
                                      "--mount",
                                      "/node_modules=" + modules,
                                      "--mount",
                                      std::string("/engine=") + SOURCE_DIR + "/tests/engine",
                                      "--url",
                                      "/engine/pixi.html?" + query,
                                      "--shot",
                                      shot,
                                      "--timeout",
                                      "100",
                                      "--",
                                      chromium };
    for (const std::string &a : headless_chromium_args(profile.path))
        args.push_back(a);
    args.push_back("--window-size=" + std::to_string(std::max(width, 320)) + "," +
                   std::to_string(height + 100));
    const run_result r = run("/usr/bin/timeout", args, dir.path);
    EXPECT_EQ(0, r.status) << "the page did not finish (124: past 120 s):\n"
                           << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
    return r.status == 0 ? r.out : "";
}

std::string url_encoded(const std::string &s)
{
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '/') {
            out += (char)c;
        } else {
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// An atlas JSON with the whole-texel metrics of a BMFont file, as read by
// parse-bmfont-ascii: what an engine that places glyphs by the .fnt draws,
// in the form render reads. The pages are the build's own.
json whole_texel_atlas(const json &fnt, const json &built, bool with_kerning)
{
    const double base = fnt["common"]["base"], line_height = fnt["common"]["lineHeight"];
    json doc = built;
    doc["font"]["ascender"] = base;
    doc["font"]["descender"] = base - line_height;
    doc["font"]["line_height"] = line_height;
    doc["atlas"]["px"] = fnt["info"]["size"];
    doc["atlas"]["distance_range"] = fnt["distanceField"]["distanceRange"];
    json glyphs = json::array();
    std::map<long, json> by_code;
    for (const json &c : fnt["chars"]) {
        json g = { { "codepoint", c["id"] }, { "advance", c["xadvance"] } };
        if (c["width"].get<int>() > 0) {
            const double left = c["xoffset"], top = c["yoffset"].get<double>() - base;
            g["atlas"] = { { "page", c["page"] }, { "x", c["x"] }, { "y", c["y"] },
                           { "w", c["width"] }, { "h", c["height"] } };
            g["plane"] = { { "left", left },
                           { "top", top },
                           { "right", left + c["width"].get<double>() },
                           { "bottom", top + c["height"].get<double>() } };
        }
        by_code[c["id"].get<long>()] = g;
    }
    for (const auto &g : by_code)
        glyphs.push_back(g.second);
    doc["glyphs"] = glyphs;
    // Laid out by code point, as pixi lays out the BMFont: version 1, without
    // the fonts that would have render shape the line.
    doc["version"] = 1;
    doc.erase("fonts");
    doc.erase("codepoints");
    json kerning = json::array();
    if (with_kerning)
        for (const json &k : fnt["kernings"])
            kerning.push_back(
                { { "first", k["first"] }, { "second", k["second"] }, { "amount", k["amount"] } });
    doc["kerning"] = kerning;
    return doc;
}

}  // namespace

// Both BMFont forms, read by readers from npm, hold the same values; the text
// form's distanceField line gives the range.
TEST(Engine, BmfontReadersAgreeOnBothForms)
{
    REQUIRE_NODE_MODULES(modules);
    temp_dir dir("text_engine");
    ASSERT_FALSE(build_dejavu_atlas(dir).empty());
    const json read = read_with_npm(modules, dir.file("dejavu"));
    ASSERT_TRUE(read.contains("xml") && read.contains("text"));
    const json &xml = read["xml"], &text = read["text"];
    for (const char *key : { "info", "common", "pages", "chars", "kernings" }) {
        SCOPED_TRACE(key);
        EXPECT_EQ(xml[key], text[key]);
    }
    EXPECT_EQ(95u, text["chars"].size());
    EXPECT_FALSE(text["kernings"].empty());
    EXPECT_EQ(json::array({ "dejavu.png" }), xml["pages"]);
    // parse-bmfont-ascii reads every unquoted value as an integer, so the
    // field's type comes out as NaN (null); the range is what it can use.
    EXPECT_EQ(4, text["distanceField"]["distanceRange"]);
}

// pixi.js loads PREFIX.xml and PREFIX.fnt with its own loader and draws a
// kerned line with its MSDF shader; render draws the same whole-texel metrics
// from the same pages. pixi raises light text's coverage to the power 1/2.2,
// which is undone before the inked pixels (coverage at least 1/2) are
// compared. The same comparison without the kerning falls below the bound,
// so the kerning is what is drawn.
TEST(Engine, PixiDrawsBothFormsAsRenderDoes)
{
    REQUIRE_NODE_MODULES(modules);
    temp_dir dir("text_engine");
    const std::string atlas_json = build_dejavu_atlas(dir);
    ASSERT_FALSE(atlas_json.empty());
    const json fnt = read_with_npm(modules, dir.file("dejavu"))["text"];
    const json built = json::parse(read_file(atlas_json));
    dir.write("whole.json", whole_texel_atlas(fnt, built, true).dump());
    dir.write("unkerned.json", whole_texel_atlas(fnt, built, false).dump());
    const std::string text = "AVAST, Tay! WAVY LOTTO";
    // At least one pair of the line is kerned by a whole texel.
    size_t kerned = 0;
    for (const json &k : fnt["kernings"])
        for (size_t i = 0; i + 1 < text.size(); i++)
            kerned += k["first"] == (int)text[i] && k["second"] == (int)text[i + 1];
    ASSERT_GT(kerned, 0u);

    std::map<std::string, json> read_by;  // what pixi read, by form
    for (const int px : { 32, 64 }) {
        const std::string n = std::to_string(px);
        run_result r = run(GLYPH_ATLAS_BIN, { "render", "whole.json", text, "--px", n, "-o", "cpu.png" },
                           dir.path);
        ASSERT_EQ(0, r.status) << r.err;
        r = run(GLYPH_ATLAS_BIN,
                { "render", "unkerned.json", text, "--px", n, "-o", "unkerned.png" }, dir.path);
        ASSERT_EQ(0, r.status) << r.err;
        const grey_image cpu = load_grey(dir.file("cpu.png"));
        const grey_image unkerned = load_grey(dir.file("unkerned.png"));
        ASSERT_GT(cpu.width, 0);

        // render puts the pen at margin M on the baseline M + base * k; pixi
        // puts a glyph's top at y + k * (lineHeight - base + yoffset + shift),
        // where shift = (lineHeight - size) / 2 unless that is less than
        // lineHeight - base, then 0.
        const double k = px / fnt["info"]["size"].get<double>();
        const double margin = std::ceil(px / 4.0);
        const double line_height = fnt["common"]["lineHeight"], base = fnt["common"]["base"];
        double shift = (line_height - fnt["info"]["size"].get<double>()) / 2.0;
        if (shift - (line_height - base) < 0.0)
            shift = 0.0;
        const double y = margin - k * (line_height - base + shift);
        for (const char *form : { "xml", "fnt" }) {
            SCOPED_TRACE(std::string(form) + " at " + n + " px");
            char query[512];
            std::snprintf(query, sizeof query, "font=/dejavu.%s&text=%s&px=%d&x=%g&y=%g&w=%d&h=%d",
                          form, url_encoded(text).c_str(), px, margin, y, cpu.width, cpu.height);
            const std::string shot = dir.file((std::string("shot-") + form + n + ".png").c_str());
            const std::string said = open_in_chromium(modules, dir, query, shot, cpu.width, cpu.height);
            ASSERT_EQ(0u, said.find("drawn ")) << said.substr(0, 300);
            read_by[form] = json::parse(said.substr(6), nullptr, false);

            grey_image gpu = canvas_of(shot, cpu.width, cpu.height);
            ASSERT_EQ(cpu.width, gpu.width);
            for (unsigned char &v : gpu.px)
                v = (unsigned char)std::lround(255.0 * std::pow(v / 255.0, 2.2));
            const image_agreement m = compare_images(gpu, cpu);
            const image_agreement wrong = compare_images(gpu, unkerned);
            std::printf("pixi.js %s at %d px: IoU %.4f with render, %.4f without kerning\n", form,
                        px, m.iou, wrong.iou);
            EXPECT_GE(m.iou, 0.97);
            EXPECT_LT(wrong.iou, 0.97);
        }
    }
    // pixi reads the same glyphs, offsets and kerning from both forms. Its
    // XML reader finds the distance field; its text reader skips the line.
    ASSERT_TRUE(read_by["xml"].is_object() && read_by["fnt"].is_object());
    for (const char *key : { "chars", "lineHeight", "baseLineOffset", "fontSize", "pages" })
        EXPECT_EQ(read_by["xml"][key], read_by["fnt"][key]) << key;
    EXPECT_EQ((json{ { "type", "msdf" }, { "range", 4 } }), read_by["xml"]["distanceField"]);
    std::printf("pixi.js's text reader read the distance field as %s\n",
                read_by["fnt"]["distanceField"].dump().c_str());
}

// The whole character map of Noto Sans CJK at the default --max-size:
// several pages of at most 4096, every rectangle inside its page and apart
// from the others, one rectangle per distinct glyph (FreeType's character
// map walk says which code points share one), parse-bmfont-ascii reading
// every page; render and page draw Japanese and Chinese from it, reading only
// the pages the text needs, and agree with each other.
TEST(Engine, CjkFontOnSeveralPages)
{
    REQUIRE_NODE_MODULES(modules);
    temp_dir dir("text_engine");
    run_result r = run(GLYPH_ATLAS_BIN, { "build", NOTO_CJK, "--chars", "all", "-o", "cjk", "-q" },
                       dir.path);
    ASSERT_EQ(0, r.status) << r.err;
    const json read = read_with_npm(modules, dir.file("cjk"));
    const json &fnt = read["text"];
    const json built = json::parse(read_file(dir.file("cjk.json")));
    const size_t pages = fnt["pages"].size();
    EXPECT_GE(pages, 2u);
    EXPECT_EQ(pages, (size_t)fnt["common"]["pages"].get<int>());
    EXPECT_EQ(pages, built["atlas"]["pages"].size());
    EXPECT_EQ(2, built["version"]);
    std::vector<std::pair<int, int>> sizes;
    for (size_t p = 0; p < pages; p++) {
        const std::string file = fnt["pages"][p];
        EXPECT_EQ(p == 0 ? "cjk.png" : "cjk-" + std::to_string(p) + ".png", file);
        int w = 0, h = 0, n = 0;
        ASSERT_TRUE(stbi_info(dir.file(file.c_str()).c_str(), &w, &h, &n)) << file;
        EXPECT_LE(w, 4096);
        EXPECT_LE(h, 4096);
        EXPECT_EQ(built["atlas"]["pages"][p]["width"], w);
        EXPECT_EQ(built["atlas"]["pages"][p]["height"], h);
        sizes.emplace_back(w, h);
    }

    // FreeType's glyph of every mapped code point.
    FT_Library ft;
    ASSERT_EQ(0, FT_Init_FreeType(&ft));
    FT_Face face;
    ASSERT_EQ(0, FT_New_Face(ft, NOTO_CJK, 0, &face));
    std::map<long, FT_UInt> glyph_of;
    FT_UInt gid = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &gid); gid != 0; c = FT_Get_Next_Char(face, c, &gid))
        glyph_of[(long)c] = gid;
    FT_Done_Face(face);
    FT_Done_FreeType(ft);
    ASSERT_EQ(glyph_of.size(), fnt["chars"].size());

    // Rectangles by page, and the glyph each belongs to.
    using rect = std::tuple<int, int, int, int, int>;  // page, x, y, w, h
    std::map<rect, FT_UInt> owner;
    std::map<FT_UInt, rect> rect_of;
    size_t bad = 0;
    for (const json &c : fnt["chars"]) {
        const long id = c["id"];
        ASSERT_TRUE(glyph_of.count(id)) << id;
        if (c["width"].get<int>() == 0)
            continue;
        const rect rc = { c["page"], c["x"], c["y"], c["width"], c["height"] };
        const auto [p, x, y, w, h] = rc;
        ASSERT_TRUE(p >= 0 && (size_t)p < pages) << id;
        bad += !(x >= 0 && y >= 0 && x + w <= sizes[(size_t)p].first &&
                 y + h <= sizes[(size_t)p].second);
        const FT_UInt g = glyph_of[id];
        auto o = owner.find(rc);
        if (o != owner.end())
            bad += o->second != g;  // a rectangle shared by two glyphs
        auto seen = rect_of.find(g);
        if (seen != rect_of.end())
            bad += seen->second != rc;  // a glyph drawn twice
        owner[rc] = g;
        rect_of[g] = rc;
    }
    EXPECT_EQ(0u, bad) << "rectangles outside their page or not one per glyph";
    std::set<FT_UInt> distinct;
    for (const auto &c : glyph_of)
        distinct.insert(c.second);
    std::printf("%zu code points, %zu distinct glyphs, %zu rectangles on %zu pages\n",
                glyph_of.size(), distinct.size(), owner.size(), pages);
    EXPECT_LT(distinct.size(), glyph_of.size()) << "the font maps some code points to one glyph";
    // No two rectangles of a page meet: swept by rows, each against those
    // still open on the same page.
    std::vector<rect> sorted;
    for (const auto &o : owner)
        sorted.push_back(o.first);
    std::sort(sorted.begin(), sorted.end(), [](const rect &a, const rect &b) {
        return std::make_tuple(std::get<0>(a), std::get<2>(a)) <
               std::make_tuple(std::get<0>(b), std::get<2>(b));
    });
    size_t overlaps = 0;
    for (size_t a = 0; a < sorted.size(); a++) {
        const auto [pa, xa, ya, wa, ha] = sorted[a];
        for (size_t b = a + 1; b < sorted.size(); b++) {
            const auto [pb, xb, yb, wb, hb] = sorted[b];
            if (pb != pa || yb >= ya + ha)
                break;
            overlaps += xb < xa + wa && xa < xb + wb;
        }
    }
    EXPECT_EQ(0u, overlaps);

    // Japanese and Chinese, drawn by both commands from the pages they need.
    const std::string line = "日本語のテキスト、中文文本。";
    std::set<int> needed;
    for (const uint32_t cp : layout_decode(line))
        for (const json &c : fnt["chars"])
            if (c["id"] == cp && c["width"].get<int>() > 0)
                needed.insert(c["page"].get<int>());
    r = run(GLYPH_ATLAS_BIN, { "render", "cjk.json", line, "--px", "48", "-o", "cjk-text.png" },
            dir.path);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    r = run(GLYPH_ATLAS_BIN, { "page", "cjk.json", line, "--px", "48", "-o", "cjk-text.html" },
            dir.path);
    ASSERT_EQ(0, r.status) << r.err;
    const std::string html = read_file(dir.file("cjk-text.html"));
    size_t images = 0;
    for (size_t at = 0; (at = html.find("<img id=\"atlas", at)) != std::string::npos; at++)
        images++;
    EXPECT_EQ(needed.size(), images);
    EXPECT_LT(needed.size(), pages);

    const grey_image cpu = load_grey(dir.file("cjk-text.png"));
    ASSERT_GT(cpu.width, 0);
    size_t inked = 0;
    for (unsigned char v : cpu.px)
        inked += v >= 128;
    EXPECT_GT(inked, (size_t)cpu.width * (size_t)cpu.height / 20) << "little of the text is drawn";
    const std::string chromium = find_on_path({ "chromium", "chromium-browser" });
    ASSERT_FALSE(chromium.empty());
    temp_dir profile("text_engine_profile");
    std::vector<std::string> args = { "-k", "10", "60", chromium };
    for (const std::string &a : headless_chromium_args(profile.path))
        args.push_back(a);
    args.insert(args.end(), { "--window-size=" + std::to_string(std::max(cpu.width, 640)) + "," +
                                  std::to_string(cpu.height + 240),
                              "--screenshot=" + dir.file("cjk-shot.png"), "--dump-dom",
                              "file://" + dir.file("cjk-text.html") });
    r = run("/usr/bin/timeout", args, dir.path);
    ASSERT_EQ(0, r.status) << r.err.substr(0, 2000);
    EXPECT_NE(std::string::npos, r.out.find("this page holds the ")) << "the page says which glyphs it holds";
    const image_agreement m = compare_images(canvas_of(dir.file("cjk-shot.png"), cpu.width, cpu.height), cpu);
    std::printf("CJK page against render: within 8 levels %.5f, IoU %.4f\n", m.within_8, m.iou);
    EXPECT_GE(m.within_8, 0.995);
}
