// bmfont.cpp - the BMFont text file.
#include "bmfont.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <utility>
#include <vector>

#include "escape.h"

// Nearest integer, halves toward +infinity. Plane edges sit on halves, so
// one direction for all of them moves every glyph the same way.
static long round_half_up(double v)
{
    return (long)std::floor(v + 0.5);
}

static void line(std::string *out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

static void line(std::string *out, const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    out->append(buf, (size_t)std::min(n, (int)sizeof buf - 1));
    *out += '\n';
}

std::string bmfont_text(const atlas &a, const atlas_options &opt, const atlas_names &names)
{
    const double scale = (double)a.scale;
    const double ascender = (double)a.ascent * scale;
    const double line_height = (double)(a.ascent - a.descent + a.line_gap) * scale;

    std::string out;
    out += "info face=" + escape_bmfont(names.family);
    line(&out,
         " size=%d bold=0 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 "
         "padding=%d,%d,%d,%d spacing=1,1 outline=0",
         opt.px, opt.border, opt.border, opt.border, opt.border);
    line(&out, "common lineHeight=%ld base=%ld scaleW=%d scaleH=%d pages=1 packed=0",
         round_half_up(line_height), round_half_up(ascender), a.width, a.height);
    out += "page id=0 file=" + escape_bmfont(names.png_file) + "\n";
    // The distance-field line that engines reading BMFont text look for.
    line(&out, "distanceField fieldType=%s distanceRange=%g", atlas_type_name(opt.type),
         (double)opt.range);
    line(&out, "chars count=%zu", a.glyphs.size());
    for (const atlas_glyph &g : a.glyphs) {
        // From the pen on the baseline to the rectangle's left edge, and from
        // the line's top (ascender above the baseline) to its top edge.
        long xoffset = 0, yoffset = 0;
        if (g.has_field) {
            xoffset = round_half_up((double)g.translate_x - 0.5);
            yoffset = round_half_up(ascender - ((double)(g.translate_y + g.h) - 0.5));
        }
        line(&out,
             "char id=%u x=%d y=%d width=%d height=%d xoffset=%ld yoffset=%ld xadvance=%ld page=0 "
             "chnl=15",
             (unsigned)g.codepoint, g.x, g.y, g.w, g.h, xoffset, yoffset,
             round_half_up((double)g.advance * (double)a.fonts[(size_t)g.font].scale));
    }
    // A pair whose amount rounds to no texel changes nothing and is left out.
    std::vector<std::pair<const atlas_kern *, long>> kernings;
    for (const atlas_kern &k : a.kerning) {
        const long amount = round_half_up((double)k.amount * (double)a.fonts[(size_t)k.font].scale);
        if (amount != 0)
            kernings.emplace_back(&k, amount);
    }
    line(&out, "kernings count=%zu", kernings.size());
    for (const auto &k : kernings)
        line(&out, "kerning first=%u second=%u amount=%ld", (unsigned)k.first->first,
             (unsigned)k.first->second, k.second);
    return out;
}
