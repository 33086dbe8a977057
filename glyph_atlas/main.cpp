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
#include "escape.h"
#include "options.h"

namespace {

// Limits on what an option may ask for; beyond them a field or an atlas
// stops making sense or no longer fits the image writer's int sizes.
constexpr int largest_px = 1024;
constexpr int largest_border = 64;
// Below a texel the three channels cannot keep an edge between two samples:
// the field becomes a step and draws as boxes.
constexpr double smallest_range = 1.0;
constexpr double largest_range = 256.0;
constexpr int largest_threads = 1024;
constexpr int largest_pages = atlas_file_max_pages;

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
    app->add_option("FONT", req->font_paths,
                    "TrueType or OpenType font files (.ttf, .otf, .ttc), in fallback order: "
                    "each glyph comes from the first that has it")
        ->type_name("FONT")
        ->required();
    app->add_option("-o,--output", req->prefix,
                    "Output path without extension [default: the font file's name without "
                    "extension, in the current folder]")
        ->type_name("PREFIX")
        ->check([](const std::string &p) -> std::string {
            // The metric files name the PNG by the prefix's last part, and
            // neither format can hold every byte: a file they could not name
            // is refused rather than written under a name they do not give.
            if (!escape_is_clean(p))
                return "PREFIX has a control character or is not UTF-8";
            const std::string name = std::filesystem::path(p).filename().string();
            if (name.empty() || name == "." || name == "..")
                return "PREFIX '" + p + "' names a folder, not a file";
            if (name.find('"') != std::string::npos)
                return "PREFIX '" + p + "' has a quote, which a BMFont file cannot hold";
            return "";
        });
    app->add_option("--px", req->atlas.px,
                    "The glyphs' pixel height, as stbtt_ScaleForPixelHeight takes it")
        ->type_name("N")
        ->transform(options_whole("N is the glyphs' pixel height", 1, largest_px))
        ->capture_default_str();
    app->add_option("--range", req->atlas.range,
                    "Distance range in texels: a texel value spans signed distances -R/2 .. +R/2. "
                    "BMFont readers parse it as an integer: a fraction warns")
        ->type_name("R")
        ->transform(options_real("R is the distance range in texels", smallest_range,
                                 largest_range))
        ->capture_default_str();
    app->add_option("--border", req->atlas.border, "Empty texels around every glyph's outline box")
        ->type_name("B")
        ->transform(options_whole("B is the empty texels around each glyph", 0, largest_border))
        ->capture_default_str();
    CLI::Option *chars_option = app->add_option("--chars", *chars,
                    "Comma-separated code points and ranges: 65, 0x41, U+0041, 32-126, "
                    "U+0400-U+04FF; or all (every code point the font maps)")
        ->type_name("SET")
        ->check([](const std::string &s) -> std::string {
            charset c;
            std::string error;
            return charset_parse(s, &c, &error) ? "" : error;
        })
        ->capture_default_str();
    chars_option->description(chars_option->get_description() +
                              " [default: 32-126 unless --text, --text-file or --chars-file is "
                              "given]");
    auto chars_file = std::make_shared<std::string>();
    CLI::Option *chars_file_option =
        app->add_option("--chars-file", *chars_file,
                        "Every code point of the UTF-8 text in file F (- for standard input), "
                        "control characters aside; with --chars, both sets")
            ->type_name("F");
    app->add_option("--text", req->texts,
                    "Adds every glyph that shaping STRING with the fonts produces (Arabic "
                    "joining forms, conjuncts, ligatures, marks); may be repeated")
        ->type_name("STRING")
        ->allow_extra_args(false);
    app->add_option("--text-file", req->text_files,
                    "The same for the UTF-8 text of a file, line by line; may be repeated")
        ->type_name("F")
        ->allow_extra_args(false);
    app->add_option("--threads", req->atlas.threads,
                    "Glyphs generated in parallel [default: the machine's cores]")
        ->type_name("N")
        ->transform(options_whole("N is the number of threads", 1, largest_threads));
    app->add_option("--max-size", req->atlas.max_size,
                    "Largest side of one page in texels, a power of two; a set that does not "
                    "fit one page goes on to PREFIX-1.png, PREFIX-2.png, ...")
        ->type_name("S")
        ->transform(options_whole("S is the largest atlas side in texels", 1, largest_atlas_side))
        ->check([](const std::string &s) -> std::string {
            const long v = std::strtol(s.c_str(), nullptr, 10);
            if ((v & (v - 1)) != 0)
                return "S must be a power of two from 1 to " + std::to_string(largest_atlas_side) +
                       ", not '" + s + "'";
            return "";
        })
        ->capture_default_str();
    app->add_option("--max-pages", req->atlas.max_pages,
                    "Most pages the set may take; 1 refuses a set that does not fit one texture")
        ->type_name("P")
        ->check(CLI::Range(1, largest_pages))
        ->capture_default_str();
    app->add_option("--face", req->faces,
                    "The font's index in a collection (.ttc); given again, for the next font "
                    "in turn [default: 0]")
        ->type_name("I")
        ->allow_extra_args(false)
        ->transform(options_whole("I is the font's index in its collection", 0, INT_MAX));
    auto type = std::make_shared<std::string>("msdf");
    auto correction = std::make_shared<std::string>("full");
    app->add_option("--type", *type,
                    "msdf: three distance channels (RGB PNG); mtsdf: the same three and the true "
                    "signed distance in alpha (RGBA PNG), for outlines, glow and shadows")
        ->type_name("TYPE")
        ->check(CLI::IsMember({ "msdf", "mtsdf" }))
        ->capture_default_str();
    app->add_option("--correction", *correction,
                    "full: after the clash repair, texels where the channels would draw a false "
                    "edge, notch or seam take the true distance; clash: the clash repair alone, "
                    "the fields as msdf_genGlyph makes them")
        ->type_name("MODE")
        ->check(CLI::IsMember({ "full", "clash" }))
        ->capture_default_str();
    app->add_flag("-q,--quiet", req->quiet, "No progress line and no summary");

    return { app, [req, chars, chars_option, chars_file, chars_file_option, type, correction]() {
                if (req->faces.size() > req->font_paths.size()) {
                    fprintf(stderr, "glyph_atlas: %zu --face options for %zu font%s\n",
                            req->faces.size(), req->font_paths.size(),
                            req->font_paths.size() == 1 ? "" : "s");
                    return 2;
                }
                req->atlas.type = *type == "mtsdf" ? atlas_type::mtsdf : atlas_type::msdf;
                req->atlas.correction = *correction == "clash" ? atlas_correction::clash
                                                               : atlas_correction::full;
                std::string error;
                charset &set = req->atlas.chars;
                // Texts and files alone ask for their own glyphs, not also for ASCII.
                if (chars_option->count() > 0 ||
                    (req->texts.empty() && req->text_files.empty() &&
                     chars_file_option->count() == 0))
                    charset_parse(*chars, &set, &error);  // checked while parsing
                if (chars_file_option->count() > 0) {
                    charset from_text;
                    if (!charset_read_text(*chars_file, &from_text, &error)) {
                        fprintf(stderr, "glyph_atlas: %s\n", error.c_str());
                        return 1;
                    }
                    charset_merge(&set, from_text);
                }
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
