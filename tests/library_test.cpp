// library_test.cpp - the library as a program links it: fields and atlases
// equal to what `glyph_atlas build` writes, drawing equal to `render`, and
// the dynamic atlas's requests, dirty regions and evictions, alone and from
// several threads.
#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>

#include <glyph_atlas/dynamic_atlas.h>

#include "test_support.h"

namespace ga = glyph_atlas;

namespace {

ga::font open_font(const std::string &path, int face = 0)
{
    ga::font f;
    const ga::status s = ga::font::open(path, face, &f);
    EXPECT_TRUE(s.ok()) << s.message;
    return f;
}

struct image {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
};

image decode_png(const std::string &path, int comp)
{
    image im;
    int n = 0;
    unsigned char *d = stbi_load(path.c_str(), &im.w, &im.h, &n, comp);
    if (d) {
        im.px.assign(d, d + (size_t)im.w * (size_t)im.h * (size_t)comp);
        stbi_image_free(d);
    }
    return im;
}

// The w x h texels at (x, y) of an image `width` texels wide.
std::vector<unsigned char> cut(const std::vector<unsigned char> &texels, int width, int channels,
                               int x, int y, int w, int h)
{
    std::vector<unsigned char> out;
    for (int row = 0; row < h; row++) {
        const size_t at = ((size_t)(y + row) * (size_t)width + (size_t)x) * (size_t)channels;
        out.insert(out.end(), texels.begin() + (long)at,
                   texels.begin() + (long)(at + (size_t)w * (size_t)channels));
    }
    return out;
}

// The tool's atlas of DejaVu Sans, printable ASCII and Latin-1, read back,
// with the defaults, which are the library's.
struct tool_atlas {
    temp_dir dir{ "library_test" };
    ga::atlas read;
    run_result r;

    tool_atlas()
    {
        r = run(GLYPH_ATLAS_BIN,
                { "build", DEJAVU_SANS, "--chars", "32-126,160-255", "-q", "-o", dir.file("a") },
                dir.path);
        const ga::status s = ga::load_atlas(dir.file("a.json"), &read);
        EXPECT_TRUE(s.ok()) << s.message;
    }
};

tool_atlas &dejavu_atlas()
{
    static tool_atlas a;
    return a;
}

}  // namespace

TEST(Library, VersionIsTheTools)
{
    const run_result r = run(GLYPH_ATLAS_BIN, { "--version" }, ".");
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(std::string("glyph_atlas ") + ga::version() + "\n", r.out);
    EXPECT_STREQ(GLYPH_ATLAS_VERSION_STRING, ga::version());
}

TEST(Library, OpenRefusesWithAStatus)
{
    temp_dir d("library_open");
    const std::vector<uint8_t> not_font(64, 'x');
    static const struct {
        const char *description;
        std::string path;
        int face;
        ga::status_code code;
    } cases[] = {
        { "a missing file", "/nonexistent/font.ttf", 0, ga::status_code::io_error },
        { "a folder", "/tmp", 0, ga::status_code::io_error },
        { "not a font", d.write("x.ttf", std::string(64, 'x')), 0, ga::status_code::not_a_font },
        { "a lone font has only face 0", DEJAVU_SANS, 1, ga::status_code::no_such_face },
        { "a font", DEJAVU_SANS, 0, ga::status_code::ok },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        ga::font f;
        const ga::status s = ga::font::open(c.path, c.face, &f);
        EXPECT_EQ(c.code, s.code) << s.message;
        EXPECT_EQ(s.ok(), f.is_open());
        EXPECT_EQ(s.ok(), s.message.empty());
    }
    // Every bad font of the crash corpus is refused or opens, never ends the
    // process; their glyphs' fields come back as values.
    for (const auto &entry : std::filesystem::directory_iterator(BAD_FONTS_DIR)) {
        SCOPED_TRACE(entry.path().string());
        const std::string bytes = read_file(entry.path());
        ga::font f;
        if (!ga::font::open_memory(bytes.data(), bytes.size(), 0, &f).ok())
            continue;
        for (int g = 0; g < std::min(f.glyph_count(), 8); g++) {
            ga::glyph_field field;
            EXPECT_TRUE(ga::make_field(f, g, {}, &field).ok());
        }
    }
}

TEST(Library, OptionsOutsideTheirRangesAreRefused)
{
    const ga::font f = open_font(DEJAVU_SANS);
    // Which calls a row is put to: field options go to all three.
    enum { all, dynamic, build };
    static const struct {
        const char *description;
        int call;
        int px;
        float range;
        int border;
        int w, h, pages, threads;  // dynamic_atlas_options; build_atlas's threads too
        int max_size, max_pages;   // build_atlas's
        ga::status_code code;
    } cases[] = {
        { "px at its least", all, 1, 4.0f, 4, 64, 64, 1, 0, 64, 1, ga::status_code::ok },
        { "px 0", all, 0, 4.0f, 4, 64, 64, 1, 0, 64, 1, ga::status_code::bad_argument },
        { "px at its most", all, 1024, 4.0f, 0, 1024, 1024, 1, 0, 2048, 1, ga::status_code::ok },
        { "px past it", all, 1025, 4.0f, 4, 64, 64, 1, 0, 64, 1, ga::status_code::bad_argument },
        { "range 0", all, 32, 0.0f, 4, 64, 64, 1, 0, 64, 1, ga::status_code::bad_argument },
        { "range at its most", all, 32, 256.0f, 4, 64, 64, 1, 0, 64, 1, ga::status_code::ok },
        { "range past it", all, 32, 256.5f, 4, 64, 64, 1, 0, 64, 1, ga::status_code::bad_argument },
        { "border -1", all, 32, 4.0f, -1, 64, 64, 1, 0, 64, 1, ga::status_code::bad_argument },
        { "border at its most", all, 32, 4.0f, 64, 256, 256, 1, 0, 256, 1, ga::status_code::ok },
        { "border past it", all, 32, 4.0f, 65, 64, 64, 1, 0, 64, 1, ga::status_code::bad_argument },
        // Pages: sides 1..16384, 1..256 of them, at most 4 GiB in all. A page
        // of 16384 x 16384 RGB texels is 805,306,368 bytes, so 6 pass the
        // bound; the row at it would allocate 4 GiB and is left out.
        { "the least page", dynamic, 32, 4.0f, 4, 1, 1, 1, 0, 0, 0, ga::status_code::ok },
        { "a side of 0", dynamic, 32, 4.0f, 4, 0, 64, 1, 0, 0, 0, ga::status_code::bad_argument },
        { "a side past 16384", dynamic, 32, 4.0f, 4, 64, 16385, 1, 0, 0, 0,
          ga::status_code::bad_argument },
        { "256 pages", dynamic, 32, 4.0f, 4, 16, 16, 256, 0, 0, 0, ga::status_code::ok },
        { "257 pages", dynamic, 32, 4.0f, 4, 16, 16, 257, 0, 0, 0, ga::status_code::bad_argument },
        { "negative threads", dynamic, 32, 4.0f, 4, 16, 16, 1, -1, 0, 0,
          ga::status_code::bad_argument },
        { "4 GiB of pages refused before any is made", dynamic, 32, 4.0f, 4, 16384, 16384, 6, 0, 0,
          0, ga::status_code::bad_argument },
        // build_atlas: 1..1024 threads, pages of a power of two up to 16384
        // texels, 1..4096 of them.
        { "a build on no thread", build, 32, 4.0f, 4, 0, 0, 0, 0, 64, 1,
          ga::status_code::bad_argument },
        { "1024 threads", build, 32, 4.0f, 4, 0, 0, 0, 1024, 64, 1, ga::status_code::ok },
        { "1025 threads", build, 32, 4.0f, 4, 0, 0, 0, 1025, 64, 1, ga::status_code::bad_argument },
        { "pages of 16384", build, 32, 4.0f, 4, 0, 0, 0, 1, 16384, 1, ga::status_code::ok },
        { "pages past it", build, 32, 4.0f, 4, 0, 0, 0, 1, 32768, 1, ga::status_code::bad_argument },
        { "a side not a power of two", build, 32, 4.0f, 4, 0, 0, 0, 1, 48, 1,
          ga::status_code::bad_argument },
        { "no page", build, 32, 4.0f, 4, 0, 0, 0, 1, 64, 0, ga::status_code::bad_argument },
        { "4096 pages", build, 32, 4.0f, 4, 0, 0, 0, 1, 64, 4096, ga::status_code::ok },
        { "4097 pages", build, 32, 4.0f, 4, 0, 0, 0, 1, 64, 4097, ga::status_code::bad_argument },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        ga::field_options o;
        o.px = c.px;
        o.range = c.range;
        o.border = c.border;
        if (c.call == all) {
            ga::glyph_field field;
            EXPECT_EQ(c.code, ga::make_field(f, f.glyph_index('a'), o, &field).code);
        }
        if (c.call != build) {
            ga::dynamic_atlas_options d;
            d.field = o;
            d.page_width = c.w;
            d.page_height = c.h;
            d.pages = c.pages;
            d.threads = c.threads;
            std::unique_ptr<ga::dynamic_atlas> a;
            EXPECT_EQ(c.code, ga::dynamic_atlas::create(f, d, &a).code);
            EXPECT_EQ(c.code == ga::status_code::ok, a != nullptr);
        }
        if (c.call != dynamic) {
            ga::atlas_options b;
            b.field = o;
            b.code_points = { 'a' };
            b.threads = c.call == all ? 1 : c.threads;
            b.max_size = c.max_size;
            b.max_pages = c.max_pages;
            ga::atlas built;
            const ga::status s = ga::build_atlas(f, b, &built);
            EXPECT_EQ(c.code, s.code) << s.message;
            EXPECT_EQ(c.code == ga::status_code::ok, built.pages() == 1);
        }
    }
}

// build_atlas and save_atlas write the tool's very files; make_field gives
// each glyph's texels and plane box as the tool's atlas holds them.
TEST(Library, BuildAndFieldsAreTheTools)
{
    tool_atlas &tool = dejavu_atlas();
    ASSERT_EQ(0, tool.r.status) << tool.r.err;
    const ga::font f = open_font(DEJAVU_SANS);
    ga::atlas_options o;
    for (uint32_t c = 32; c <= 126; c++)
        o.code_points.push_back(c);
    for (uint32_t c = 160; c <= 255; c++)
        o.code_points.push_back(c);
    o.threads = 3;
    ga::atlas built;
    ASSERT_TRUE(ga::build_atlas(f, o, &built).ok());
    EXPECT_EQ(tool.read.texels(), built.texels());
    temp_dir d("library_save");
    ASSERT_TRUE(ga::save_atlas(built, d.file("a")).ok());
    // The JSON names the PNG and the font's file; both are the same here.
    for (const char *ext : { ".png", ".json", ".fnt" }) {
        SCOPED_TRACE(ext);
        EXPECT_EQ(read_file(tool.dir.file("a") + ext), read_file(d.file("a") + ext));
    }

    size_t with_box = 0;
    for (const ga::atlas_glyph &g : tool.read.glyphs()) {
        SCOPED_TRACE(g.code_point);
        ga::glyph_field field;
        ASSERT_TRUE(ga::make_field(f, f.glyph_index(g.code_point), {}, &field).ok());
        ASSERT_EQ(g.has_box, field.width > 0);
        if (!g.has_box)
            continue;
        with_box++;
        EXPECT_EQ(g.w, field.width);
        EXPECT_EQ(g.h, field.height);
        EXPECT_EQ(cut(tool.read.texels(), tool.read.width(), 3, g.x, g.y, g.w, g.h), field.texels);
        EXPECT_EQ(g.plane.left, field.plane.left);
        EXPECT_EQ(g.plane.top, field.plane.top);
        EXPECT_EQ(g.plane.right, field.plane.right);
        EXPECT_EQ(g.plane.bottom, field.plane.bottom);
    }
    EXPECT_GT(with_box, 180u);
}

// Text drawn by the library from an atlas in memory is `render`'s PNG.
TEST(Library, DrawingIsRenders)
{
    tool_atlas &tool = dejavu_atlas();
    ASSERT_EQ(0, tool.r.status) << tool.r.err;
    const std::string text = "Sphinx of black quartz,\njudge my vow \xC3\xA9";
    for (int px : { 13, 48 }) {
        SCOPED_TRACE(px);
        const std::string out = tool.dir.file("text.png");
        const run_result r =
            run(GLYPH_ATLAS_BIN,
                { "render", tool.dir.file("a.json"), text, "--px", std::to_string(px), "-o", out },
                tool.dir.path);
        ASSERT_EQ(0, r.status) << r.err;
        const image expected = decode_png(out, 1);
        ga::text_layout t;
        ASSERT_TRUE(ga::layout_text(tool.read, text, px, &t).ok());
        EXPECT_EQ(expected.w, t.width);
        EXPECT_EQ(expected.h, t.height);
        EXPECT_EQ(expected.px, ga::draw_text(tool.read, t, px));
    }
    ga::text_layout t;
    EXPECT_EQ(ga::status_code::bad_argument, ga::layout_text(tool.read, "a", 0, &t).code);
    ga::atlas bad;
    EXPECT_EQ(ga::status_code::bad_atlas, ga::load_atlas("/nonexistent.json", &bad).code);
}

// Every kind of atlas the tool builds, the library builds and saves byte for
// byte: both field types and corrections, several pages, several fonts with
// shaped text. The reference is the tool's files; the library's copy of the
// texels is checked against the PNGs as stb_image decodes them.
TEST(Library, BuildsEveryAtlasTheToolBuilds)
{
    const std::string arabic = "Hello \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";
    static const struct {
        const char *description;
        std::vector<std::string> fonts;
        std::vector<std::string> args;  // the tool's options
        ga::field_type type;
        ga::field_correction correction;
        int px;
        float range;
        int border;
        std::string chars;  // first-last
        std::vector<std::string> texts;
        int max_size, max_pages;
        int pages;  // the atlas's, or 0 when too_large
    } cases[] = {
        { "mtsdf", { DEJAVU_SANS }, { "--type", "mtsdf" }, ga::field_type::mtsdf,
          ga::field_correction::clash, 32, 4.0f, 4, "32-126", {}, 4096, 1, 1 },
        { "full correction", { DEJAVU_SANS }, {}, ga::field_type::msdf,
          ga::field_correction::full, 32, 4.0f, 4, "65-90", {}, 4096, 1, 1 },
        { "mtsdf, full, other sizes", { DEJAVU_SERIF },
          { "--type", "mtsdf", "--px", "48", "--range", "6", "--border", "2" },
          ga::field_type::mtsdf, ga::field_correction::full, 48, 6.0f, 2, "33-126", {}, 4096, 1, 1 },
        { "8 pages at --max-pages 8", { DEJAVU_SERIF },
          { "--max-size", "256", "--max-pages", "8" }, ga::field_type::msdf,
          ga::field_correction::clash, 32, 4.0f, 4, "32-591", {}, 256, 8, 8 },
        { "the same set past --max-pages 7", { DEJAVU_SERIF },
          { "--max-size", "256", "--max-pages", "7" }, ga::field_type::msdf,
          ga::field_correction::clash, 32, 4.0f, 4, "32-591", {}, 256, 7, 0 },
        { "two fonts and a shaped text", { DEJAVU_SANS, NOTO_SANS_ARABIC },
          { "--text", arabic, "--type", "mtsdf" }, ga::field_type::mtsdf,
          ga::field_correction::clash, 32, 4.0f, 4, "65-70", { arabic }, 4096, 1, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        temp_dir d("library_build");
        std::vector<std::string> args = { "build" };
        args.insert(args.end(), c.fonts.begin(), c.fonts.end());
        args.insert(args.end(), { "--chars", c.chars, "-q", "-o", d.file("t") });
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(),
                    { "--correction", c.correction == ga::field_correction::full ? "full" : "clash" });
        const run_result r = run(GLYPH_ATLAS_BIN, args, d.path);
        ASSERT_EQ(c.pages > 0 ? 0 : 1, r.status) << r.err;

        std::vector<ga::font> fonts;
        for (const std::string &path : c.fonts)
            fonts.push_back(open_font(path));
        ga::atlas_options o;
        o.field.type = c.type;
        o.field.correction = c.correction;
        o.field.px = c.px;
        o.field.range = c.range;
        o.field.border = c.border;
        const size_t dash = c.chars.find('-');
        for (uint32_t cp = (uint32_t)std::stoul(c.chars); cp <= std::stoul(c.chars.substr(dash + 1));
             cp++)
            o.code_points.push_back(cp);
        o.texts = c.texts;
        o.threads = 2;
        o.max_size = c.max_size;
        o.max_pages = c.max_pages;
        ga::atlas built;
        ga::atlas_fit fit;
        const ga::status s = ga::build_atlas(fonts, o, &built, &fit);
        if (c.pages == 0) {
            EXPECT_EQ(ga::status_code::too_large, s.code);
            EXPECT_TRUE(fit.pages);
            EXPECT_EQ(std::to_string(fit.glyphs) + " glyphs need more than --max-pages 7 pages "
                                                   "of 256x256\n",
                      r.err.substr(r.err.find(' ') + 1));
            continue;
        }
        ASSERT_TRUE(s.ok()) << s.message;
        ASSERT_EQ(c.pages, built.pages());
        const int channels = c.type == ga::field_type::mtsdf ? 4 : 3;
        EXPECT_EQ(channels, built.channels());
        ASSERT_TRUE(ga::save_atlas(built, d.file("l")).ok());
        const std::vector<std::string> tool_files = ga::atlas_files(d.file("t"), c.pages);
        const std::vector<std::string> lib_files = ga::atlas_files(d.file("l"), c.pages);
        ASSERT_EQ((size_t)c.pages + 3, tool_files.size());
        for (size_t k = 0; k < tool_files.size(); k++) {
            SCOPED_TRACE(tool_files[k]);
            std::string mine = read_file(lib_files[k]);
            // The metric files name the pages after their prefix.
            for (size_t at; (at = mine.find("\"l.png")) != std::string::npos ||
                            (at = mine.find("\"l-")) != std::string::npos;)
                mine[at + 1] = 't';
            EXPECT_EQ(read_file(tool_files[k]), mine);
        }
        // The texels, the tool's PNGs decoded, and read back by load_atlas.
        ga::atlas read;
        ASSERT_TRUE(ga::load_atlas(d.file("t.json"), &read).ok());
        ASSERT_EQ(c.pages, read.pages());
        for (int k = 0; k < c.pages; k++) {
            SCOPED_TRACE(k);
            const image png = decode_png(tool_files[(size_t)k], channels);
            EXPECT_EQ(png.px, built.texels(k));
            EXPECT_EQ(png.px, read.texels(k));
            EXPECT_EQ(png.w, read.width(k));
            EXPECT_EQ(png.h, read.height(k));
        }
        ASSERT_EQ(built.glyphs().size(), read.glyphs().size());
        for (size_t k = 0; k < built.glyphs().size(); k++) {
            const ga::atlas_glyph &b = built.glyphs()[k], &g = read.glyphs()[k];
            EXPECT_EQ(std::make_tuple(b.code_point, b.font, b.glyph, b.page, b.x, b.y, b.w, b.h),
                      std::make_tuple(g.code_point, g.font, g.glyph, g.page, g.x, g.y, g.w, g.h));
        }
        // make_field gives each glyph's texels as the tool's page holds them.
        for (const ga::atlas_glyph &g : read.glyphs()) {
            if (!g.has_box)
                continue;
            SCOPED_TRACE(g.glyph);
            ga::glyph_field field;
            ASSERT_TRUE(ga::make_field(fonts[(size_t)g.font], g.glyph, o.field, &field).ok());
            EXPECT_EQ(channels, field.channels);
            EXPECT_EQ(cut(read.texels(g.page), read.width(g.page), channels, g.x, g.y, g.w, g.h),
                      field.texels);
        }
    }
}

// The pages of a multi-page atlas are read as asked, and text drawn from
// them is `render`'s PNG.
TEST(Library, ReadsAndDrawsSeveralPages)
{
    temp_dir d("library_pages");
    run_result r = run(GLYPH_ATLAS_BIN,
                       { "build", DEJAVU_SERIF, "--chars", "32-591", "--max-size", "256", "-q",
                         "-o", d.file("m") },
                       d.path);
    ASSERT_EQ(0, r.status) << r.err;
    ga::atlas all;
    ASSERT_TRUE(ga::load_atlas(d.file("m.json"), &all).ok());
    ASSERT_GT(all.pages(), 2);

    const std::vector<bool> second = { false, true };
    ga::atlas some;
    ASSERT_TRUE(ga::load_atlas(d.file("m.json"), &some, &second).ok());
    EXPECT_TRUE(some.texels(0).empty());
    EXPECT_EQ(all.texels(1), some.texels(1));
    EXPECT_TRUE(some.texels(2).empty());
    const ga::atlas before = some;
    ASSERT_TRUE(ga::load_pages(&some, std::vector<bool>((size_t)all.pages(), true)).ok());
    for (int k = 0; k < all.pages(); k++)
        EXPECT_EQ(all.texels(k), some.texels(k));
    EXPECT_TRUE(before.texels(0).empty());  // copies keep what they had
    EXPECT_TRUE(all.texels(all.pages()).empty());
    EXPECT_EQ(0, all.width(all.pages()));

    // Glyphs from the first page and the last.
    const std::string text = "A\xC4\x80\xC8\xB3z";
    std::set<int> pages;
    for (uint32_t cp : { 0x41u, 0x100u, 0x233u, 0x7Au })
        pages.insert(all.find(cp)->page);
    EXPECT_GT(pages.size(), 1u);
    r = run(GLYPH_ATLAS_BIN, { "render", d.file("m.json"), text, "--px", "40", "-o", d.file("t.png") },
            d.path);
    ASSERT_EQ(0, r.status) << r.err;
    const image expected = decode_png(d.file("t.png"), 1);
    ga::text_layout t;
    ASSERT_TRUE(ga::layout_text(all, text, 40, &t).ok());
    EXPECT_EQ(expected.w, t.width);
    EXPECT_EQ(expected.h, t.height);
    EXPECT_EQ(expected.px, ga::draw_text(all, t, 40));
}

// The atlas's fonts are found by their bytes; shaped text, effects and the
// page come out as `render` and `page` write them.
TEST(Library, ShapesDrawsEffectsAndPagesAsTheTool)
{
    temp_dir d("library_text");
    const std::string arabic = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 Hello";
    run_result r = run(GLYPH_ATLAS_BIN,
                       { "build", DEJAVU_SANS, NOTO_SANS_ARABIC, "--text", arabic, "--type", "mtsdf",
                         "-q", "-o", d.file("s") },
                       d.path);
    ASSERT_EQ(0, r.status) << r.err;
    ga::atlas a;
    ASSERT_TRUE(ga::load_atlas(d.file("s.json"), &a).ok());
    ASSERT_EQ(2u, a.fonts().size());

    const std::string folder = d.path + "/folder";
    std::filesystem::create_directory(folder);
    static const struct {
        const char *description;
        size_t k;
        std::string path;
        ga::status_code code;
    } opens[] = {
        { "the first font", 0, DEJAVU_SANS, ga::status_code::ok },
        { "the second font", 1, NOTO_SANS_ARABIC, ga::status_code::ok },
        { "the fonts swapped", 0, NOTO_SANS_ARABIC, ga::status_code::bad_argument },
        { "a font past the atlas's", 2, DEJAVU_SANS, ga::status_code::bad_argument },
        { "a missing file", 0, "/nonexistent/font.ttf", ga::status_code::io_error },
        { "a folder", 0, folder, ga::status_code::io_error },
    };
    for (const auto &c : opens) {
        SCOPED_TRACE(c.description);
        ga::font f;
        const ga::status s = ga::open_atlas_font(a, c.k, c.path, &f);
        EXPECT_EQ(c.code, s.code) << s.message;
        EXPECT_EQ(s.ok(), f.is_open());
    }
    std::vector<ga::font> fonts(2);
    ASSERT_TRUE(ga::open_atlas_font(a, 0, DEJAVU_SANS, &fonts[0]).ok());
    ASSERT_TRUE(ga::open_atlas_font(a, 1, NOTO_SANS_ARABIC, &fonts[1]).ok());

    ga::text_effects fx;
    fx.outline = 2;
    fx.outline_color = { 1, 0, 0, 1 };
    fx.glow = 3;
    fx.shadow = true;
    fx.shadow_dx = 2;
    fx.shadow_dy = 3;
    EXPECT_TRUE(ga::text_effects().plain());
    EXPECT_FALSE(fx.plain());
    const std::vector<std::string> effects = { "--outline", "2", "--outline-color", "#FF0000",
                                               "--glow", "3", "--shadow", "2,3" };
    ga::text_layout t;
    ASSERT_TRUE(ga::layout_text(a, arabic, 40, &t, &fonts).ok());
    EXPECT_TRUE(t.missing.empty());
    const struct {
        const char *description;
        bool effects;
    } draws[] = { { "plain", false }, { "with effects", true } };
    for (const auto &c : draws) {
        SCOPED_TRACE(c.description);
        std::vector<std::string> args = { "render", d.file("s.json"), arabic, "--px", "40", "-o",
                                          d.file("r.png") };
        if (c.effects)
            args.insert(args.end(), effects.begin(), effects.end());
        r = run(GLYPH_ATLAS_BIN, args, d.path);
        ASSERT_EQ(0, r.status) << r.err;
        const image expected = decode_png(d.file("r.png"), c.effects ? 3 : 1);
        EXPECT_EQ(expected.w, t.width);
        EXPECT_EQ(expected.h, t.height);
        EXPECT_EQ(expected.px, c.effects ? ga::draw_text(a, t, 40, fx) : ga::draw_text(a, t, 40));
    }
    // By code point instead, the Arabic letters take their isolated forms,
    // which this atlas of joined forms lacks: another picture.
    ga::text_layout by_code;
    ASSERT_TRUE(ga::layout_text(a, arabic, 40, &by_code).ok());
    EXPECT_NE(ga::draw_text(a, t, 40), ga::draw_text(a, by_code, 40));

    r = run(GLYPH_ATLAS_BIN,
            { "page", d.file("s.json"), arabic, "--px", "40", "-o", d.file("p.html"), "--glow", "3",
              "--outline", "2", "--outline-color", "#FF0000", "--shadow", "2,3" },
            d.path);
    ASSERT_EQ(0, r.status) << r.err;
    std::string html;
    ASSERT_TRUE(ga::text_page(a, arabic, 40, &fonts, fx, nullptr, &html).ok());
    EXPECT_EQ(read_file(d.file("p.html")), html);
    ga::page_scripts bad;
    bad.loader = "x</script>";
    EXPECT_EQ(ga::status_code::bad_argument,
              ga::text_page(a, arabic, 40, &fonts, fx, &bad, &html).code);
}

//-----------------------------------------------------------------------------
// The dynamic atlas
//-----------------------------------------------------------------------------

namespace {

// A font of eight glyphs 'A'..'H' whose stored boxes are one 256-unit square
// (at 32 px a scale of 1/32: 8 pixels, so 16 x 16 texels with the border of
// 4), each drawing a bar of its own width so that no two fields are alike;
// 'Z' a square of 2048 units (72 x 72 texels) and ' ' without outline.
std::vector<uint8_t> squares_font()
{
    std::vector<TtGlyph> glyphs;
    glyphs.push_back({ { 0, 0, 0, 0 }, {}, true });  // .notdef
    for (int k = 0; k < 8; k++) {
        const int right = 64 + 24 * k;
        glyphs.push_back(
            { { 0, 0, 256, 256 },
              { { { 0, 0, true }, { 0, 256, true }, { right, 256, true }, { right, 0, true } } },
              false });
    }
    glyphs.push_back(
        { { 0, 0, 2048, 2048 },
          { { { 0, 0, true }, { 0, 2048, true }, { 2048, 2048, true }, { 2048, 0, true } } },
          false });
    glyphs.push_back({ { 0, 0, 0, 0 }, {}, true });  // space
    // ' ' is 10, 'A'..'H' 1..8, 'Z' 9.
    std::vector<unsigned> map(91 - 32, 0);
    map[0] = 10;
    for (unsigned k = 0; k < 8; k++)
        map['A' - 32 + k] = 1 + k;
    map['Z' - 32] = 9;
    return truetype_font(glyphs, cmap_table(32, map));
}

// A dynamic atlas of DejaVu Sans's defaults-sized fields on square pages.
std::unique_ptr<ga::dynamic_atlas> dynamic_of(const ga::font &f, int side, int pages, int threads)
{
    ga::dynamic_atlas_options o;
    o.page_width = o.page_height = side;
    o.pages = pages;
    o.threads = threads;
    std::unique_ptr<ga::dynamic_atlas> a;
    const ga::status s = ga::dynamic_atlas::create(f, o, &a);
    EXPECT_TRUE(s.ok()) << s.message;
    return a;
}

using rect = std::tuple<int, int, int, int, int>;  // page, x, y, w, h

rect rect_of(const ga::atlas_entry &e)
{
    return rect{ e.page, e.x, e.y, e.w, e.h };
}

// Two rectangles with their empty texel right and below do not overlap.
bool apart(const rect &a, const rect &b)
{
    int pa, xa, ya, wa, ha, pb, xb, yb, wb, hb;
    std::tie(pa, xa, ya, wa, ha) = a;
    std::tie(pb, xb, yb, wb, hb) = b;
    return pa != pb || xa + wa + 1 <= xb || xb + wb + 1 <= xa || ya + ha + 1 <= yb ||
           yb + hb + 1 <= ya;
}

}  // namespace

// A page of 50 x 33 texels holds 3 x 2 fields of 16 x 16 with their spacing
// ((50 + 1) / 17 = 3 columns, (33 + 1) / 17 = 2 rows), and no more. The test
// keeps its own record of when each glyph was last asked for and checks the
// atlas's evictions, rectangles, dirty regions and texels against it.
TEST(DynamicAtlas, RequestsFillEvictAndRefuse)
{
    const std::vector<uint8_t> bytes = squares_font();
    ga::font f;
    ASSERT_TRUE(ga::font::open_memory(bytes.data(), bytes.size(), 0, &f).ok());
    ga::dynamic_atlas_options o;
    o.page_width = 50;
    o.page_height = 33;
    std::unique_ptr<ga::dynamic_atlas> a;
    ASSERT_TRUE(ga::dynamic_atlas::create(f, o, &a).ok());

    constexpr ga::glyph_state R = ga::glyph_state::ready, F = ga::glyph_state::full,
                              L = ga::glyph_state::too_large, N = ga::glyph_state::no_outline,
                              M = ga::glyph_state::missing;
    static const struct {
        const char *description;
        const char *text;  // one request
        std::vector<ga::glyph_state> states;
        const char *evicted;  // glyphs evicted by the request, oldest first; "?" for one of a tie
    } steps[] = {
        { "first use", "AB", { R, R }, "" },
        { "repeated use, no new texels", "BA", { R, R }, "" },
        { "the page fills up", "CDEF", { R, R, R, R }, "" },
        { "a glyph asked for again is used now", "A", { R }, "" },
        { "the least recently used glyph makes room", "G", { R }, "B" },
        { "a request never evicts its own glyphs", "ABCDEFGH", { R, F, R, R, R, R, R, F }, "" },
        { "ties among the oldest: one of them goes", "H", { R }, "?" },
        { "larger than a page: refused, nothing evicted", "Z", { L }, "" },
        { "no outline and not in the font", " q", { N, M }, "" },
    };

    std::map<int, rect> resident;  // glyph -> where the atlas has it
    std::map<int, uint64_t> used;  // glyph -> step that last asked for it
    uint64_t step = 0;
    for (const auto &s : steps) {
        SCOPED_TRACE(s.description);
        step++;
        const std::vector<ga::atlas_entry> got = a->get_text(s.text);
        ASSERT_EQ(s.states.size(), got.size());
        std::set<rect> placed;  // new rectangles of this request
        for (size_t k = 0; k < got.size(); k++) {
            const ga::atlas_entry &e = got[k];
            EXPECT_EQ((uint32_t)(unsigned char)s.text[k], e.code_point);
            EXPECT_EQ(s.states[k], e.state) << "at " << k;
            if (e.state != R)
                continue;
            const rect r = rect_of(e);
            EXPECT_EQ(16, e.w);
            EXPECT_EQ(16, e.h);
            EXPECT_GE(e.x, 0);
            EXPECT_GE(e.y, 0);
            EXPECT_LE(e.x + e.w, o.page_width);
            EXPECT_LE(e.y + e.h, o.page_height);
            auto it = resident.find(e.glyph);
            if (it != resident.end()) {
                EXPECT_EQ(it->second, r) << "a resident glyph stays where it was";
            } else {
                placed.insert(r);
            }
            used[e.glyph] = step;
        }

        // Evictions: the oldest resident glyphs, as the test's record has them.
        const std::vector<ga::evicted_glyph> ev = a->take_evicted();
        std::string names;
        for (const ga::evicted_glyph &v : ev) {
            ASSERT_TRUE(resident.count(v.glyph)) << "evicted " << v.glyph << ", not resident";
            EXPECT_EQ(resident[v.glyph], (rect{ v.page, v.x, v.y, v.w, v.h }));
            uint64_t oldest = UINT64_MAX;
            for (const auto &g : resident)
                if (g.first != v.glyph)
                    oldest = std::min(oldest, used[g.first]);
            EXPECT_LT(used[v.glyph], step) << "evicted a glyph of the same request";
            EXPECT_LE(used[v.glyph], oldest) << "evicted a glyph newer than another";
            names += (char)('A' + v.glyph - 1);
            resident.erase(v.glyph);
        }
        if (std::string(s.evicted) == "?")
            EXPECT_EQ(1u, ev.size());
        else
            EXPECT_EQ(s.evicted, names);
        for (const ga::atlas_entry &e : got)
            if (e.state == R)
                resident[e.glyph] = rect_of(e);

        // Every resident glyph apart from the others, its texels its field's.
        const std::vector<unsigned char> page = a->page_texels(0);
        for (const auto &g : resident) {
            for (const auto &h : resident) {
                if (g.first < h.first) {
                    EXPECT_TRUE(apart(g.second, h.second)) << g.first << " and " << h.first;
                }
            }
            ga::glyph_field field;
            ASSERT_TRUE(ga::make_field(f, g.first, o.field, &field).ok());
            int p, x, y, w, h;
            std::tie(p, x, y, w, h) = g.second;
            EXPECT_EQ(field.texels, cut(page, o.page_width, 3, x, y, w, h)) << "glyph " << g.first;
        }
        EXPECT_EQ(resident.size(), a->glyphs_packed());

        // Dirty: exactly the new rectangles and the evicted ones, each with
        // the page's texels there (an evicted one all 0 unless reused).
        std::set<rect> expected = placed;
        for (const ga::evicted_glyph &v : ev)
            expected.insert(rect{ 0, v.x, v.y, v.w, v.h });
        std::set<rect> dirty;
        for (const ga::dirty_region &d : a->take_dirty(0)) {
            dirty.insert(rect{ 0, d.x, d.y, d.w, d.h });
            EXPECT_EQ(cut(page, o.page_width, 3, d.x, d.y, d.w, d.h), d.texels);
        }
        EXPECT_EQ(expected, dirty);
    }
    // The room left by evictions is where the new glyphs went: six fit.
    EXPECT_EQ(6u, resident.size());
}

// Each change is a dirty region until 1024 of them pile up; past that, the
// whole page is one. Seven glyphs in turn on a page of six: after the first
// six, every request evicts one and places one.
TEST(DynamicAtlas, DirtyRegionsTurnIntoTheWholePage)
{
    const std::vector<uint8_t> bytes = squares_font();
    ga::font f;
    ASSERT_TRUE(ga::font::open_memory(bytes.data(), bytes.size(), 0, &f).ok());
    static const struct {
        const char *description;
        int requests;
        size_t regions;
        int width;  // of the first region
    } cases[] = {
        { "at the bound: 6 + 2 * 509 changes", 6 + 509, 1024, 16 },
        { "just past it: 6 + 2 * 510", 6 + 510, 1, 50 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        ga::dynamic_atlas_options o;
        o.page_width = 50;
        o.page_height = 33;
        std::unique_ptr<ga::dynamic_atlas> a;
        ASSERT_TRUE(ga::dynamic_atlas::create(f, o, &a).ok());
        for (int k = 0; k < c.requests; k++)
            ASSERT_EQ(ga::glyph_state::ready, a->get((uint32_t)('A' + k % 7)).state);
        EXPECT_EQ((size_t)(c.requests - 6), a->take_evicted().size());
        const std::vector<ga::dirty_region> d = a->take_dirty(0);
        ASSERT_EQ(c.regions, d.size());
        EXPECT_EQ(c.width, d[0].w);
        EXPECT_EQ((size_t)d[0].w * (size_t)d[0].h * 3, d[0].texels.size());
        if (c.regions == 1) {
            EXPECT_EQ(a->page_texels(0), d[0].texels);
        }
        EXPECT_TRUE(a->take_dirty(0).empty());
    }
}

// The dynamic atlas's texels of every glyph are the tool's for the same
// options (msdf with the default, full correction, mtsdf with the clash repair), on
// several pages, made in the requesting thread or on workers.
TEST(DynamicAtlas, TexelsAreBuilds)
{
    tool_atlas &tool = dejavu_atlas();
    ASSERT_EQ(0, tool.r.status) << tool.r.err;
    temp_dir d("library_dynamic");
    const run_result r = run(GLYPH_ATLAS_BIN,
                             { "build", DEJAVU_SANS, "--chars", "32-126,160-255", "--type",
                               "mtsdf", "--correction", "clash", "-q", "-o", d.file("mt") },
                             d.path);
    ASSERT_EQ(0, r.status) << r.err;
    ga::atlas mtsdf;
    ASSERT_TRUE(ga::load_atlas(d.file("mt.json"), &mtsdf).ok());
    ASSERT_EQ(4, mtsdf.channels());
    ga::field_options clash;
    clash.type = ga::field_type::mtsdf;
    clash.correction = ga::field_correction::clash;

    const ga::font f = open_font(DEJAVU_SANS);
    const struct {
        const char *description;
        const ga::atlas *read;
        ga::field_options field;
    } kinds[] = { { "msdf, full", &tool.read, {} }, { "mtsdf, clash", &mtsdf, clash } };
    for (const auto &k : kinds)
        for (int threads : { 0, 3 }) {
            SCOPED_TRACE(k.description);
            SCOPED_TRACE(threads);
            ga::dynamic_atlas_options o;
            o.field = k.field;
            o.page_width = o.page_height = 256;
            o.pages = 4;
            o.threads = threads;
            std::unique_ptr<ga::dynamic_atlas> a;
            ASSERT_TRUE(ga::dynamic_atlas::create(f, o, &a).ok());
            const ga::atlas &read = *k.read;
            const int ch = read.channels();
            ASSERT_EQ(ch, a->channels());
            for (const ga::atlas_glyph &g : read.glyphs())
                a->get(g.code_point);
            a->wait();
            std::set<int> pages_used;
            std::vector<std::vector<unsigned char>> pages;
            for (int p = 0; p < a->pages(); p++)
                pages.push_back(a->page_texels(p));
            for (const ga::atlas_glyph &g : read.glyphs()) {
                SCOPED_TRACE(g.code_point);
                const ga::atlas_entry e = a->get(g.code_point);
                if (!g.has_box) {
                    EXPECT_EQ(ga::glyph_state::no_outline, e.state);
                    continue;
                }
                ASSERT_EQ(ga::glyph_state::ready, e.state);
                pages_used.insert(e.page);
                EXPECT_EQ(cut(read.texels(g.page), read.width(g.page), ch, g.x, g.y, g.w, g.h),
                          cut(pages[(size_t)e.page], a->page_width(), ch, e.x, e.y, e.w, e.h));
                EXPECT_EQ(g.plane.left, e.plane.left);
                EXPECT_EQ(g.plane.top, e.plane.top);
                EXPECT_EQ(g.plane.right, e.plane.right);
                EXPECT_EQ(g.plane.bottom, e.plane.bottom);
                EXPECT_DOUBLE_EQ(g.advance, e.advance);
            }
            EXPECT_GT(pages_used.size(), 1u);
            EXPECT_TRUE(a->take_evicted().empty());
        }
}

// With workers, the rectangles depend only on the order of the requests: one
// worker and four give the same pages byte for byte.
TEST(DynamicAtlas, WorkersPackInTheOrderAsked)
{
    const ga::font f = open_font(DEJAVU_SANS);
    std::vector<std::vector<unsigned char>> results;
    for (int threads : { 1, 4 }) {
        const std::unique_ptr<ga::dynamic_atlas> a = dynamic_of(f, 128, 2, threads);
        ASSERT_TRUE(a);
        bool pending = false;
        for (uint32_t c = 33; c < 127; c++)
            if (a->get(c).state == ga::glyph_state::pending)
                pending = true;
        EXPECT_TRUE(pending) << "a first request returns before its field is made";
        a->wait();
        std::vector<unsigned char> all;
        for (int p = 0; p < a->pages(); p++) {
            const std::vector<unsigned char> t = a->page_texels(p);
            all.insert(all.end(), t.begin(), t.end());
        }
        // Two pages of 128 hold about 60 of the 94: some were evicted.
        EXPECT_FALSE(a->take_evicted().empty());
        results.push_back(all);
    }
    EXPECT_EQ(results[0], results[1]);
}

// Several threads asking at once, in different orders, with evictions on the
// way: every glyph they get back has its own texels at its rectangle.
TEST(DynamicAtlas, ConcurrentRequestsGiveOneThreadsTexels)
{
    const ga::font f = open_font(DEJAVU_SANS);
    std::map<int, std::vector<unsigned char>> reference;
    for (uint32_t c = 33; c < 127; c++) {
        ga::glyph_field field;
        ASSERT_TRUE(ga::make_field(f, f.glyph_index(c), {}, &field).ok());
        reference[f.glyph_index(c)] = field.texels;
    }
    for (int pages : { 4, 1 }) {  // all fit; evictions all along
        SCOPED_TRACE(pages);
        const std::unique_ptr<ga::dynamic_atlas> a = dynamic_of(f, 128, pages, 0);
        ASSERT_TRUE(a);
        std::atomic<int> wrong(0), ready(0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; t++) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 3; round++) {
                    for (uint32_t k = 0; k < 94; k++) {
                        const uint32_t c = 33 + (k * (uint32_t)(7 + 2 * t) + (uint32_t)round) % 94;
                        const std::string text(1, (char)c);
                        const ga::atlas_entry e = (k % 2) ? a->get(c) : a->get_text(text)[0];
                        if (e.state != ga::glyph_state::ready) {
                            wrong++;
                            continue;
                        }
                        ready++;
                    }
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        EXPECT_EQ(0, wrong.load());
        EXPECT_EQ(4 * 3 * 94, ready.load());
        // Each glyph, asked for once more, has exactly its field's texels;
        // evictions on the way cleared nothing of it.
        size_t checked = 0;
        for (const auto &r : reference) {
            const ga::atlas_entry e = a->get_glyphs({ r.first })[0];
            ASSERT_EQ(ga::glyph_state::ready, e.state);
            const std::vector<unsigned char> page = a->page_texels(e.page);
            EXPECT_EQ(r.second, cut(page, a->page_width(), 3, e.x, e.y, e.w, e.h));
            checked++;
        }
        EXPECT_EQ(94u, checked);
    }
}
