// draw_cli.h - the subcommands that draw text from an atlas:
//   glyph_atlas render ATLAS.json TEXT --px N -o OUT.png   (CPU, 8-bit grey PNG)
//   glyph_atlas page ATLAS.json TEXT --px N -o OUT.html    (self-contained WebGL 2 page)
#pragma once

#include <CLI/CLI.hpp>

void draw_cli_add(CLI::App &app, int *status);
// Adds both subcommands to app. When one of them runs, its exit status is
// stored in *status, which must outlive app's parse: 0 on success, also when
// the text has code points the atlas lacks (stderr names them); 1 when the
// atlas cannot be read or the output cannot be made or written, with one line
// on stderr and no output file touched.
