// draw_cli.h - what the subcommands that draw text from an atlas share
// (render_command.cpp: a PNG drawn on the CPU; page_command.cpp: a WebGL 2
// page): their input options, their effect options, reading the atlas, its
// fonts and the text, the layout, and writing the result.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "glyph_atlas/glyph_atlas.h"

struct draw_args {
    std::string atlas, text, text_file, out;
    std::vector<std::string> fonts;  // --font, in the atlas's fallback order
    std::string harfbuzz;            // page --harfbuzz: npm harfbuzzjs's folder
    int px = 0;
    glyph_atlas::text_effects fx;
};

void draw_cli_inputs(CLI::App *sub, draw_args *args);
// ATLAS, TEXT or --text-file, --px and --font.

void draw_cli_outputs(CLI::App *sub, draw_args *args, const char *out_name, const char *out_help);
// -o (named out_name in the help) and the effects and colours.

// What both subcommands draw from: the atlas with the pages the text needs,
// its fonts found and checked, and the text laid out.
struct draw_input {
    std::string utf8;
    glyph_atlas::atlas atlas;
    std::vector<glyph_atlas::font> fonts;  // none for an atlas that records none
    glyph_atlas::text_layout text;

    const std::vector<glyph_atlas::font> *shaping() const { return fonts.empty() ? nullptr : &fonts; }
};

bool draw_cli_read(const draw_args &args, draw_input *in);
// Reads and lays out everything; false, with the message printed, when any
// of it fails or the output would overwrite the atlas. The code points the
// atlas lacks are reported, and drawn without.

bool draw_cli_read_file(const std::string &path, std::vector<unsigned char> *out);
// A regular file of a font's size at most, whole (not a device or a pipe
// that never ends).

int draw_cli_write(const draw_args &args, const std::string &bytes);
// Writes the result to -o (- for standard output): the exit status, with the
// message printed on failure.
