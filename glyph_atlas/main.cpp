// main.cpp - glyph_atlas: builds atlases of distance fields and draws text with them.
#include <cstdio>
#include <vector>

#include <CLI/CLI.hpp>

#include "draw_cli.h"

int main(int argc, char **argv)
{
    CLI::App root("Distance-field glyph atlases for drawing text on the GPU.", "glyph_atlas");
    root.require_subcommand(1);
    const std::vector<draw_cli_command> subcommands = { draw_cli_render(root),
                                                        draw_cli_page(root) };
    try {
        root.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return root.exit(e);
    } catch (const CLI::ParseError &e) {
        fprintf(stderr, "glyph_atlas: %s\n", e.what());
        return 2;
    }
    for (const draw_cli_command &s : subcommands)
        if (s.first->parsed())
            return s.second();
    return 2;
}
