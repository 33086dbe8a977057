// draw_cli.cpp - command lines of render and page, and their error reporting.
#include "draw_cli.h"

#include <cmath>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "atlas_file.h"
#include "layout.h"
#include "options.h"
#include "output.h"
#include "page.h"
#include "render.h"
#include "shape.h"

namespace {

enum class draw_kind {
    png,
    page
};

struct draw_args {
    std::string atlas, text, out;
    std::vector<std::string> fonts;  // --font, in the atlas's fallback order
    std::string harfbuzz;            // page --harfbuzz: npm harfbuzzjs's folder
    int px = 0;
    render_effects fx;
};

// The atlas's fonts, read and checked, and the shaper over them; the bytes
// stay here because the shaper reads them in place.
struct draw_fonts {
    std::vector<std::vector<unsigned char>> bytes;
    shape_fonts shaper;
};

// Fonts and scripts the page embeds are read whole; the atlas names the font's
// path, so only a regular file of a font's size is read (not a device or a
// pipe that never ends).
constexpr uintmax_t largest_read = (uintmax_t)1 << 31;

bool read_bytes(const std::string &path, std::vector<unsigned char> *out)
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

// Finds each font where the atlas says it was read from, else beside the
// atlas under its file name, unless --font names it; refuses a file that is
// not the one the atlas was built from. False with a one-line reason.
bool load_fonts(const draw_args &a, const atlas_file &atlas, draw_fonts *out, std::string *error)
{
    if (atlas.fonts.empty()) {
        if (!a.fonts.empty()) {
            *error = a.atlas + " records no fonts (an atlas of an older glyph_atlas, drawn by "
                               "code point); rebuild it to shape text with --font";
            return false;
        }
        return true;
    }
    if (!a.fonts.empty() && a.fonts.size() != atlas.fonts.size()) {
        *error = a.atlas + " was built from " + std::to_string(atlas.fonts.size()) + " font" +
                 (atlas.fonts.size() == 1 ? "" : "s") + ", but " + std::to_string(a.fonts.size()) +
                 " --font given";
        return false;
    }
    const std::filesystem::path folder = std::filesystem::path(a.atlas).parent_path();
    out->bytes.resize(atlas.fonts.size());
    for (size_t i = 0; i < atlas.fonts.size(); i++) {
        const atlas_file_font &f = atlas.fonts[i];
        std::vector<std::string> tried;
        if (!a.fonts.empty()) {
            tried.push_back(a.fonts[i]);
        } else {
            tried.push_back(f.path);
            tried.push_back(folder / std::filesystem::path(f.file).filename());
        }
        std::string found;
        for (const std::string &p : tried)
            if (read_bytes(p, &out->bytes[i])) {
                found = p;
                break;
            }
        if (found.empty()) {
            *error = a.fonts.empty()
                         ? "cannot read " + f.path + ", the font " + a.atlas +
                               " was built from, nor " + tried[1] + "; name it with --font"
                         : "cannot read " + tried[0];
            return false;
        }
        const std::string digest = shape_font_digest(out->bytes[i].data(), out->bytes[i].size());
        if (digest != f.digest) {
            *error = found + " is not the font " + a.atlas + " was built from (" + f.file +
                     ", " + f.digest + "; this file is " + digest + ")";
            return false;
        }
        std::string why;
        if (!out->shaper.add(out->bytes[i].data(), out->bytes[i].size(), f.face, &why)) {
            *error = found + ": " + why;
            return false;
        }
    }
    return true;
}

void fail(const std::string &line)
{
    std::fprintf(stderr, "glyph_atlas: %s\n", line.c_str());
}

std::string code_point_name(uint32_t cp)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", (unsigned)cp);
    return buf;
}

// npm's harfbuzzjs as the page embeds it; false with a one-line reason.
bool load_harfbuzz(const std::string &dir, const draw_fonts &fonts, page_shaper *out,
                   std::string *error)
{
    const std::filesystem::path d(dir);
    std::vector<unsigned char> loader, wrapper;
    if (!read_bytes(d / "hb.wasm", &out->wasm) || !read_bytes(d / "hb.js", &loader) ||
        !read_bytes(d / "hbjs.js", &wrapper)) {
        *error = dir + ": no hb.wasm, hb.js and hbjs.js to read (the folder of npm's harfbuzzjs)";
        return false;
    }
    out->loader.assign(loader.begin(), loader.end());
    out->wrapper.assign(wrapper.begin(), wrapper.end());
    for (const std::string *js : { &out->loader, &out->wrapper }) {
        std::string lower = *js;
        for (char &c : lower)
            c = (char)std::tolower((unsigned char)c);
        if (lower.find("</script") != std::string::npos || lower.find("<!--") != std::string::npos) {
            *error = dir + ": its scripts cannot be embedded in a page (they contain </script)";
            return false;
        }
    }
    for (const auto &b : fonts.bytes)
        out->fonts.push_back(&b);
    return true;
}

int draw(draw_kind kind, const draw_args &a)
{
    atlas_file atlas;
    std::string error;
    layout_text text;
    draw_fonts fonts;
    if (atlas_file_load(a.atlas, &atlas, &error) != 0 || !load_fonts(a, atlas, &fonts, &error) ||
        layout_run(atlas, a.text, a.px, &text, &error,
                   atlas.fonts.empty() ? nullptr : &fonts.shaper) != 0) {
        fail(error);
        return 1;
    }
    // Writing over the atlas would lose it, and an output path that happens to
    // name it is an easy slip when both sit in one folder.
    for (const std::string &input : { a.atlas, atlas.png_path }) {
        std::error_code ec;
        if (std::filesystem::equivalent(a.out, input, ec)) {
            fail(a.out + " is the atlas's own " + (input == a.atlas ? "JSON" : "PNG") +
                 "; choose another output");
            return 1;
        }
    }
    if (!text.missing.empty()) {
        // A line, however many there are.
        constexpr size_t named = 16;
        std::string names;
        for (size_t i = 0; i < text.missing.size() && i < named; i++)
            names += (i == 0 ? "" : ", ") + code_point_name(text.missing[i]);
        if (text.missing.size() > named)
            names += " and " + std::to_string(text.missing.size() - named) + " more";
        fail("the atlas has no glyph for " + names + "; drawn without " +
             (text.missing.size() == 1 ? "it" : "them"));
    }
    std::string bytes;
    if (kind == draw_kind::png) {
        const unsigned cores = std::thread::hardware_concurrency();
        // White on black without effects stays the grey picture it always was.
        const bool grey = a.fx.plain();
        bytes = output_png(grey ? render_grey(atlas, text, a.px) : render_rgb(atlas, text, a.px, a.fx),
                           text.width, text.height, grey ? 1 : 3, cores == 0 ? 1 : (int)cores);
        if (bytes.empty()) {
            fail(a.out + ": cannot encode the PNG");
            return 1;
        }
    } else {
        std::vector<layout_line> lines;
        std::vector<uint32_t> missing;
        if (!atlas.fonts.empty() && !layout_shape(atlas, fonts.shaper, a.text, &lines, &missing)) {
            fail("out of memory while shaping the text");
            return 1;
        }
        page_shaper hb;
        const bool embed = !a.harfbuzz.empty() && !atlas.fonts.empty();
        if (!a.harfbuzz.empty() && atlas.fonts.empty())
            fail(a.atlas + " records no fonts to shape with; the page's text box lays out by "
                           "code point");
        if (embed && !load_harfbuzz(a.harfbuzz, fonts, &hb, &error)) {
            fail(error);
            return 1;
        }
        bool fits = true;
        if (embed) {
            size_t total = 0;
            for (const auto *f : hb.fonts)
                total += f->size();
            fits = total <= page_max_embedded_fonts;
            if (!fits)
                fail("the fonts (" + std::to_string(total >> 20) + " MiB) are too large to embed; "
                     "the page's text box lays out by code point");
        }
        bytes = page_html(atlas, a.text, a.px, atlas.fonts.empty() ? nullptr : &lines, missing,
                          embed && fits ? &hb : nullptr, a.fx);
    }
    if (!output_write_all({ { a.out, bytes } }, &error)) {
        fail(error);
        return 1;
    }
    return 0;
}

// A colour: #RRGGBB or #RRGGBBAA (the # may be left out), hexadecimal.
bool parse_color(const std::string &s, render_color *c)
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

void add_color(CLI::App *sub, const char *name, render_color *c, const std::string &what,
               const char *shown)
{
    sub->add_option_function<std::string>(
           name,
           [c](const std::string &s) { parse_color(s, c); },
           what + " as #RRGGBB or #RRGGBBAA [default: " + shown + "]")
        ->type_name("COLOR")
        ->check([](const std::string &s) -> std::string {
            render_color c;
            return parse_color(s, &c) ? "" : "'" + s + "' is no colour: write #RRGGBB or #RRGGBBAA";
        });
}

// A length in output pixels, 0..limit.
CLI::Validator pixels(double limit)
{
    return CLI::Range(0.0, limit);
}

// The effects and colours; render and page take the same ones.
void add_effect_options(CLI::App *sub, render_effects *fx)
{
    constexpr double longest = 1024.0;  // output pixels; the field's range ends long before
    add_color(sub, "--color", &fx->text, "The text's colour", "#FFFFFF");
    add_color(sub, "--background", &fx->background, "The background (its alpha is ignored)",
              "#000000");
    sub->add_option("--outline", fx->outline,
                    "An outline W pixels wide outside the glyphs' edge, under the text (round "
                    "corners with an mtsdf atlas, mitred with msdf)")
        ->type_name("W")
        ->check(pixels(longest));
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
    sub->add_option("--shadow-softness", fx->shadow_softness,
                    "The shadow's edge ramps over S pixels, at least 1 [default: 0, a sharp "
                    "edge]")
        ->type_name("S")
        ->check(pixels(longest));
    add_color(sub, "--shadow-color", &fx->shadow_color, "The shadow's colour", "#00000080");
    sub->add_option("--glow", fx->glow,
                    "A glow under the text and outline that fades out over R pixels from the "
                    "edge")
        ->type_name("R")
        ->check(pixels(longest));
    add_color(sub, "--glow-color", &fx->glow_color, "The glow's colour", "#FFCC33");
}

draw_cli_command add(CLI::App &root, draw_kind kind)
{
    const bool png = kind == draw_kind::png;
    CLI::App *sub = root.add_subcommand(
        png ? "render" : "page",
        png ? "Draws TEXT from an atlas on the CPU into an 8-bit grey PNG, white on black; with "
              "colours or effects, into an RGB PNG. Effects read the true distance of an mtsdf "
              "atlas, else the median of the channels (sharp, mitred corners), and reach at most "
              "half the atlas's distance range from the edge (R * N / atlas px / 2 pixels)."
            : "Writes one self-contained HTML file that draws TEXT from an atlas with WebGL 2, "
              "with a slider for the size, a box for the text and controls for the colours and "
              "effects, which start as the options give them.");
    // Shared with the run, which comes after parsing has filled it.
    auto args = std::make_shared<draw_args>();
    sub->add_option("ATLAS", args->atlas,
                    "The atlas's JSON, as glyph_atlas build writes it; its PNG is read from "
                    "beside it")
        ->type_name("ATLAS.json")
        ->required();
    sub->add_option("TEXT", args->text, "UTF-8 text to draw; a newline starts a new line")
        ->type_name("")
        ->required();
    sub->add_option("--px", args->px,
                    "The pixel height to draw at, as the atlas's --px measures it")
        ->type_name("N")
        ->required()
        ->transform(options_whole("N is the pixel height to draw at", layout_min_px, layout_max_px));
    sub->add_option("--font", args->fonts,
                    "The font the atlas was built from, when it is no longer where the atlas "
                    "says; once per font, in the atlas's order. A different file is refused")
        ->type_name("FONT")
        ->allow_extra_args(false);
    if (!png)
        sub->add_option("--harfbuzz", args->harfbuzz,
                        "The folder of npm's harfbuzzjs (hb.wasm, hb.js, hbjs.js): embedded with "
                        "the fonts, it shapes what is typed into the page's text box")
            ->type_name("DIR");
    sub->add_option("-o,--output", args->out,
                    png ? "The PNG file to write" : "The HTML file to write")
        ->type_name(png ? "OUT.png" : "OUT.html")
        ->required();
    add_effect_options(sub, &args->fx);
    return { sub, [kind, args] { return draw(kind, *args); } };
}

}  // namespace

draw_cli_command draw_cli_render(CLI::App &root)
{
    return add(root, draw_kind::png);
}

draw_cli_command draw_cli_page(CLI::App &root)
{
    return add(root, draw_kind::page);
}
