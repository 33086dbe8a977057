// draw_cli.h - the subcommands that draw text from an atlas:
//   glyph_atlas render ATLAS.json TEXT --px N -o OUT.png   (CPU, 8-bit grey PNG)
//   glyph_atlas page ATLAS.json TEXT --px N -o OUT.html    (self-contained WebGL 2 page)
#pragma once

#include <functional>
#include <utility>

#include <CLI/CLI.hpp>

using draw_cli_command = std::pair<CLI::App *, std::function<int()>>;

draw_cli_command draw_cli_render(CLI::App &root);
draw_cli_command draw_cli_page(CLI::App &root);
// Declare the subcommand and its options on root and return it with what runs
// it once parsed. The run returns the exit status: 0 on success, also when the
// text has code points the atlas lacks (stderr names them); 1 when the atlas
// cannot be read or the image cannot be made or written, with one line on
// stderr and the output file untouched. --px outside 1..4096 is a usage error
// caught while parsing.
