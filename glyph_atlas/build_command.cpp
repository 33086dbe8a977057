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
    if (a.malformed > 0)
        message("%zu malformed glyph%s kept without outline, with %s advance", a.malformed,
                a.malformed == 1 ? "" : "s", a.malformed == 1 ? "its" : "their");

    {
        const fs::path font_path(req.font_path);
        const std::string prefix = req.prefix.empty() ? font_path.stem().string() : req.prefix;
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
        files.push_back({ prefix + ".json", atlas_json(a, req.atlas, names) });
        files.push_back({ prefix + ".fnt", bmfont_text(a, req.atlas, names) });
        files.push_back({ prefix + ".xml", bmfont_xml(a, req.atlas, names) });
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
                std::snprintf(pages, sizeof pages, "%zu pages of up to %dx%d", a.pages.size(),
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
