// glyph_extents.cpp - how large and how complex real glyphs are, over every
// font file under the given folders: the figures the font check's glyph
// bounds and the generator's work budget are set from.
//
//   glyph_extents [DIR_OR_FONT...]    (default: /usr/share/fonts /usr/share/texmf/fonts)
//
// For every face of every .ttf, .otf and .ttc file, and every glyph with an
// outline, it reads the box that the generator sizes the field from
// (stbtt_GetGlyphBox) and the outline stb_truetype hands it, and prints the
// largest of:
//   - the box's width and height over the font's pixel height, ascent -
//     descent from hhea (what stbtt_ScaleForPixelHeight maps onto the
//     requested size), and over units per em; the box's area over the
//     pixel height squared;
//   - the outline's size: edges, plus contours without an edge; its contours;
//   - the work of the field at 1024 px with a 4-texel border: texels times
//     outline size;
//   - the GPOS lookups and pair-adjustment subtables stb_truetype walks for
//     one kerning query (shared ones counted again).
// It also counts the glyphs the font check refuses, which for installed
// fonts should be none.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <stb_truetype.h>

#include "font_check.h"
#include "font_file.h"
#include "sfnt.h"
#include "util.h"

namespace fs = std::filesystem;

namespace {

constexpr float large_px = 1024.0f;
constexpr float border = 4.0f;
constexpr size_t shown = 8;  // rows per table

struct glyph_row {
    double value;
    std::string font;
    int face, glyph;
    long a, b;  // what the value is made of
};

struct tables {
    std::vector<glyph_row> width_px, height_px, area_px, width_em, height_em, outline, contours, work,
        gpos;
    long fonts = 0, faces = 0, glyphs = 0, refused = 0;
};

void keep(std::vector<glyph_row> *rows, glyph_row r)
{
    rows->push_back(std::move(r));
    std::sort(rows->begin(), rows->end(),
              [](const glyph_row &x, const glyph_row &y) { return x.value > y.value; });
    // One row per font: the largest glyph of each, then the next font.
    std::vector<glyph_row> unique;
    for (const glyph_row &x : *rows) {
        bool seen = false;
        for (const glyph_row &u : unique)
            seen |= u.font == x.font && u.face == x.face;
        if (!seen)
            unique.push_back(x);
    }
    if (unique.size() > shown)
        unique.resize(shown);
    *rows = std::move(unique);
}

// What stbtt_GetGlyphKernAdvance walks per query: every lookup of the lookup
// list, and every subtable of each pair-adjustment one.
long gpos_walk(const stbtt_fontinfo *info, size_t size)
{
    const sfnt_view image = { info->data, size };
    sfnt_table gpos;
    if (info->gpos == 0 || !sfnt_find_table(image, (uint64_t)info->fontstart, "GPOS", &gpos))
        return 0;
    uint64_t walk = 0;
    sfnt_gpos_pair_subtables(info->data, gpos, UINT64_MAX, &walk, [](uint64_t) { return true; });
    return (long)walk;
}

void measure_face(const std::string &path, const std::vector<unsigned char> &file, int face,
                  tables *local)
{
    stbtt_fontinfo info;
    if (font_file_init(&info, file.data(), (int)file.size(), face, font_file_collections) != 0) {
        std::fprintf(stderr, "%s: face %d not a usable font\n", path.c_str(), face);
        return;
    }
    local->faces++;
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    const double span = ascent - descent;
    const double em = sfnt_u16(info.data + info.head + 18);
    const float scale = stbtt_ScaleForPixelHeight(&info, large_px);
    const std::string name = fs::path(path).filename().string();
    keep(&local->gpos, { (double)gpos_walk(&info, file.size()), name, face, -1, 0, 0 });
    for (int g = 0; g < info.numGlyphs; g++) {
        if (font_check_glyph(&info, g) != 0) {
            local->refused++;
            continue;
        }
        int x0, y0, x1, y1;
        if (stbtt_IsGlyphEmpty(&info, g) || !stbtt_GetGlyphBox(&info, g, &x0, &y0, &x1, &y1))
            continue;
        local->glyphs++;
        const long w = x1 - x0, h = y1 - y0;
        keep(&local->width_px, { w / span, name, face, g, w, (long)span });
        keep(&local->height_px, { h / span, name, face, g, h, (long)span });
        keep(&local->area_px, { (double)w * h / (span * span), name, face, g, w, h });
        keep(&local->width_em, { w / em, name, face, g, w, (long)em });
        keep(&local->height_em, { h / em, name, face, g, h, (long)em });

        stbtt_vertex *v = nullptr;
        const int n = stbtt_GetGlyphShape(&info, g, &v);
        long edges = 0, empty = 0, moves = 0;
        for (int i = 0; i < n; i++) {
            if (v[i].type != STBTT_vmove)
                edges++;
            else if (++moves, i + 1 == n || v[i + 1].type == STBTT_vmove)
                empty++;
        }
        stbtt_FreeShape(&info, v);
        keep(&local->outline, { (double)(edges + empty), name, face, g, edges, empty });
        keep(&local->contours, { (double)moves, name, face, g, edges, empty });
        // A field the generator refuses for its size costs no work.
        msdf_FieldBox box;
        if (msdf_fieldBox(&box, &info, g, (uint32_t)border, scale)) {
            const double texels = (double)box.width * (double)box.height;
            keep(&local->work,
                 { texels * (double)(edges + empty), name, face, g, (long)texels, edges + empty });
        }
    }
}

void merge(tables *into, const tables &from)
{
    for (auto [a, b] : { std::pair{ &into->width_px, &from.width_px },
                         std::pair{ &into->height_px, &from.height_px },
                         std::pair{ &into->area_px, &from.area_px },
                         std::pair{ &into->width_em, &from.width_em },
                         std::pair{ &into->height_em, &from.height_em },
                         std::pair{ &into->outline, &from.outline },
                         std::pair{ &into->contours, &from.contours },
                         std::pair{ &into->work, &from.work }, std::pair{ &into->gpos, &from.gpos } })
        for (const glyph_row &r : *b)
            keep(a, r);
    into->fonts += from.fonts;
    into->faces += from.faces;
    into->glyphs += from.glyphs;
    into->refused += from.refused;
}

void print(const char *title, const std::vector<glyph_row> &rows, const char *a, const char *b)
{
    std::printf("\n%s\n", title);
    for (const glyph_row &r : rows)
        std::printf("  %14.3f  %s face %d glyph %d  (%s %ld, %s %ld)\n", r.value, r.font.c_str(),
                    r.face, r.glyph, a, r.a, b, r.b);
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> roots;
    for (int i = 1; i < argc; i++)
        roots.push_back(argv[i]);
    if (roots.empty())
        roots = { "/usr/share/fonts", "/usr/share/texmf/fonts" };
    std::vector<std::string> paths;
    for (const std::string &root : roots) {
        if (fs::is_regular_file(root)) {
            paths.push_back(root);
            continue;
        }
        if (!fs::is_directory(root))
            continue;
        for (const auto &e : fs::recursive_directory_iterator(root)) {
            std::string ext = e.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (e.is_regular_file() && (ext == ".ttf" || ext == ".otf" || ext == ".ttc"))
                paths.push_back(e.path().string());
        }
    }
    std::sort(paths.begin(), paths.end());

    tables all;
    std::mutex lock;
    size_t next = 0;
    auto worker = [&] {
        for (;;) {
            size_t k;
            {
                std::lock_guard<std::mutex> g(lock);
                if (next == paths.size())
                    return;
                k = next++;
            }
            unsigned char *data = nullptr;
            int size = 0;
            dump_file(paths[k].c_str(), &data, &size);
            const std::vector<unsigned char> file(data, data + size);
            efree(data);
            tables local;
            local.fonts = 1;
            const int faces = font_file_faces(file.data(), (int)file.size());
            for (int f = 0; f < faces; f++)
                measure_face(paths[k], file, f, &local);
            std::lock_guard<std::mutex> g(lock);
            merge(&all, local);
        }
    };
    const unsigned threads = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++)
        pool.emplace_back(worker);
    for (std::thread &t : pool)
        t.join();

    std::printf("%ld files, %ld faces, %ld glyphs with an outline, %ld refused by the font check\n",
                all.fonts, all.faces, all.glyphs, all.refused);
    print("box width / (ascent - descent)", all.width_px, "width", "span");
    print("box height / (ascent - descent)", all.height_px, "height", "span");
    print("box area / (ascent - descent)^2", all.area_px, "width", "height");
    print("box width / units per em", all.width_em, "width", "em");
    print("box height / units per em", all.height_em, "height", "em");
    print("outline size: edges + contours without an edge", all.outline, "edges", "empty");
    print("contours", all.contours, "edges", "empty");
    print("work at 1024 px, border 4: texels x outline size", all.work, "texels", "outline");
    print("GPOS lookups and pair-adjustment subtables walked per kerning query", all.gpos, "-", "-");
    return 0;
}
