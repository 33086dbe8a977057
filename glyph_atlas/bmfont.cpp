// bmfont.cpp - the BMFont files. Both forms are written from one list of
// tags, so that they cannot disagree on a value.
#include "bmfont.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "escape.h"

namespace {

// One key=value of a tag; strings are quoted in the text form, every value
// in the XML form.
struct attribute {
    const char *key;
    std::string value;
    bool quoted;
};

struct tag {
    const char *name;
    std::vector<attribute> attributes;
};

// The file as tags: the lone tags before the chars, then the chars' and the
// kernings' counts and entries.
struct document {
    std::vector<tag> head;  // info, common, the pages, distanceField
    std::vector<tag> chars;
    std::vector<tag> kernings;
};

}  // namespace

// Nearest integer, halves toward +infinity. Plane edges sit on halves, so
// one direction for all of them moves every glyph the same way.
static long round_half_up(double v)
{
    return (long)std::floor(v + 0.5);
}

static attribute num(const char *key, long v)
{
    return { key, std::to_string(v), false };
}

static attribute str(const char *key, const std::string &v)
{
    return { key, v, true };
}

// The shortest decimal that reads back as the float: "4", "2.5".
static std::string float_text(float v)
{
    char buf[32];
    for (int digits = 1; digits <= 9; digits++) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, (double)v);
        if (std::strtof(buf, nullptr) == v)
            break;
    }
    return buf;
}

static document bmfont_document(const atlas &a, const atlas_options &opt, const atlas_names &names)
{
    const double scale = (double)a.scale;
    const double ascender = (double)a.ascent * scale;
    const double line_height = (double)(a.ascent - a.descent + a.line_gap) * scale;
    const std::string b = std::to_string(opt.border);

    document d;
    d.head.push_back({ "info",
                       { str("face", names.family), num("size", opt.px),
                         num("bold", a.info.bold), num("italic", a.info.italic),
                         str("charset", ""), num("unicode", 1), num("stretchH", 100),
                         num("smooth", 1), num("aa", 1),
                         { "padding", b + "," + b + "," + b + "," + b, false },
                         { "spacing", "1,1", false }, num("outline", 0) } });
    const atlas_page &first = a.pages.at(0);
    d.head.push_back({ "common",
                       { num("lineHeight", round_half_up(line_height)),
                         num("base", round_half_up(ascender)), num("scaleW", first.width),
                         num("scaleH", first.height), num("pages", (long)a.pages.size()),
                         num("packed", 0) } });
    for (size_t p = 0; p < a.pages.size(); p++)
        d.head.push_back({ "page", { num("id", (long)p), str("file", names.png_files.at(p)) } });
    d.head.push_back({ "distanceField",
                       { { "fieldType", atlas_type_name(opt.type), false },
                         { "distanceRange", float_text(opt.range), false } } });

    for (const atlas_glyph &g : a.glyphs) {
        // From the pen on the baseline to the rectangle's left edge, and from
        // the line's top (ascender above the baseline) to its top edge.
        long xoffset = 0, yoffset = 0;
        if (g.has_field) {
            xoffset = round_half_up((double)g.translate_x - 0.5);
            yoffset = round_half_up(ascender - ((double)(g.translate_y + g.h) - 0.5));
        }
        d.chars.push_back(
            { "char",
              { num("id", (long)g.codepoint), num("x", g.x), num("y", g.y), num("width", g.w),
                num("height", g.h), num("xoffset", xoffset), num("yoffset", yoffset),
                num("xadvance",
                    round_half_up((double)g.advance * (double)a.fonts[(size_t)g.font].scale)),
                num("page", g.has_field ? g.page : 0), num("chnl", 15) } });
    }
    // A pair whose amount rounds to no texel changes nothing and is left out.
    for (const atlas_kern &k : a.kerning) {
        const long amount = round_half_up((double)k.amount * (double)a.fonts[(size_t)k.font].scale);
        if (amount != 0)
            d.kernings.push_back({ "kerning",
                                   { num("first", (long)k.first), num("second", (long)k.second),
                                     num("amount", amount) } });
    }
    return d;
}

static void text_line(std::string *out, const tag &t)
{
    *out += t.name;
    for (const attribute &at : t.attributes) {
        *out += ' ';
        *out += at.key;
        *out += '=';
        *out += at.quoted ? escape_bmfont(at.value) : at.value;
    }
    *out += '\n';
}

std::string bmfont_text(const atlas &a, const atlas_options &opt, const atlas_names &names)
{
    const document d = bmfont_document(a, opt, names);
    std::string out;
    for (const tag &t : d.head)
        text_line(&out, t);
    text_line(&out, { "chars", { num("count", (long)d.chars.size()) } });
    for (const tag &t : d.chars)
        text_line(&out, t);
    text_line(&out, { "kernings", { num("count", (long)d.kernings.size()) } });
    for (const tag &t : d.kernings)
        text_line(&out, t);
    return out;
}

static void xml_element(std::string *out, const char *indent, const tag &t, bool empty)
{
    *out += indent;
    *out += '<';
    *out += t.name;
    for (const attribute &at : t.attributes) {
        *out += ' ';
        *out += at.key;
        *out += "=\"";
        *out += escape_xml(at.value);
        *out += '"';
    }
    *out += empty ? "/>\n" : ">\n";
}

std::string bmfont_xml(const atlas &a, const atlas_options &opt, const atlas_names &names)
{
    const document d = bmfont_document(a, opt, names);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<font>\n";
    bool in_pages = false;
    for (const tag &t : d.head) {
        const bool page = std::string(t.name) == "page";
        if (page && !in_pages)
            out += "  <pages>\n";
        if (!page && in_pages)
            out += "  </pages>\n";
        in_pages = page;
        xml_element(&out, page ? "    " : "  ", t, true);
    }
    if (in_pages)
        out += "  </pages>\n";
    xml_element(&out, "  ", { "chars", { num("count", (long)d.chars.size()) } }, false);
    for (const tag &t : d.chars)
        xml_element(&out, "    ", t, true);
    out += "  </chars>\n";
    xml_element(&out, "  ", { "kernings", { num("count", (long)d.kernings.size()) } }, false);
    for (const tag &t : d.kernings)
        xml_element(&out, "    ", t, true);
    out += "  </kernings>\n</font>\n";
    return out;
}
