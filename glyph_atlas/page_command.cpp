// page_command.cpp - `glyph_atlas page ATLAS.json TEXT --px N -o OUT.html`:
// one self-contained HTML file that draws the text from the atlas with WebGL
// 2, with controls for the size, the text, the colours and the effects.
//
// Exit status: as render's (render_command.cpp).
#include <cctype>
#include <filesystem>
#include <memory>

#include "cli.h"
#include "draw_cli.h"
#include "page.h"

// npm's harfbuzzjs as the page embeds it; false with a one-line reason.
static bool load_harfbuzz(const std::string &dir, const draw_input &in, page_shaper *out,
                          std::string *error)
{
    const std::filesystem::path d(dir);
    std::vector<unsigned char> loader, wrapper;
    if (!draw_cli_read_file(d / "hb.wasm", &out->wasm) ||
        !draw_cli_read_file(d / "hb.js", &loader) || !draw_cli_read_file(d / "hbjs.js", &wrapper)) {
        *error = dir + ": no hb.wasm, hb.js and hbjs.js to read (the folder of npm's harfbuzzjs)";
        return false;
    }
    out->loader.assign(loader.begin(), loader.end());
    out->wrapper.assign(wrapper.begin(), wrapper.end());
    for (const std::string *js : { &out->loader, &out->wrapper }) {
        std::string lower = *js;
        for (char &c : lower)
            c = (char)std::tolower((unsigned char)c);
        if (lower.find("</script") != std::string::npos || lower.find("<!--") != std::string::npos) {
            *error = dir + ": its scripts cannot be embedded in a page (they contain </script)";
            return false;
        }
    }
    for (const auto &b : in.font_bytes)
        out->fonts.push_back(&b);
    return true;
}

static int run(const draw_args &a)
{
    draw_input in;
    if (!draw_cli_read(a, &in))
        return 1;
    const atlas_file &atlas = in.atlas;
    std::vector<layout_line> lines;
    std::vector<uint32_t> missing;
    if (!atlas.fonts.empty() && !layout_shape(atlas, in.shaper, in.utf8, &lines, &missing)) {
        cli_message("out of memory while shaping the text");
        return 1;
    }
    page_shaper hb;
    std::string error;
    const bool embed = !a.harfbuzz.empty() && !atlas.fonts.empty();
    if (!a.harfbuzz.empty() && atlas.fonts.empty())
        cli_message("%s records no fonts to shape with; the page's text box lays out by code "
                    "point",
                    a.atlas.c_str());
    if (embed && !load_harfbuzz(a.harfbuzz, in, &hb, &error)) {
        cli_message("%s", error.c_str());
        return 1;
    }
    bool fits = true;
    if (embed) {
        size_t total = 0;
        for (const auto *f : hb.fonts)
            total += f->size();
        fits = total <= page_max_embedded_fonts;
        if (!fits)
            cli_message("the fonts (%zu MiB) are too large to embed; the page's text box lays "
                        "out by code point",
                        total >> 20);
    }
    return draw_cli_write(a, page_html(atlas, in.utf8, a.px, atlas.fonts.empty() ? nullptr : &lines,
                                       missing, embed && fits ? &hb : nullptr, a.fx));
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
