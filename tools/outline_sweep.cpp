// outline_sweep.cpp - how many glyphs of a font the atlas draws wrong.
//
//   build/outline_sweep [--px N] [--draw N] [--below IOU] [--list] [--dump DIR] FONT[:FACE]...
//
// For every code point each font maps, builds the atlas of them all at --px
// (32; the tool's defaults otherwise), draws each glyph alone at --draw
// pixels (64) from it, and compares it with FreeType's rendering of the same
// unhinted outline at the same scale and placement. A glyph whose inked
// pixels (128 or above) overlap FreeType's with an IoU below --below (0.8)
// counts as wrong; so does one that FreeType draws and the atlas holds no
// field for. Prints one line per font (with --list, one per wrong glyph
// first: code point, glyph index, IoU). --dump writes each wrong glyph's two
// pictures side by side, the atlas's on the left, to DIR/FONT-U+XXXX.png.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <stb_image_write.h>

#include "atlas_build.h"
#include "font_file.h"
#include "outline_compare.h"
#include "util.h"

namespace {

struct sweep_options {
    int px = 32;
    int draw = 64;
    double below = 0.8;
    bool list = false;
    std::string dump;  // folder for the pictures of wrong glyphs; "" for none
};

struct sweep_count {
    size_t glyphs = 0, wrong = 0, unfielded = 0;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: outline_sweep [--px N] [--draw N] [--below IOU] [--list] [--dump DIR] "
                 "FONT[:FACE]...\n");
    return 2;
}

// Returns 1 when the font cannot be read.
void dump_pair(const std::string &dir, const std::string &font, uint32_t code,
               const outline_picture &a, const outline_picture &b)
{
    const int w = a.width + 1 + b.width, h = std::max(a.height, b.height);
    std::vector<unsigned char> px((size_t)w * (size_t)h, 64);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            if (x < a.width && y < a.height)
                px[(size_t)y * w + x] = a.px[(size_t)y * a.width + x];
            const int bx = x - a.width - 1;
            if (bx >= 0 && bx < b.width && y < b.height)
                px[(size_t)y * w + x] = b.px[(size_t)y * b.width + bx];
        }
    const size_t slash = font.find_last_of('/');
    char name[32];
    std::snprintf(name, sizeof name, "-U+%04X.png", code);
    const std::string path =
        dir + "/" + (slash == std::string::npos ? font : font.substr(slash + 1)) + name;
    stbi_write_png(path.c_str(), w, h, 1, px.data(), w);
}

int sweep_font(const std::string &arg, const sweep_options &so, sweep_count *count)
{
    std::string path = arg;
    int face = 0;
    const size_t colon = arg.rfind(':');
    if (colon != std::string::npos && colon + 1 < arg.size() &&
        arg.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
        path = arg.substr(0, colon);
        face = std::atoi(arg.c_str() + colon + 1);
    }
    unsigned char *file = nullptr;
    int file_size = 0;
    dump_file(path.c_str(), &file, &file_size);
    stbtt_fontinfo font;
    FT_Library lib = nullptr;
    FT_Face ft = nullptr;
    if (font_file_init(&font, file, file_size, face, font_file_collections) != 0 ||
        FT_Init_FreeType(&lib) != 0 || FT_New_Memory_Face(lib, file, file_size, face, &ft) != 0) {
        std::fprintf(stderr, "outline_sweep: %s: not a font both readers open\n", arg.c_str());
        if (lib)
            FT_Done_FreeType(lib);
        efree(file);
        return 1;
    }

    atlas_options opt;
    opt.px = so.px;
    opt.chars.all = true;
    opt.threads = (int)std::max(1u, std::thread::hardware_concurrency());
    opt.max_size = 16384;
    atlas a;
    atlas_too_large too_large = {};
    if (atlas_build(&a, &font, (size_t)file_size, opt, &too_large) != 0) {
        std::fprintf(stderr, "outline_sweep: %s: no atlas\n", arg.c_str());
        FT_Done_Face(ft);
        FT_Done_FreeType(lib);
        efree(file);
        return 1;
    }
    const atlas_file af = outline_atlas_file(a, opt);
    const double scale = (double)a.scale * so.draw / so.px;

    *count = sweep_count();
    for (size_t k = 0; k < a.glyphs.size(); k++) {
        const atlas_glyph &g = a.glyphs[k];
        const atlas_file_glyph &fg = af.glyphs[k];
        count->glyphs++;
        double iou = 1.0;
        if (fg.has_box) {
            const outline_frame fr = outline_frame_of(af, fg, so.draw);
            outline_picture ref;
            const outline_picture img = outline_from_atlas(af, fg, so.draw, fr);
            if (outline_from_freetype(lib, ft, (unsigned)g.index, scale, fr, &ref))
                iou = outline_iou(img, ref);
            if (iou < so.below && !so.dump.empty())
                dump_pair(so.dump, arg, g.codepoint, img, ref);
        } else if (FT_Load_Glyph(ft, (FT_UInt)g.index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) ==
                       0 &&
                   ft->glyph->outline.n_points > 0) {
            iou = 0.0;
            count->unfielded++;
        }
        if (iou < so.below) {
            count->wrong++;
            if (so.list)
                std::printf("%s U+%04X glyph %d IoU %.3f%s\n", arg.c_str(), g.codepoint, g.index,
                            iou, fg.has_box ? "" : " (no field)");
        }
    }
    std::printf(
        "%s: %zu glyphs, %zu below IoU %.2f at %d px from a %d px atlas (%zu without field)\n",
        arg.c_str(), count->glyphs, count->wrong, so.below, so.draw, so.px, count->unfielded);
    std::fflush(stdout);
    FT_Done_Face(ft);
    FT_Done_FreeType(lib);
    efree(file);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    sweep_options so;
    std::vector<std::string> fonts;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if ((a == "--px" || a == "--draw" || a == "--below") && i + 1 < argc) {
            const double v = std::atof(argv[++i]);
            if (a == "--below")
                so.below = v;
            else if (v >= 1 && v <= 1024)
                (a == "--px" ? so.px : so.draw) = (int)v;
            else
                return usage();
        } else if (a == "--dump" && i + 1 < argc) {
            so.dump = argv[++i];
        } else if (a == "--list") {
            so.list = true;
        } else if (a == "--help" || a == "-h" || a.rfind("--", 0) == 0) {
            return usage();
        } else {
            fonts.push_back(a);
        }
    }
    if (fonts.empty())
        return usage();
    int status = 0;
    for (const std::string &f : fonts) {
        sweep_count c;
        status |= sweep_font(f, so, &c);
    }
    return status;
}
