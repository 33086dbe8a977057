// build_command.cpp - `glyph_atlas build`: from font files to PREFIX.png
// (and PREFIX-1.png, ... when the glyphs take several pages), PREFIX.json,
// PREFIX.fnt and PREFIX.xml. The library builds and writes the atlas; here
// are the command line, the progress line and the files' names.
//
// Exit status: 0 when every file was written, also when some code points are
// in no font (stderr names or counts them); 1 when the input fails (an
// unreadable or non-font file, no such face, an unreadable text file, no
// glyph, too many glyphs for the largest atlas) or the output cannot be
// written, and then no file is left behind; 2 for a usage error.
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "charset.h"
#include "cli.h"
#include "escape.h"
#include "glyph_atlas/glyph_atlas.h"
#include "options.h"

namespace fs = std::filesystem;
namespace ga = glyph_atlas;

namespace {

// Below a texel the three channels cannot keep an edge between two samples:
// the field becomes a step and draws as boxes. The other limits are the
// library's.
constexpr double smallest_range = 1.0;

struct build_args {
    std::vector<std::string> font_paths;  // fallback order
    std::vector<int> faces;  // font index in a collection, per font in turn; 0 for the rest
    std::string prefix;      // output path without extension; "" for the first font's stem here
    std::string chars = "32-126";
    std::string chars_file;
    std::vector<std::string> texts;       // whose shaped glyphs go in
    std::vector<std::string> text_files;  // the same, read from UTF-8 files
    std::string type = "msdf";
    std::string correction =
        ga::field_options().correction == ga::field_correction::full ? "full" : "clash";
    bool quiet = false;  // no progress and no summary
    ga::atlas_options atlas;
};

// The text of each --text-file; false, with the message printed, when one
// cannot be read.
bool read_texts(const std::vector<std::string> &files, std::vector<std::string> *texts)
{
    for (const std::string &name : files) {
        std::error_code ec;
        if (fs::is_directory(name, ec)) {
            cli_message("%s: is a folder, not a text file", name.c_str());
            return false;
        }
        std::ifstream in(name, std::ios::binary);
        if (!in.is_open()) {
            cli_message("%s: cannot read: %s", name.c_str(), std::strerror(errno));
            return false;
        }
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) {
            cli_message("%s: cannot read", name.c_str());
            return false;
        }
        texts->push_back(std::move(text));
    }
    return true;
}

// Why the set does not fit, in the options' own words.
void report_too_large(const ga::atlas_fit &fit, const build_args &a)
{
    if (fit.too_many)
        cli_message("%s: %zu of the code points asked for have a glyph, more than the %zu an "
                    "atlas holds; choose fewer with --chars",
                    a.font_paths[0].c_str(), fit.glyphs, fit.max_glyphs);
    else if (fit.pages)
        cli_message("%zu glyphs need more than --max-pages %d pages of %dx%d", fit.glyphs,
                    a.atlas.max_pages, a.atlas.max_size, a.atlas.max_size);
    else if (fit.width > 0)
        cli_message("%zu glyphs need a %dx%d atlas, more than --max-size %d", fit.glyphs,
                    fit.width, fit.height, a.atlas.max_size);
    else
        cli_message("%zu glyphs do not fit even a %dx%d atlas", fit.glyphs, fit.largest_side,
                    fit.largest_side);
}

// What the atlas left out or cut, one line each.
void report_notes(const ga::atlas &atlas, const build_args &a)
{
    const ga::atlas_notes &n = atlas.notes();
    const bool one = a.font_paths.size() == 1;
    // BMFont readers take distanceRange for an integer.
    if (a.atlas.field.range != std::floor(a.atlas.field.range))
        cli_message("--range %g is not a whole number: BMFont readers parse distanceRange as an "
                    "integer and will read %d",
                    (double)a.atlas.field.range, (int)a.atlas.field.range);
    if (!n.missing.empty())
        cli_message("skipped %zu code point%s that the font%s lack%s", n.missing.size(),
                    n.missing.size() == 1 ? "" : "s", one ? "" : "s", one ? "s" : "");
    if (!n.text_missing.empty())
        cli_message("no font has a glyph for %s in the text; left out",
                    cli_code_points(n.text_missing).c_str());
    if (n.kerning_cut && !n.kerning_cut_by_steps)
        cli_message("more than %zu kerning pairs among the chosen code points; kept the first "
                    "%zu, up to first code point U+%04X",
                    n.max_kerning_pairs, n.kerning_pairs, (unsigned)n.kerning_cut_at);
    else if (n.kerning_cut)
        cli_message("the font's kerning tables take more than %llu steps to read for these "
                    "glyphs; kept the %zu pairs of first code points below U+%04X",
                    (unsigned long long)n.max_kerning_steps, n.kerning_pairs,
                    (unsigned)n.kerning_cut_at);
    if (n.malformed > 0)
        cli_message("%zu malformed glyph%s kept without outline, with %s advance", n.malformed,
                    n.malformed == 1 ? "" : "s", n.malformed == 1 ? "its" : "their");
}

int run(build_args &a)
{
    const auto start = std::chrono::steady_clock::now();
    // The first page and the metric files, named before anything is built,
    // so that an output that would replace a font is refused first.
    const std::string prefix =
        a.prefix.empty() ? fs::path(a.font_paths[0]).stem().string() : a.prefix;
    for (const std::string &out : ga::atlas_files(prefix, 1))
        for (const std::string &font : a.font_paths) {
            std::error_code ec;
            if (fs::equivalent(out, font, ec)) {
                cli_message("%s is the font itself; choose another -o", out.c_str());
                return 1;
            }
        }

    std::vector<ga::font> fonts(a.font_paths.size());
    for (size_t i = 0; i < fonts.size(); i++) {
        const ga::status s =
            ga::font::open(a.font_paths[i], i < a.faces.size() ? a.faces[i] : 0, &fonts[i]);
        if (!s.ok()) {
            cli_message("%s", s.message.c_str());
            return 1;
        }
    }
    a.atlas.texts = a.texts;
    if (!read_texts(a.text_files, &a.atlas.texts))
        return 1;
    if (!a.quiet && isatty(STDERR_FILENO))
        a.atlas.progress = [](size_t done, size_t total) {
            fprintf(stderr, "\rglyph_atlas: fields %zu/%zu%s", done, total,
                    done == total ? "\n" : "");
            fflush(stderr);
        };

    ga::atlas atlas;
    ga::atlas_fit fit;
    ga::status s = ga::build_atlas(fonts, a.atlas, &atlas, &fit);
    if (s.code == ga::status_code::too_large) {
        report_too_large(fit, a);
        return 1;
    }
    if (!s.ok()) {
        cli_message("%s", s.message.c_str());
        return 1;
    }
    report_notes(atlas, a);
    s = ga::save_atlas(atlas, prefix);
    if (!s.ok()) {
        cli_message("%s", s.message.c_str());
        return 1;
    }
    if (!a.quiet) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char pages[64];
        if (atlas.pages() == 1)
            std::snprintf(pages, sizeof pages, "%dx%d atlas", atlas.width(), atlas.height());
        else
            std::snprintf(pages, sizeof pages, "%d pages of %dx%d", atlas.pages(),
                          a.atlas.max_size, a.atlas.max_size);
        const size_t count = atlas.glyphs().size();
        const size_t pairs = atlas.notes().kerning_pairs;
        cli_message("%zu glyph%s, %s, %zu kerning pair%s, %.2f s: %s.{png,json,fnt,xml}", count,
                    count == 1 ? "" : "s", pages, pairs, pairs == 1 ? "" : "s", seconds,
                    prefix.c_str());
    }
    return 0;
}

}  // namespace

cli_subcommand build_command(CLI::App &root)
{
    // Shared with the run, which comes after parsing has filled it.
    auto args = std::make_shared<build_args>();
    build_args &a = *args;
    const unsigned cores = std::thread::hardware_concurrency();
    a.atlas.threads = cores == 0 ? 1 : (int)std::min<unsigned>(cores, ga::atlas_max_threads);
    a.atlas.max_pages = 64;

    CLI::App *app = root.add_subcommand(
        "build",
        "Packs the distance fields of the chosen glyphs of FONT into PREFIX.png (PREFIX-1.png, "
        "... for further pages) and writes their metrics to PREFIX.json, PREFIX.fnt (BMFont "
        "text) and PREFIX.xml (BMFont XML).");
    app->add_option("FONT", a.font_paths,
                    "TrueType or OpenType font files (.ttf, .otf, .ttc), in fallback order: "
                    "each glyph comes from the first that has it")
        ->type_name("FONT")
        ->required();
    app->add_option("-o,--output", a.prefix,
                    "Output path without extension [default: the font file's name without "
                    "extension, in the current folder]")
        ->type_name("PREFIX")
        ->check([](const std::string &p) -> std::string {
            // The metric files name the PNG by the prefix's last part, and
            // neither format can hold every byte: a file they could not name
            // is refused rather than written under a name they do not give.
            if (!escape_is_clean(p))
                return "PREFIX has a control character or is not UTF-8";
            const std::string name = fs::path(p).filename().string();
            if (name.empty() || name == "." || name == "..")
                return "PREFIX '" + p + "' names a folder, not a file";
            if (name.find('"') != std::string::npos)
                return "PREFIX '" + p + "' has a quote, which a BMFont file cannot hold";
            return "";
        });
    app->add_option("--px", a.atlas.field.px,
                    "The glyphs' pixel height, as stbtt_ScaleForPixelHeight takes it")
        ->type_name("N")
        ->transform(options_whole("N is the glyphs' pixel height", 1, ga::field_max_px))
        ->capture_default_str();
    app->add_option("--range", a.atlas.field.range,
                    "Distance range in texels: a texel value spans signed distances -R/2 .. +R/2. "
                    "BMFont readers parse it as an integer: a fraction warns")
        ->type_name("R")
        ->transform(options_real("R is the distance range in texels", smallest_range,
                                 ga::field_max_range))
        ->capture_default_str();
    app->add_option("--border", a.atlas.field.border,
                    "Empty texels around every glyph's outline box")
        ->type_name("B")
        ->transform(options_whole("B is the empty texels around each glyph", 0, ga::field_max_border))
        ->capture_default_str();
    CLI::Option *chars_option =
        app->add_option("--chars", a.chars,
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
    CLI::Option *chars_file_option =
        app->add_option("--chars-file", a.chars_file,
                        "Every code point of the UTF-8 text in file F (- for standard input), "
                        "control characters aside; with --chars, both sets")
            ->type_name("F");
    app->add_option("--text", a.texts,
                    "Adds every glyph that shaping STRING with the fonts produces (Arabic "
                    "joining forms, conjuncts, ligatures, marks); may be repeated")
        ->type_name("STRING")
        ->allow_extra_args(false);
    app->add_option("--text-file", a.text_files,
                    "The same for the UTF-8 text of a file, line by line; may be repeated")
        ->type_name("F")
        ->allow_extra_args(false);
    app->add_option("--threads", a.atlas.threads,
                    "Glyphs generated in parallel [default: the machine's cores]")
        ->type_name("N")
        ->transform(options_whole("N is the number of threads", 1, ga::atlas_max_threads));
    app->add_option("--max-size", a.atlas.max_size,
                    "Largest side of one page in texels, a power of two; a set that does not "
                    "fit one page goes on to PREFIX-1.png, PREFIX-2.png, ...")
        ->type_name("S")
        ->transform(options_whole("S is the largest atlas side in texels", 1, ga::atlas_max_side))
        ->check([](const std::string &s) -> std::string {
            const long v = std::strtol(s.c_str(), nullptr, 10);
            if ((v & (v - 1)) != 0)
                return "S must be a power of two from 1 to " + std::to_string(ga::atlas_max_side) +
                       ", not '" + s + "'";
            return "";
        })
        ->capture_default_str();
    app->add_option("--max-pages", a.atlas.max_pages,
                    "Most pages the set may take; 1 refuses a set that does not fit one texture")
        ->type_name("P")
        ->check(CLI::Range(1, ga::atlas_max_pages))
        ->capture_default_str();
    app->add_option("--face", a.faces,
                    "The font's index in a collection (.ttc); given again, for the next font "
                    "in turn [default: 0]")
        ->type_name("I")
        ->allow_extra_args(false)
        ->transform(options_whole("I is the font's index in its collection", 0, INT_MAX));
    app->add_option("--type", a.type,
                    "msdf: three distance channels (RGB PNG); mtsdf: the same three and the true "
                    "signed distance in alpha (RGBA PNG), for outlines, glow and shadows")
        ->type_name("TYPE")
        ->check(CLI::IsMember({ "msdf", "mtsdf" }))
        ->capture_default_str();
    app->add_option("--correction", a.correction,
                    "full: after the clash repair, texels where the channels would draw a false "
                    "edge, notch or seam take the true distance; clash: the clash repair alone, "
                    "the fields as msdf_genGlyph makes them")
        ->type_name("MODE")
        ->check(CLI::IsMember({ "full", "clash" }))
        ->capture_default_str();
    app->add_flag("-q,--quiet", a.quiet, "No progress line and no summary");

    return { app, [args, chars_option, chars_file_option]() {
                build_args &a = *args;
                if (a.faces.size() > a.font_paths.size()) {
                    cli_message("%zu --face options for %zu font%s", a.faces.size(),
                                a.font_paths.size(), a.font_paths.size() == 1 ? "" : "s");
                    return 2;
                }
                a.atlas.field.type = a.type == "mtsdf" ? ga::field_type::mtsdf : ga::field_type::msdf;
                a.atlas.field.correction = a.correction == "clash" ? ga::field_correction::clash
                                                                   : ga::field_correction::full;
                std::string error;
                charset set;
                // Texts and files alone ask for their own glyphs, not also for ASCII.
                if (chars_option->count() > 0 ||
                    (a.texts.empty() && a.text_files.empty() && chars_file_option->count() == 0))
                    charset_parse(a.chars, &set, &error);  // checked while parsing
                if (chars_file_option->count() > 0) {
                    charset from_text;
                    if (!charset_read_text(a.chars_file, &from_text, &error)) {
                        cli_message("%s", error.c_str());
                        return 1;
                    }
                    charset_merge(&set, from_text);
                }
                a.atlas.all_code_points = set.all;
                a.atlas.code_points = set.codes;
                return run(a);
            } };
}
