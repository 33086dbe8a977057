// build_command.cpp - loading the font, building the atlas and writing its
// three files.
#include "build_command.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "atlas_file.h"
#include "atlas_json.h"
#include "bmfont.h"
#include "font_file.h"
#include "output.h"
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

int build_command(const build_request &req)
{
    const auto start = std::chrono::steady_clock::now();
    const char *path = req.font_path.c_str();

    // The reader ends the process on what it cannot read; a folder would
    // pass its open, so it is refused here.
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        message("%s: is a folder, not a font file", path);
        return 1;
    }
    // The first page and the metric files, named before anything is built,
    // so that an output that would replace the font is refused first.
    const fs::path font_path(req.font_path);
    const std::string prefix = req.prefix.empty() ? font_path.stem().string() : req.prefix;
    const std::string outputs[] = { prefix + ".png", prefix + ".json", prefix + ".fnt",
                                    prefix + ".xml" };
    for (const std::string &out : outputs) {
        std::error_code ec;
        if (fs::equivalent(out, font_path, ec)) {
            message("%s is the font itself; choose another -o", out.c_str());
            return 1;
        }
    }
    unsigned char *file = nullptr;
    int file_size = 0;
    dump_file(path, &file, &file_size);

    int status = 1;
    stbtt_fontinfo font;
    atlas a;
    atlas_too_large too_large = {};
    const int loaded = font_file_init(&font, file, file_size, req.face, font_file_collections);
    if (loaded == font_file_no_face) {
        const int faces = font_file_faces(file, file_size);
        message("%s: no face %d: the file holds %d font%s", path, req.face, faces,
                faces == 1 ? "" : "s");
        goto done;
    }
    if (loaded != 0) {
        message("%s: not a usable font file", path);
        goto done;
    }

    switch (atlas_build(&a, &font, (size_t)file_size, req.atlas, &too_large)) {
    case 0: break;
    case -1: message("%s: the font has none of the code points asked for", path); goto done;
    case -3:
        message("%s: %zu of the code points asked for have a glyph, more than the %zu an atlas "
                "holds; choose fewer with --chars",
                path, too_large.glyphs, atlas_max_glyphs);
        goto done;
    default:
        if (too_large.pages)
            message("%zu glyphs need more than --max-pages %d pages of %dx%d", too_large.glyphs,
                    req.atlas.max_pages, req.atlas.max_size, req.atlas.max_size);
        else if (too_large.width > 0)
            message("%zu glyphs need a %dx%d atlas, more than --max-size %d", too_large.glyphs,
                    too_large.width, too_large.height, req.atlas.max_size);
        else
            message("%zu glyphs do not fit even a %dx%d atlas", too_large.glyphs,
                    atlas_largest_side, atlas_largest_side);
        goto done;
    }
    // BMFont readers take distanceRange for an integer.
    if (req.atlas.range != std::floor(req.atlas.range))
        message("--range %g is not a whole number: BMFont readers parse distanceRange as an "
                "integer and will read %d",
                (double)req.atlas.range, (int)req.atlas.range);
    if (!a.missing.empty())
        message("skipped %zu code point%s that the font lacks", a.missing.size(),
                a.missing.size() == 1 ? "" : "s");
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
        names.font_file = font_path.filename().string();
        names.face = req.face;
        names.family = font_file_family(&font, file_size);
        if (names.family.empty())
            names.family = font_path.stem().string();
        // PREFIX.png, then PREFIX-1.png, PREFIX-2.png, ... for further pages.
        std::vector<output_file> files;
        for (size_t p = 0; p < a.pages.size(); p++) {
            const std::string suffix = p == 0 ? ".png" : "-" + std::to_string(p) + ".png";
            names.png_files.push_back(fs::path(prefix).filename().string() + suffix);
            const atlas_page &page = a.pages[p];
            files.push_back({ prefix + suffix,
                              output_png(page.rgb, page.width, page.height, 3, req.atlas.threads) });
            std::vector<unsigned char>().swap(a.pages[p].rgb);
            if (files.back().bytes.empty()) {
                message("cannot encode the %dx%d atlas as PNG", page.width, page.height);
                goto done;
            }
        }
        const std::string json_text = atlas_json(a, req.atlas, names);
        // What build writes, render and page must read.
        if (json_text.size() > atlas_file_max_json) {
            message("the JSON would be %zu bytes, more than the %zu that render and page read; "
                    "choose fewer code points",
                    json_text.size(), atlas_file_max_json);
            goto done;
        }
        files.push_back({ outputs[1], json_text });
        files.push_back({ outputs[2], bmfont_text(a, req.atlas, names) });
        files.push_back({ outputs[3], bmfont_xml(a, req.atlas, names) });
        std::string error;
        if (!output_write_all(files, &error)) {
            message("%s", error.c_str());
            goto done;
        }
        if (!req.quiet) {
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            char pages[64];
            if (a.pages.size() == 1)
                std::snprintf(pages, sizeof pages, "%dx%d atlas", a.pages[0].width,
                              a.pages[0].height);
            else
                std::snprintf(pages, sizeof pages, "%zu pages of %dx%d", a.pages.size(),
                              req.atlas.max_size, req.atlas.max_size);
            message("%zu glyph%s, %s, %zu kerning pair%s, %.2f s: %s.{png,json,fnt,xml}",
                    a.glyphs.size(), a.glyphs.size() == 1 ? "" : "s", pages, a.kerning.size(),
                    a.kerning.size() == 1 ? "" : "s", seconds, prefix.c_str());
        }
        status = 0;
    }

done:
    efree(file);
    return status;
}
