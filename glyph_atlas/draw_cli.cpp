// draw_cli.cpp - the options, inputs and output render and page share.
#include "draw_cli.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli.h"
#include "options.h"

namespace ga = glyph_atlas;

namespace {

// The most texels render and page decode at once: four of the largest pages.
constexpr uint64_t largest_texels = 4 * (uint64_t)ga::atlas_max_side * ga::atlas_max_side;

// Fonts and scripts the page embeds are read whole; the atlas names the font's
// path, so only a regular file of a font's size is read.
constexpr uintmax_t largest_read = (uintmax_t)1 << 31;

// Finds each font where the atlas says it was read from, else beside the
// atlas under its file name, unless --font names it; the library refuses a
// file that is not the one the atlas was built from. False with a one-line
// reason.
bool load_fonts(const draw_args &a, draw_input *in, std::string *error)
{
    const std::vector<ga::atlas::font_record> &records = in->atlas.fonts();
    if (records.empty()) {
        if (!a.fonts.empty()) {
            *error = a.atlas + " records no fonts (an atlas of an older glyph_atlas, drawn by "
                               "code point); rebuild it to shape text with --font";
            return false;
        }
        return true;
    }
    if (!a.fonts.empty() && a.fonts.size() != records.size()) {
        *error = a.atlas + " was built from " + std::to_string(records.size()) + " font" +
                 (records.size() == 1 ? "" : "s") + ", but " + std::to_string(a.fonts.size()) +
                 " --font given";
        return false;
    }
    const std::filesystem::path folder = std::filesystem::path(a.atlas).parent_path();
    in->fonts.resize(records.size());
    for (size_t i = 0; i < records.size(); i++) {
        const ga::atlas::font_record &f = records[i];
        std::vector<std::string> tried;
        if (!a.fonts.empty()) {
            tried.push_back(a.fonts[i]);
        } else {
            tried.push_back(f.path);
            tried.push_back(folder / std::filesystem::path(f.file).filename());
        }
        ga::status s;
        for (const std::string &p : tried)
            if ((s = ga::open_atlas_font(in->atlas, i, p, &in->fonts[i])).code !=
                ga::status_code::io_error)
                break;
        if (s.code == ga::status_code::io_error) {
            *error = a.fonts.empty()
                         ? "cannot read " + f.path + ", the font " + a.atlas +
                               " was built from, nor " + tried[1] + "; name it with --font"
                         : "cannot read " + tried[0];
            return false;
        }
        if (!s.ok()) {
            *error = s.message;
            return false;
        }
    }
    return true;
}

// The text of --text-file: the file's bytes, or standard input's for "-",
// less one final line break, which ends the last line rather than starting
// a new one.
bool read_text(const std::string &path, std::string *text)
{
    std::FILE *f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        cli_message("cannot read %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text->append(buf, n);
    const bool ok = !std::ferror(f);
    const int code = errno;
    if (f != stdin)
        std::fclose(f);
    if (!ok) {
        cli_message("cannot read %s: %s", path == "-" ? "standard input" : path.c_str(),
                    std::strerror(code));
        return false;
    }
    if (!text->empty() && text->back() == '\n') {
        text->pop_back();
        if (!text->empty() && text->back() == '\r')
            text->pop_back();
    }
    return true;
}

// A colour: #RRGGBB or #RRGGBBAA (the # may be left out), hexadecimal.
bool parse_color(const std::string &s, ga::text_color *c)
{
    const std::string h = !s.empty() && s[0] == '#' ? s.substr(1) : s;
    if ((h.size() != 6 && h.size() != 8) ||
        h.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    double v[4] = { 0, 0, 0, 1 };
    for (size_t i = 0; i < h.size() / 2; i++)
        v[i] = (double)std::stoi(h.substr(2 * i, 2), nullptr, 16) / 255.0;
    *c = { v[0], v[1], v[2], v[3] };
    return true;
}

void add_color(CLI::App *sub, const char *name, ga::text_color *c, const std::string &what,
               const char *shown)
{
    sub->add_option_function<std::string>(
           name,
           [c](const std::string &s) { parse_color(s, c); },
           what + " as #RRGGBB or #RRGGBBAA [default: " + shown + "]")
        ->type_name("COLOR")
        ->check([](const std::string &s) -> std::string {
            ga::text_color c;
            return parse_color(s, &c) ? "" : "'" + s + "' is no colour: write #RRGGBB or #RRGGBBAA";
        });
}

// A length in output pixels, 0..longest; the field's range ends long before.
constexpr double longest = 1024.0;

void add_length(CLI::App *sub, const char *name, double *value, const char *type,
                const std::string &help)
{
    sub->add_option(name, *value, help)->type_name(type)->check(CLI::Range(0.0, longest));
}

}  // namespace

bool draw_cli_read_file(const std::string &path, std::vector<unsigned char> *out)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size >= largest_read)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

void draw_cli_inputs(CLI::App *sub, draw_args *args)
{
    sub->add_option("ATLAS", args->atlas,
                    "The atlas's JSON, as glyph_atlas build writes it; its PNG is read from "
                    "beside it")
        ->type_name("ATLAS.json")
        ->required();
    CLI::Option *text =
        sub->add_option("TEXT", args->text, "UTF-8 text to draw; a newline starts a new line")
            ->type_name("");
    CLI::Option *text_file =
        sub->add_option("--text-file", args->text_file,
                        "Draws the UTF-8 text of file F instead, - for standard input; one final "
                        "line break is not drawn")
            ->type_name("F")
            ->excludes(text);
    text->excludes(text_file);
    sub->parse_complete_callback([text, text_file] {
        if (text->count() == 0 && text_file->count() == 0)
            throw CLI::RequiredError("TEXT or --text-file");
    });
    sub->add_option("--px", args->px,
                    "The pixel height to draw at, as the atlas's --px measures it")
        ->type_name("N")
        ->required()
        ->transform(options_whole("N is the pixel height to draw at", ga::text_min_px,
                                 ga::text_max_px));
    sub->add_option("--font", args->fonts,
                    "The font the atlas was built from, when it is no longer where the atlas "
                    "says; once per font, in the atlas's order. A different file is refused")
        ->type_name("FONT")
        ->allow_extra_args(false);
}

void draw_cli_outputs(CLI::App *sub, draw_args *args, const char *out_name, const char *out_help)
{
    sub->add_option("-o,--output", args->out, out_help)->type_name(out_name)->required();
    ga::text_effects *fx = &args->fx;
    add_color(sub, "--color", &fx->text, "The text's colour", "#FFFFFF");
    add_color(sub, "--background", &fx->background, "The background (its alpha is ignored)",
              "#000000");
    add_length(sub, "--outline", &fx->outline, "W",
               "An outline W pixels wide outside the glyphs' edge, under the text (round "
               "corners with an mtsdf atlas, mitred with msdf)");
    add_color(sub, "--outline-color", &fx->outline_color, "The outline's colour", "#000000");
    sub->add_option_function<std::string>(
           "--shadow",
           [fx](const std::string &s) {
               fx->shadow = true;
               std::sscanf(s.c_str(), "%lf,%lf", &fx->shadow_dx, &fx->shadow_dy);
           },
           "A shadow: the glyphs moved by DX, DY pixels (y down), drawn under them")
        ->type_name("DX,DY")
        ->check([](const std::string &s) -> std::string {
            double x = 0, y = 0;
            char end = 0;
            if (std::sscanf(s.c_str(), "%lf,%lf%c", &x, &y, &end) != 2 || !std::isfinite(x) ||
                !std::isfinite(y) || std::fabs(x) > longest || std::fabs(y) > longest)
                return "'" + s + "' is no offset: write DX,DY in pixels, e.g. 3,4";
            return "";
        });
    add_length(sub, "--shadow-softness", &fx->shadow_softness, "S",
               "The shadow's edge ramps over S pixels, at least 1 [default: 0, a sharp edge]");
    add_color(sub, "--shadow-color", &fx->shadow_color, "The shadow's colour", "#00000080");
    add_length(sub, "--glow", &fx->glow, "R",
               "A glow under the text and outline that fades out over R pixels from the edge");
    add_color(sub, "--glow-color", &fx->glow_color, "The glow's colour", "#FFCC33");
}

bool draw_cli_read(const draw_args &a, draw_input *in)
{
    in->utf8 = a.text;
    if (!a.text_file.empty()) {
        in->utf8.clear();
        if (!read_text(a.text_file, &in->utf8))
            return false;
    }
    // The JSON first; the pages once the text says which it draws from.
    ga::atlas &atlas = in->atlas;
    const std::vector<bool> none;
    ga::status s = ga::load_atlas(a.atlas, &atlas, &none);
    if (s.ok() && !load_fonts(a, in, &s.message))
        s.code = ga::status_code::bad_argument;
    if (s.ok())
        s = ga::layout_text(atlas, in->utf8, a.px, &in->text, in->shaping());
    if (!s.ok()) {
        cli_message("%s", s.message.c_str());
        return false;
    }
    // Writing over the atlas would lose it, and an output path that happens to
    // name it is an easy slip when both sit in one folder.
    std::vector<std::string> inputs = { a.atlas };
    for (int p = 0; p < atlas.pages(); p++)
        inputs.push_back(atlas.page_path(p));
    for (const std::string &input : inputs) {
        std::error_code ec;
        if (a.out != "-" && std::filesystem::equivalent(a.out, input, ec)) {
            cli_message("%s is the atlas's own %s; choose another output", a.out.c_str(),
                        input == a.atlas ? "JSON" : "PNG");
            return false;
        }
    }
    // Only the pages the text draws from are read (and a lone page always,
    // so that the page's text box can draw any of its glyphs).
    std::vector<bool> wanted((size_t)atlas.pages(), atlas.pages() == 1);
    for (const ga::text_quad &q : in->text.quads)
        wanted[(size_t)q.page] = true;
    // Each page may be as large as the largest atlas; a text that would
    // decode more than a few such pages at once is refused rather than
    // filling the memory.
    uint64_t texels = 0;
    size_t pages = 0;
    for (size_t k = 0; k < wanted.size(); k++)
        if (wanted[k]) {
            texels += (uint64_t)atlas.width((int)k) * (uint64_t)atlas.height((int)k);
            pages++;
        }
    if (texels > largest_texels) {
        cli_message("the text draws from %zu pages of %s, %llu texels, more than %llu", pages,
                    a.atlas.c_str(), (unsigned long long)texels,
                    (unsigned long long)largest_texels);
        return false;
    }
    s = ga::load_pages(&atlas, wanted);
    if (!s.ok()) {
        cli_message("%s", s.message.c_str());
        return false;
    }
    const std::vector<uint32_t> &missing = in->text.missing;
    if (!missing.empty())
        cli_message("the atlas has no glyph for %s; drawn without %s",
                    cli_code_points(missing).c_str(), missing.size() == 1 ? "it" : "them");
    return true;
}

int draw_cli_write(const draw_args &a, const std::string &bytes)
{
    if (a.out == "-") {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
            std::fflush(stdout) != 0) {
            cli_message("cannot write standard output: %s", std::strerror(errno));
            return 1;
        }
        return 0;
    }
    const ga::status s = ga::write_file(a.out, bytes);
    if (!s.ok()) {
        cli_message("%s", s.message.c_str());
        return 1;
    }
    return 0;
}
