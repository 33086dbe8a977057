// cli.h - what every subcommand of glyph_atlas shares: its shape (a
// function that declares the subcommand's options on the root and returns
// how to run it) and the one way it reports a problem.
//
// Errors: a step that can fail returns a value that says so (a
// glyph_atlas::status, or false) and its one-line reason, and the
// subcommand's run prints that line with cli_message and returns the exit
// status: 0 done (perhaps with warnings), 1 the input or the output failed,
// 2 a usage error (CLI11's, printed by main with the usage line).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

struct cli_subcommand {
    CLI::App *app;
    std::function<int()> run;  // after parsing: the exit status
};

void cli_message(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// One line on stderr: "glyph_atlas: " and the formatted text.

std::string cli_code_points(const std::vector<uint32_t> &cps);
// "U+0041, U+00E9": at most 16 named, then "and N more", so that a message
// stays one line.

cli_subcommand build_command(CLI::App &root);
cli_subcommand render_command(CLI::App &root);
cli_subcommand page_command(CLI::App &root);
// Each in its own file (build_command.cpp, ...): declares the subcommand and
// its options on root, and returns it with its run.
