// build_command.cpp - loading the font, building the atlas and writing its
// three files.
#include "build_command.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

#include "atlas_file.h"
#include "atlas_json.h"
#include "bmfont.h"
#include "font_file.h"
#include "output.h"
#include "shape.h"
#include "util.h"

namespace fs = std::filesystem;

static void message(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

static void message(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fputs("glyph_atlas: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
}

namespace {

// One font of the fallback list, loaded twice over the same bytes: by
// stb_truetype for the fields and metrics, by HarfBuzz for shaping.
struct loaded_font {
    std::string path;
    int face = 0;
    unsigned char *file = nullptr;
    int file_size = 0;
    stbtt_fontinfo info;
};

std::string code_point_name(uint32_t cp)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", (unsigned)cp);
    return buf;
}

// At most 16 named, the rest counted, so that the message stays one line.
std::string code_point_names(const std::vector<uint32_t> &cps)
{
    constexpr size_t named = 16;
    std::string names;
    for (size_t i = 0; i < cps.size() && i < named; i++)
        names += (i == 0 ? "" : ", ") + code_point_name(cps[i]);
    if (cps.size() > named)
        names += " and " + std::to_string(cps.size() - named) + " more";
    return names;
}

// Loads every font; false, with the message printed, at the first that fails.
bool load_fonts(const build_request &req, std::vector<loaded_font> *fonts)
{
    for (size_t i = 0; i < req.font_paths.size(); i++) {
        loaded_font &f = (*fonts)[i];
        f.path = req.font_paths[i];
        f.face = i < req.faces.size() ? req.faces[i] : 0;
        const char *path = f.path.c_str();
        // The reader ends the process on what it cannot read; a folder would
        // pass its open, so it is refused here.
        struct stat st;
        if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
            message("%s: is a folder, not a font file", path);
            return false;
        }
        dump_file(path, &f.file, &f.file_size);
        const int loaded = font_file_init(&f.info, f.file, f.file_size, f.face, font_file_collections);
        if (loaded == font_file_no_face) {
            const int faces = font_file_faces(f.file, f.file_size);
            message("%s: no face %d: the file holds %d font%s", path, f.face, faces,
                    faces == 1 ? "" : "s");
            return false;
        }
        if (loaded != 0) {
            message("%s: not a usable font file", path);
            return false;
        }
    }
    return true;
}

// The glyphs that shaping the texts produces, and the code points that came
// out as no glyph; false, with the message printed, when a text file cannot
// be read or the shaper refuses a font.
bool shaped_glyphs(const build_request &req, const std::vector<loaded_font> &fonts,
                   std::vector<atlas_glyph_ref> *glyphs, std::vector<uint32_t> *missing)
{
    std::vector<std::string> texts = req.texts;
    for (const std::string &name : req.text_files) {
        std::error_code ec;
        if (fs::is_directory(name, ec)) {
            message("%s: is a folder, not a text file", name.c_str());
            return false;
        }
        std::ifstream in(name, std::ios::binary);
        if (!in.is_open()) {
            message("%s: cannot read: %s", name.c_str(), std::strerror(errno));
            return false;
        }
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) {
            message("%s: cannot read", name.c_str());
            return false;
        }
        texts.push_back(std::move(text));
    }
    if (texts.empty())
        return true;
    shape_fonts shaper;
    for (const loaded_font &f : fonts) {
        std::string error;
        if (!shaper.add(f.file, (size_t)f.file_size, f.face, &error)) {
            message("%s: %s", f.path.c_str(), error.c_str());
            return false;
        }
    }
    std::vector<bool> reported(0x110000, false);
    for (const std::string &text : texts) {
        for (const std::vector<uint32_t> &line : shape_split_lines(shape_decode(text))) {
            shape_line shaped;
            if (!shape_text_line(shaper, line, &shaped))
                throw std::bad_alloc();
            for (const shape_glyph &g : shaped.glyphs) {
                if (g.index != 0) {
                    glyphs->push_back({ g.font, (int)g.index });
                    continue;
                }
                const uint32_t cp = line[g.cluster];
                if (cp < reported.size() && !reported[cp]) {
                    reported[cp] = true;
                    missing->push_back(cp);
                }
            }
        }
    }
    return true;
}

}  // namespace

int build_command(const build_request &req)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<loaded_font> fonts(req.font_paths.size());
    std::vector<atlas_source> sources;
    atlas_options opt = req.atlas;
    std::vector<uint32_t> text_missing;
    // The three files, named before anything is built, so that an output
    // that would replace a font is refused first.
    const fs::path font_path(req.font_paths[0]);
    const std::string prefix = req.prefix.empty() ? font_path.stem().string() : req.prefix;
    const std::string outputs[] = { prefix + ".png", prefix + ".json", prefix + ".fnt" };
    for (const std::string &out : outputs)
        for (const std::string &font : req.font_paths) {
            std::error_code ec;
            if (fs::equivalent(out, font, ec)) {
                message("%s is the font itself; choose another -o", out.c_str());
                return 1;
            }
        }
    int status = 1;
    atlas a;
    atlas_too_large too_large = {};
    const char *first = req.font_paths.empty() ? "" : req.font_paths[0].c_str();

    if (!load_fonts(req, &fonts) || !shaped_glyphs(req, fonts, &opt.shaped, &text_missing))
        goto done;
    for (const loaded_font &f : fonts)
        sources.push_back({ &f.info, (size_t)f.file_size });

    switch (atlas_build(&a, sources, opt, &too_large)) {
    case 0: break;
    case -1:
        if (fonts.size() == 1)
            message("%s: the font has none of the code points asked for", first);
        else
            message("the fonts have none of the code points asked for");
        goto done;
    case -3:
        message("%s: %zu of the code points asked for have a glyph, more than the %zu an atlas "
                "holds; choose fewer with --chars",
                first, too_large.glyphs, atlas_max_glyphs);
        goto done;
    default:
        if (too_large.width > 0)
            message("%zu glyphs need a %dx%d atlas, more than --max-size %d", too_large.glyphs,
                    too_large.width, too_large.height, req.atlas.max_size);
        else
            message("%zu glyphs do not fit even a %dx%d atlas", too_large.glyphs,
                    atlas_largest_side, atlas_largest_side);
        goto done;
    }
    if (!a.missing.empty())
        message("skipped %zu code point%s that the font%s lack%s", a.missing.size(),
                a.missing.size() == 1 ? "" : "s", fonts.size() == 1 ? "" : "s",
                fonts.size() == 1 ? "s" : "");
    if (!text_missing.empty())
        message("no font has a glyph for %s in the text; left out",
                code_point_names(text_missing).c_str());
    if (a.kerning_cut == atlas_kerning_cut::pairs)
        message("more than %zu kerning pairs among the chosen code points; kept the first %zu, "
                "up to first code point U+%04X",
                atlas_kerning_max_pairs, a.kerning.size(), (unsigned)a.kerning_cut_at);
    else if (a.kerning_cut == atlas_kerning_cut::steps)
        message("the font's kerning tables take more than %llu steps to read for these glyphs; "
                "kept the %zu pairs of first code points below U+%04X",
                (unsigned long long)atlas_kerning_max_steps, a.kerning.size(),
                (unsigned)a.kerning_cut_at);
    if (a.malformed > 0)
        message("%zu malformed glyph%s kept without outline, with %s advance", a.malformed,
                a.malformed == 1 ? "" : "s", a.malformed == 1 ? "its" : "their");

    {
        atlas_names names;
        for (const loaded_font &f : fonts) {
            atlas_font_file n;
            const fs::path p(f.path);
            n.file = p.filename().string();
            std::error_code ec;
            const fs::path absolute = fs::absolute(p, ec).lexically_normal();
            n.path = ec ? f.path : absolute.string();
            n.digest = shape_font_digest(f.file, (size_t)f.file_size);
            n.face = f.face;
            n.family = font_file_family(&f.info, f.file_size);
            if (n.family.empty())
                n.family = p.stem().string();
            names.fonts.push_back(n);
        }
        names.font_file = names.fonts[0].file;
        names.face = names.fonts[0].face;
        names.family = names.fonts[0].family;
        names.png_file = fs::path(prefix).filename().string() + ".png";

        const std::string png = output_png(a.rgb, a.width, a.height, a.channels, req.atlas.threads);
        if (png.empty()) {
            message("cannot encode the %dx%d atlas as PNG", a.width, a.height);
            goto done;
        }
        const std::vector<output_file> files = {
            { outputs[0], png },
            { outputs[1], atlas_json(a, req.atlas, names) },
            { outputs[2], bmfont_text(a, req.atlas, names) },
        };
        // What build writes, render and page must read.
        if (files[1].bytes.size() > atlas_file_max_json) {
            message("the JSON would be %zu bytes, more than the %zu that render and page read; "
                    "choose fewer code points",
                    files[1].bytes.size(), atlas_file_max_json);
            goto done;
        }
        std::string error;
        if (!output_write_all(files, &error)) {
            message("%s", error.c_str());
            goto done;
        }
        if (!req.quiet) {
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const size_t count = a.glyphs.size() + a.shaped.size();
            message("%zu glyph%s, %dx%d atlas, %zu kerning pair%s, %.2f s: %s.{png,json,fnt}",
                    count, count == 1 ? "" : "s", a.width, a.height, a.kerning.size(),
                    a.kerning.size() == 1 ? "" : "s", seconds, prefix.c_str());
        }
        status = 0;
    }

done:
    for (loaded_font &f : fonts)
        efree(f.file);
    return status;
}
