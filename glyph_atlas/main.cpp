// main.cpp - the command line of glyph_atlas. Each subcommand has a function
// (add_build, ...) that declares its options on a CLI11 subcommand of the
// root and returns how to run it; main lists them. Usage errors exit 2 with
// the usage line; the subcommand's runner returns every other status.
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "atlas_file.h"
#include "build_command.h"
#include "charset.h"
#include "draw_cli.h"
#include "glyph_atlas/version.h"

namespace {

// Limits on what an option may ask for; beyond them a field or an atlas
// stops making sense or no longer fits the image writer's int sizes.
constexpr int largest_px = 1024;
constexpr int largest_border = 64;
constexpr float largest_range = 256.0f;
constexpr int largest_threads = 1024;
// render and page read an atlas up to this side; build writes none larger.
constexpr int largest_atlas_side = atlas_file_max_side;

struct subcommand {
    CLI::App *app;
    std::function<int()> run;
};

}  // namespace

static subcommand add_build(CLI::App &root)
{
    // Shared with the callback, which runs after parsing has filled it.
    auto req = std::make_shared<build_request>();
    auto chars = std::make_shared<std::string>("32-126");
    const unsigned cores = std::thread::hardware_concurrency();
    req->atlas.threads = cores == 0 ? 1 : (int)std::min<unsigned>(cores, largest_threads);

    CLI::App *app = root.add_subcommand(
        "build",
        "Packs the distance fields of the chosen glyphs of FONT into PREFIX.png and writes "
        "their metrics to PREFIX.json and PREFIX.fnt (BMFont text).");
    app->add_option("FONT", req->font_path, "TrueType or OpenType font file (.ttf, .otf, .ttc)")
        ->required();
    app->add_option("-o,--output", req->prefix,
                    "Output path without extension [default: the font file's name without "
                    "extension, in the current folder]")
        ->type_name("PREFIX")
        ->check([](const std::string &p) -> std::string {
            const std::string name = std::filesystem::path(p).filename().string();
            if (name.empty() || name == "." || name == "..")
                return "PREFIX '" + p + "' names a folder, not a file";
            return "";
        });
    app->add_option("--px", req->atlas.px,
                    "The glyphs' pixel height, as stbtt_ScaleForPixelHeight takes it")
        ->type_name("N")
        ->check(CLI::Range(1, largest_px))
        ->capture_default_str();
    app->add_option("--range", req->atlas.range,
                    "Distance range in texels: a texel value spans signed distances -R/2 .. +R/2")
        ->type_name("R")
        ->check([](const std::string &s) -> std::string {
            float r = 0.0f;
            if (!CLI::detail::lexical_cast(s, r) || !(r > 0.0f && r <= largest_range))
                return "R must be a number above 0 and at most " +
                       std::to_string((int)largest_range) + ", not '" + s + "'";
            return "";
        })
        ->capture_default_str();
    app->add_option("--border", req->atlas.border, "Empty texels around every glyph's outline box")
        ->type_name("B")
        ->check(CLI::Range(0, largest_border))
        ->capture_default_str();
    app->add_option("--chars", *chars,
                    "Comma-separated code points and ranges: 65, 0x41, U+0041, 32-126, "
                    "U+0400-U+04FF; or all (every code point the font maps)")
        ->type_name("SET")
        ->check([](const std::string &s) -> std::string {
            charset c;
            std::string error;
            return charset_parse(s, &c, &error) ? "" : error;
        })
        ->capture_default_str();
    app->add_option("--threads", req->atlas.threads,
                    "Glyphs generated in parallel [default: the machine's cores]")
        ->type_name("N")
        ->check(CLI::Range(1, largest_threads));
    app->add_option("--max-size", req->atlas.max_size,
                    "Largest atlas side in texels, a power of two")
        ->type_name("S")
        ->check([](const std::string &s) -> std::string {
            int v = 0;
            if (!CLI::detail::lexical_cast(s, v) || v < 1 || v > largest_atlas_side ||
                (v & (v - 1)) != 0)
                return "S must be a power of two from 1 to " + std::to_string(largest_atlas_side) +
                       ", not '" + s + "'";
            return "";
        })
        ->capture_default_str();
    app->add_option("--face", req->face, "The font's index in a collection (.ttc)")
        ->type_name("I")
        ->check(CLI::Range(0, INT_MAX))
        ->capture_default_str();
    app->add_flag("-q,--quiet", req->quiet, "No progress line and no summary");

    return { app, [req, chars]() {
                std::string error;
                charset_parse(*chars, &req->atlas.chars, &error);  // checked while parsing
                req->atlas.progress = !req->quiet && isatty(STDERR_FILENO);
                return build_command(*req);
            } };
}

// The usage line of the subcommand the arguments reached, or of the program.
static std::string usage_line(CLI::App &root)
{
    CLI::App *app = &root;
    std::string name = root.get_name();
    while (!app->get_subcommands().empty()) {
        app = app->get_subcommands().front();
        name += " " + app->get_name();
    }
    std::string usage = CLI::Formatter().make_usage(app, name);
    while (!usage.empty() && usage.back() == '\n')
        usage.pop_back();
    return usage;
}

int main(int argc, char **argv)
{
    CLI::App root("Distance-field glyph atlases for drawing text on the GPU.", "glyph_atlas");
    root.set_version_flag("--version", std::string("glyph_atlas ") + GLYPH_ATLAS_VERSION_STRING);
    root.require_subcommand(1);
    const subcommand build = add_build(root);
    const draw_cli_command render = draw_cli_render(root), page = draw_cli_page(root);
    const std::vector<subcommand> subcommands = { build,
                                                  { render.first, render.second },
                                                  { page.first, page.second } };

    // A first word that names no subcommand would otherwise be reported as
    // a missing subcommand.
    if (argc > 1 && argv[1][0] != '-') {
        bool known = false;
        for (const subcommand &s : subcommands)
            known = known || s.app->check_name(argv[1]);
        if (!known) {
            fprintf(stderr, "glyph_atlas: no subcommand '%s'\n%s\n", argv[1],
                    usage_line(root).c_str());
            return 2;
        }
    }

    try {
        root.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return root.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return root.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return root.exit(e);
    } catch (const CLI::ParseError &e) {
        fprintf(stderr, "glyph_atlas: %s\n%s\n", e.what(), usage_line(root).c_str());
        return 2;
    }
    // What a subcommand cannot go on from (memory, the file system's
    // library) still ends in one line and a failure status.
    try {
        for (const subcommand &s : subcommands)
            if (s.app->parsed())
                return s.run();
    } catch (const std::exception &e) {
        fprintf(stderr, "glyph_atlas: %s\n", e.what());
        return 1;
    }
    return 2;
}
