// render_command.cpp - `glyph_atlas render ATLAS.json TEXT --px N -o OUT.png`:
// the text drawn on the CPU into an 8-bit grey PNG, white on black, or with
// colours or effects into an RGB PNG.
//
// Exit status: 0 on success, also when the text has code points the atlas
// lacks (stderr names them); 1 when the atlas cannot be read or the image
// cannot be made or written, with one line on stderr and the output file
// untouched; 2 for a usage error (--px outside 1..4096 among them).
#include <memory>
#include <thread>

#include "cli.h"
#include "draw_cli.h"

namespace ga = glyph_atlas;

static int run(const draw_args &a)
{
    draw_input in;
    if (!draw_cli_read(a, &in))
        return 1;
    const unsigned cores = std::thread::hardware_concurrency();
    // White on black without effects stays the grey picture it always was.
    const bool grey = a.fx.plain();
    const ga::text_layout &t = in.text;
    const std::string bytes = ga::encode_png(
        grey ? ga::draw_text(in.atlas, t, a.px) : ga::draw_text(in.atlas, t, a.px, a.fx), t.width,
        t.height, grey ? 1 : 3, cores == 0 ? 1 : (int)cores);
    if (bytes.empty()) {
        cli_message("%s: cannot encode the PNG", a.out.c_str());
        return 1;
    }
    return draw_cli_write(a, bytes);
}

cli_subcommand render_command(CLI::App &root)
{
    CLI::App *sub = root.add_subcommand(
        "render",
        "Draws TEXT from an atlas on the CPU into an 8-bit grey PNG, white on black; with "
        "colours or effects, into an RGB PNG. Effects read the true distance of an mtsdf "
        "atlas, else the median of the channels (sharp, mitred corners), and reach at most "
        "half the atlas's distance range from the edge (R * N / atlas px / 2 pixels).");
    // Shared with the run, which comes after parsing has filled it.
    auto args = std::make_shared<draw_args>();
    draw_cli_inputs(sub, args.get());
    draw_cli_outputs(sub, args.get(), "OUT.png", "The PNG file to write, - for standard output");
    return { sub, [args] { return run(*args); } };
}
