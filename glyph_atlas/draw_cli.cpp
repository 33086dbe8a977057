// draw_cli.cpp - command lines of render and page, and their error reporting.
#include "draw_cli.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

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
    std::string atlas, text, out;
    int px = 0;
};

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

int draw(draw_kind kind, const draw_args &a)
{
    atlas_file atlas;
    std::string error;
    layout_text text;
    if (atlas_file_load(a.atlas, &atlas, &error) != 0 ||
        layout_run(atlas, a.text, a.px, &text, &error) != 0) {
        fail(error);
        return 1;
    }
    // Writing over the atlas would lose it, and an output path that happens to
    // name it is an easy slip when both sit in one folder.
    for (const std::string &input : { a.atlas, atlas.png_path }) {
        std::error_code ec;
        if (std::filesystem::equivalent(a.out, input, ec)) {
            fail(a.out + " is the atlas's own " + (input == a.atlas ? "JSON" : "PNG") +
                 "; choose another output");
            return 1;
        }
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
        bytes = page_html(atlas, a.text, a.px);
    }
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
    sub->add_option("TEXT", args->text, "UTF-8 text to draw; a newline starts a new line")
        ->type_name("")
        ->required();
    sub->add_option("--px", args->px,
                    "The pixel height to draw at, as the atlas's --px measures it")
        ->type_name("N")
        ->required()
        ->transform(options_whole("N is the pixel height to draw at", layout_min_px, layout_max_px));
    sub->add_option("-o,--output", args->out,
                    png ? "The PNG file to write" : "The HTML file to write")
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
