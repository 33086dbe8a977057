// build_command.cpp - loading the font, building the atlas and writing its
// three files.
#include "build_command.h"

#include <chrono>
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
        if (too_large.width > 0)
            message("%zu glyphs need a %dx%d atlas, more than --max-size %d", too_large.glyphs,
                    too_large.width, too_large.height, req.atlas.max_size);
        else
            message("%zu glyphs do not fit even a %dx%d atlas", too_large.glyphs,
                    atlas_largest_side, atlas_largest_side);
        goto done;
    }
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
        names.png_file = fs::path(prefix).filename().string() + ".png";

        const std::string png = output_png(a.rgb, a.width, a.height, a.channels, req.atlas.threads);
        if (png.empty()) {
            message("cannot encode the %dx%d atlas as PNG", a.width, a.height);
            goto done;
        }
        const std::vector<output_file> files = {
            { prefix + ".png", png },
            { prefix + ".json", atlas_json(a, req.atlas, names) },
            { prefix + ".fnt", bmfont_text(a, req.atlas, names) },
        };
        std::string error;
        if (!output_write_all(files, &error)) {
            message("%s", error.c_str());
            goto done;
        }
        if (!req.quiet) {
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            message("%zu glyph%s, %dx%d atlas, %zu kerning pair%s, %.2f s: %s.{png,json,fnt}",
                    a.glyphs.size(), a.glyphs.size() == 1 ? "" : "s", a.width, a.height,
                    a.kerning.size(), a.kerning.size() == 1 ? "" : "s", seconds, prefix.c_str());
        }
        status = 0;
    }

done:
    efree(file);
    return status;
}
