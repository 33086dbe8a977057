// page_command.cpp - `glyph_atlas page ATLAS.json TEXT --px N -o OUT.html`:
// one self-contained HTML file that draws the text from the atlas with WebGL
// 2, with controls for the size, the text, the colours and the effects.
//
// Exit status: as render's (render_command.cpp).
#include <filesystem>
#include <memory>

#include "cli.h"
#include "draw_cli.h"

namespace ga = glyph_atlas;

// npm's harfbuzzjs from its folder; false with the message printed.
static bool read_harfbuzz(const std::string &dir, ga::page_scripts *out)
{
    const std::filesystem::path d(dir);
    std::vector<unsigned char> loader, wrapper;
    if (!draw_cli_read_file(d / "hb.wasm", &out->wasm) ||
        !draw_cli_read_file(d / "hb.js", &loader) || !draw_cli_read_file(d / "hbjs.js", &wrapper)) {
        cli_message("%s: no hb.wasm, hb.js and hbjs.js to read (the folder of npm's harfbuzzjs)",
                    dir.c_str());
        return false;
    }
    out->loader.assign(loader.begin(), loader.end());
    out->wrapper.assign(wrapper.begin(), wrapper.end());
    return true;
}

static int run(const draw_args &a)
{
    draw_input in;
    if (!draw_cli_read(a, &in))
        return 1;
    ga::page_scripts hb;
    const bool embed = !a.harfbuzz.empty() && in.shaping() != nullptr;
    if (!a.harfbuzz.empty() && in.shaping() == nullptr)
        cli_message("%s records no fonts to shape with; the page's text box lays out by code "
                    "point",
                    a.atlas.c_str());
    if (embed && !read_harfbuzz(a.harfbuzz, &hb))
        return 1;
    std::string html;
    const ga::status s =
        ga::text_page(in.atlas, in.utf8, a.px, in.shaping(), a.fx, embed ? &hb : nullptr, &html);
    if (!s.ok()) {
        if (s.code == ga::status_code::bad_argument)  // the scripts
            cli_message("%s: %s", a.harfbuzz.c_str(), s.message.c_str());
        else
            cli_message("%s", s.message.c_str());
        return 1;
    }
    if (embed) {
        size_t total = 0;
        for (const ga::font &f : in.fonts)
            total += f.file_size();
        if (total > ga::page_max_embedded_fonts)
            cli_message("the fonts (%zu MiB) are too large to embed; the page's text box lays "
                        "out by code point",
                        total >> 20);
    }
    return draw_cli_write(a, html);
}

cli_subcommand page_command(CLI::App &root)
{
    CLI::App *sub = root.add_subcommand(
        "page",
        "Writes one self-contained HTML file that draws TEXT from an atlas with WebGL 2, with a "
        "slider for the size, a box for the text and controls for the colours and effects, "
        "which start as the options give them.");
    // Shared with the run, which comes after parsing has filled it.
    auto args = std::make_shared<draw_args>();
    draw_cli_inputs(sub, args.get());
    sub->add_option("--harfbuzz", args->harfbuzz,
                    "The folder of npm's harfbuzzjs (hb.wasm, hb.js, hbjs.js): embedded with the "
                    "fonts, it shapes what is typed into the page's text box")
        ->type_name("DIR");
    draw_cli_outputs(sub, args.get(), "OUT.html", "The HTML file to write, - for standard output");
    return { sub, [args] { return run(*args); } };
}
