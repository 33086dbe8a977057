// main.cpp - glyph_atlas: builds atlases of distance fields and draws text with them.
#include <CLI/CLI.hpp>

#include "draw_cli.h"

int main(int argc, char **argv)
{
    CLI::App app("glyph_atlas: atlases of glyph distance fields, and text drawn with them");
    app.require_subcommand(1);
    int status = 0;
    draw_cli_add(app, &status);
    CLI11_PARSE(app, argc, argv);
    return status;
}
