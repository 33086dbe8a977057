// build_command.cpp - loading the font, building the atlas and writing its
// three files.
#include "build_command.h"

#include <chrono>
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
    // The three files, named before anything is built, so that an output
    // that would replace the font is refused first.
    const fs::path font_path(req.font_path);
    const std::string prefix = req.prefix.empty() ? font_path.stem().string() : req.prefix;
    const std::string outputs[] = { prefix + ".png", prefix + ".json", prefix + ".fnt" };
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
