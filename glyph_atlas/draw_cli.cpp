// draw_cli.cpp - command lines of render and page, and their error reporting.
#include "draw_cli.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "atlas_file.h"
#include "layout.h"
#include "options.h"
#include "output.h"
#include "page.h"
#include "render.h"

namespace {

enum class draw_kind {
    png,
    page
};

struct draw_args {
    std::string atlas, text, text_file, out;
    int px = 0;
};

// The most texels render and page decode at once: four of the largest pages.
constexpr uint64_t largest_texels = 4 * (uint64_t)atlas_file_max_side * atlas_file_max_side;

void fail(const std::string &line)
{
    std::fprintf(stderr, "glyph_atlas: %s\n", line.c_str());
}

std::string code_point_name(uint32_t cp)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", (unsigned)cp);
    return buf;
}

// The text of --text-file: the file's bytes, or standard input's for "-",
// less one final line break, which ends the last line rather than starting
// a new one.
bool read_text(const std::string &path, std::string *text)
{
    std::FILE *f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        fail("cannot read " + path + ": " + std::strerror(errno));
        return false;
    }
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text->append(buf, n);
    const bool ok = !std::ferror(f);
    const int code = errno;
    if (f != stdin)
        std::fclose(f);
    if (!ok) {
        fail("cannot read " + (path == "-" ? std::string("standard input") : path) + ": " +
             std::strerror(code));
        return false;
    }
    if (!text->empty() && text->back() == '\n') {
        text->pop_back();
        if (!text->empty() && text->back() == '\r')
            text->pop_back();
    }
    return true;
}

bool write_stdout(const std::string &bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
        fail(std::string("cannot write standard output: ") + std::strerror(errno));
        return false;
    }
    return true;
}

int draw(draw_kind kind, const draw_args &a)
{
    std::string utf8 = a.text;
    if (!a.text_file.empty()) {
        utf8.clear();
        if (!read_text(a.text_file, &utf8))
            return 1;
    }
    atlas_file atlas;
    std::string error;
    layout_text text;
    if (atlas_file_read(a.atlas, &atlas, &error) != 0 ||
        layout_run(atlas, utf8, a.px, &text, &error) != 0) {
        fail(error);
        return 1;
    }
    // Writing over the atlas would lose it, and an output path that happens to
    // name it is an easy slip when both sit in one folder.
    const bool to_stdout = a.out == "-";
    std::vector<std::string> inputs = { a.atlas };
    for (const atlas_file_page &p : atlas.pages)
        inputs.push_back(p.path);
    for (const std::string &input : inputs) {
        std::error_code ec;
        if (!to_stdout && std::filesystem::equivalent(a.out, input, ec)) {
            fail(a.out + " is the atlas's own " + (input == a.atlas ? "JSON" : "PNG") +
                 "; choose another output");
            return 1;
        }
    }
    // Only the pages the text draws from are read (and a lone page always,
    // so that the page's text box can draw any of its glyphs).
    std::vector<bool> wanted(atlas.pages.size(), atlas.pages.size() == 1);
    for (const layout_quad &q : text.quads)
        wanted[(size_t)q.page] = true;
    // Each page may be as large as the largest atlas; a text that would
    // decode more than a few such pages at once is refused rather than
    // filling the memory.
    uint64_t texels = 0;
    size_t pages = 0;
    for (size_t k = 0; k < wanted.size(); k++)
        if (wanted[k]) {
            texels += (uint64_t)atlas.pages[k].width * (uint64_t)atlas.pages[k].height;
            pages++;
        }
    if (texels > largest_texels) {
        fail("the text draws from " + std::to_string(pages) + " pages of " + a.atlas + ", " +
             std::to_string(texels) + " texels, more than " + std::to_string(largest_texels));
        return 1;
    }
    if (atlas_file_load_pages(&atlas, wanted, &error) != 0) {
        fail(error);
        return 1;
    }
    if (!text.missing.empty()) {
        // A line, however many there are.
        constexpr size_t named = 16;
        std::string names;
        for (size_t i = 0; i < text.missing.size() && i < named; i++)
            names += (i == 0 ? "" : ", ") + code_point_name(text.missing[i]);
        if (text.missing.size() > named)
            names += " and " + std::to_string(text.missing.size() - named) + " more";
        fail("the atlas has no glyph for " + names + "; drawn without " +
             (text.missing.size() == 1 ? "it" : "them"));
    }
    std::string bytes;
    if (kind == draw_kind::png) {
        const unsigned cores = std::thread::hardware_concurrency();
        bytes = output_png(render_grey(atlas, text, a.px), text.width, text.height, 1,
                           cores == 0 ? 1 : (int)cores);
        if (bytes.empty()) {
            fail(a.out + ": cannot encode the PNG");
            return 1;
        }
    } else {
        bytes = page_html(atlas, utf8, a.px);
    }
    if (to_stdout)
        return write_stdout(bytes) ? 0 : 1;
    if (!output_write_all({ { a.out, bytes } }, &error)) {
        fail(error);
        return 1;
    }
    return 0;
}

draw_cli_command add(CLI::App &root, draw_kind kind)
{
    const bool png = kind == draw_kind::png;
    CLI::App *sub = root.add_subcommand(
        png ? "render" : "page",
        png ? "Draws TEXT from an atlas on the CPU into an 8-bit grey PNG, white on black."
            : "Writes one self-contained HTML file that draws TEXT from an atlas with WebGL 2, "
              "with a slider for the size and a box for the text.");
    // Shared with the run, which comes after parsing has filled it.
    auto args = std::make_shared<draw_args>();
    sub->add_option("ATLAS", args->atlas,
                    "The atlas's JSON, as glyph_atlas build writes it; its PNG is read from "
                    "beside it")
        ->type_name("ATLAS.json")
        ->required();
    CLI::Option *text =
        sub->add_option("TEXT", args->text, "UTF-8 text to draw; a newline starts a new line")
            ->type_name("");
    CLI::Option *text_file =
        sub->add_option("--text-file", args->text_file,
                        "Draws the UTF-8 text of file F instead, - for standard input; one final "
                        "line break is not drawn")
            ->type_name("F")
            ->excludes(text);
    text->excludes(text_file);
    sub->parse_complete_callback([text, text_file] {
        if (text->count() == 0 && text_file->count() == 0)
            throw CLI::RequiredError("TEXT or --text-file");
    });
    sub->add_option("--px", args->px,
                    "The pixel height to draw at, as the atlas's --px measures it")
        ->type_name("N")
        ->required()
        ->transform(options_whole("N is the pixel height to draw at", layout_min_px, layout_max_px));
    sub->add_option("-o,--output", args->out,
                    png ? "The PNG file to write, - for standard output"
                        : "The HTML file to write, - for standard output")
        ->type_name(png ? "OUT.png" : "OUT.html")
        ->required();
    return { sub, [kind, args] { return draw(kind, *args); } };
}

}  // namespace

draw_cli_command draw_cli_render(CLI::App &root)
{
    return add(root, draw_kind::png);
}

draw_cli_command draw_cli_page(CLI::App &root)
{
    return add(root, draw_kind::page);
}
