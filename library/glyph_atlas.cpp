// glyph_atlas.cpp - the library's fonts, fields, atlases and text, each a
// thin layer over the tool's own modules, so that both give the same bytes.
#include "glyph_atlas/glyph_atlas.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "atlas_json.h"
#include "bmfont.h"
#include "font_file.h"
#include "layout.h"
#include "library_internal.h"
#include "output.h"
#include "render.h"
#include "sfnt.h"
#include "shape.h"

namespace glyph_atlas {

namespace {

// The option ranges of `glyph_atlas build`.
constexpr int largest_px = 1024;
constexpr float largest_range = 256.0f;
constexpr int largest_border = 64;

}  // namespace

const char *version()
{
    return GLYPH_ATLAS_VERSION_STRING;
}

//-----------------------------------------------------------------------------
// Fonts
//-----------------------------------------------------------------------------

font::font() = default;

static status init_font(std::shared_ptr<font::data> d, int face, const std::string &name, font *out)
{
    if (d->bytes.size() > (size_t)INT_MAX)
        return fail(status_code::not_a_font, name + ": larger than 2 GiB");
    const int size = (int)d->bytes.size();
    const int loaded = font_file_init(&d->info, d->bytes.data(), size, face, font_file_collections);
    if (loaded == font_file_no_face) {
        const int faces = font_file_faces(d->bytes.data(), size);
        return fail(status_code::no_such_face, name + ": no face " + std::to_string(face) +
                                                   ": the file holds " + std::to_string(faces) +
                                                   (faces == 1 ? " font" : " fonts"));
    }
    if (loaded != 0)
        return fail(status_code::not_a_font, name + ": not a usable font file");
    d->face = face;
    d->family = font_file_family(&d->info, size);
    out->reset(std::move(d));
    return {};
}

status font::open(const std::string &path, int face, font *out)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return fail(status_code::io_error, path + ": is a folder, not a font file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(status_code::io_error, path + ": cannot read: " + std::strerror(errno));
    auto d = std::make_shared<font::data>();
    d->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
        return fail(status_code::io_error, path + ": cannot read");
    d->file_name = std::filesystem::path(path).filename().string();
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec).lexically_normal();
    d->path = ec ? path : absolute.string();
    return init_font(std::move(d), face, path, out);
}

status font::open_memory(const void *bytes, size_t size, int face, font *out)
{
    auto d = std::make_shared<font::data>();
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    if (p != nullptr)
        d->bytes.assign(p, p + size);
    return init_font(std::move(d), face, "the font in memory", out);
}

bool font::is_open() const
{
    return data_ != nullptr;
}

std::string font::family() const
{
    return data_ ? data_->family : "";
}

int font::face() const
{
    return data_ ? data_->face : 0;
}

int font::units_per_em() const
{
    if (!data_ || (size_t)data_->info.head + 20 > data_->bytes.size())
        return 0;
    const unsigned char *p = data_->bytes.data() + data_->info.head + 18;
    return p[0] << 8 | p[1];
}

int font::glyph_count() const
{
    return data_ ? data_->info.numGlyphs : 0;
}

int font::glyph_index(uint32_t code_point) const
{
    if (!data_ || code_point > sfnt_last_code_point)
        return 0;
    return stbtt_FindGlyphIndex(&data_->info, (int)code_point);
}

// Output pixels per font unit at px, as the atlas takes it.
static double scale_at(const font::data *d, int px)
{
    return (double)stbtt_ScaleForPixelHeight(&d->info, (float)px);
}

font_metrics font::metrics(int px) const
{
    font_metrics m = {};
    if (!data_)
        return m;
    int ascent = 0, descent = 0, line_gap = 0;
    stbtt_GetFontVMetrics(&data_->info, &ascent, &descent, &line_gap);
    m.scale = scale_at(data_.get(), px);
    m.ascender = (double)ascent * m.scale;
    m.descender = (double)descent * m.scale;
    m.line_gap = (double)line_gap * m.scale;
    m.line_height = m.ascender - m.descender + m.line_gap;
    return m;
}

double font::advance(int glyph, int px) const
{
    if (!data_ || glyph < 0 || glyph >= data_->info.numGlyphs)
        return 0.0;
    int advance = 0;
    stbtt_GetGlyphHMetrics(&data_->info, glyph, &advance, nullptr);
    return (double)advance * scale_at(data_.get(), px);
}

double font::kerning(int first, int second, int px) const
{
    if (!data_ || first < 0 || second < 0 || first >= data_->info.numGlyphs ||
        second >= data_->info.numGlyphs)
        return 0.0;
    return (double)stbtt_GetGlyphKernAdvance(&data_->info, first, second) *
           scale_at(data_.get(), px);
}

//-----------------------------------------------------------------------------
// Fields
//-----------------------------------------------------------------------------

status field_options_check(const field_options &in, ::atlas_options *out)
{
    if (in.px < 1 || in.px > largest_px)
        return fail(status_code::bad_argument,
                    "px " + std::to_string(in.px) + " is outside 1.." + std::to_string(largest_px));
    if (!(in.range > 0.0f && in.range <= largest_range))
        return fail(status_code::bad_argument, "range " + std::to_string(in.range) +
                                                   " is outside (0, " +
                                                   std::to_string((int)largest_range) + "]");
    if (in.border < 0 || in.border > largest_border)
        return fail(status_code::bad_argument, "border " + std::to_string(in.border) +
                                                   " is outside 0.." +
                                                   std::to_string(largest_border));
    if (in.type != field_type::msdf)
        return fail(status_code::unsupported, "this build makes msdf fields only");
    if (in.correction != field_correction::clash)
        return fail(status_code::unsupported, "this build repairs clashes only");
    out->px = in.px;
    out->range = in.range;
    out->border = in.border;
    return {};
}

status make_field(const font &f, int glyph, const field_options &opt, glyph_field *out)
{
    *out = glyph_field();
    out->glyph = glyph;
    if (!f.is_open())
        return fail(status_code::bad_argument, "the font is not open");
    ::atlas_options o;
    status s = field_options_check(opt, &o);
    if (!s.ok())
        return s;
    if (glyph < 0 || glyph >= f.glyph_count())
        return fail(status_code::bad_argument, "glyph " + std::to_string(glyph) +
                                                   " is not in the font's " +
                                                   std::to_string(f.glyph_count()));
    atlas_field field;
    if (atlas_glyph_field(&f.internal()->info, glyph, o, INT_MAX, INT_MAX, &field) !=
        atlas_field_made)
        return {};
    out->width = field.w;
    out->height = field.h;
    out->channels = (int)(field.bytes.size() / ((size_t)field.w * (size_t)field.h));
    out->texels = std::move(field.bytes);
    out->plane = plane_of(field.translate_x, field.translate_y, field.w, field.h);
    return {};
}

//-----------------------------------------------------------------------------
// Atlases
//-----------------------------------------------------------------------------

atlas::atlas() = default;

static const atlas::data &empty_atlas()
{
    static const atlas::data empty{};
    return empty;
}

#define ATLAS_DATA (data_ ? *data_ : empty_atlas())

// The API's atlas is one texture: its first page (build_atlas and
// load_atlas refuse an atlas of more than one).
static const atlas_file_page &first_page(const atlas_file &d)
{
    static const atlas_file_page none{};
    return d.pages.empty() ? none : d.pages[0];
}
int atlas::width() const
{
    return first_page(ATLAS_DATA.drawn).width;
}
int atlas::height() const
{
    return first_page(ATLAS_DATA.drawn).height;
}
int atlas::channels() const
{
    return 3;
}
const std::vector<unsigned char> &atlas::texels() const
{
    return first_page(ATLAS_DATA.drawn).rgb;
}
double atlas::px() const
{
    return ATLAS_DATA.drawn.px;
}
double atlas::distance_range() const
{
    return ATLAS_DATA.drawn.distance_range;
}
font_metrics atlas::metrics() const
{
    return ATLAS_DATA.metrics;
}
const std::vector<atlas_glyph> &atlas::glyphs() const
{
    return ATLAS_DATA.glyphs;
}
const std::vector<uint32_t> &atlas::missing() const
{
    return ATLAS_DATA.missing;
}

const atlas_glyph *atlas::find(uint32_t code_point) const
{
    const atlas_file_glyph *g = ATLAS_DATA.drawn.find(code_point);
    return g ? &ATLAS_DATA.glyphs[(size_t)(g - ATLAS_DATA.drawn.glyphs.data())] : nullptr;
}

double atlas::kerning(uint32_t first, uint32_t second) const
{
    return ATLAS_DATA.drawn.kern(first, second);
}

#undef ATLAS_DATA

// The public view of the glyphs that layout and the renderer read.
static void view_glyphs(atlas::data *d, const std::vector<int> &indices)
{
    d->glyphs.clear();
    for (size_t k = 0; k < d->drawn.glyphs.size(); k++) {
        const atlas_file_glyph &g = d->drawn.glyphs[k];
        d->glyphs.push_back({ g.codepoint,
                              indices.empty() ? -1 : indices[k],
                              g.advance,
                              g.has_box,
                              g.x,
                              g.y,
                              g.w,
                              g.h,
                              { g.left, g.top, g.right, g.bottom } });
    }
}

status build_atlas(const font &f, const atlas_options &opt, atlas *out)
{
    if (!f.is_open())
        return fail(status_code::bad_argument, "the font is not open");
    auto d = std::make_shared<atlas::data>();
    ::atlas_options &o = d->options;
    status s = field_options_check(opt.field, &o);
    if (!s.ok())
        return s;
    if (opt.threads < 1)
        return fail(status_code::bad_argument, "threads must be at least 1");
    if (opt.max_size < 1 || opt.max_size > atlas_file_max_side ||
        (opt.max_size & (opt.max_size - 1)) != 0)
        return fail(status_code::bad_argument, "max_size must be a power of two from 1 to " +
                                                   std::to_string(atlas_file_max_side));
    o.threads = opt.threads;
    o.max_size = opt.max_size;
    o.max_pages = 1;  // the API's atlas is one texture
    o.chars.all = opt.all_code_points;
    if (!opt.all_code_points) {
        o.chars.codes = opt.code_points;
        std::sort(o.chars.codes.begin(), o.chars.codes.end());
        o.chars.codes.erase(std::unique(o.chars.codes.begin(), o.chars.codes.end()),
                            o.chars.codes.end());
        while (!o.chars.codes.empty() && o.chars.codes.back() > sfnt_last_code_point)
            o.chars.codes.pop_back();
    }

    const font::data *fd = f.internal();
    atlas_too_large too_large = {};
    switch (atlas_build(&d->made, &fd->info, fd->bytes.size(), o, &too_large)) {
    case 0: break;
    case -1: return fail(status_code::no_glyph, "the font has none of the code points asked for");
    default:
        if (too_large.width > 0)
            return fail(status_code::too_large,
                        std::to_string(too_large.glyphs) + " glyphs need a " +
                            std::to_string(too_large.width) + "x" +
                            std::to_string(too_large.height) + " atlas, more than max_size " +
                            std::to_string(o.max_size));
        return fail(status_code::too_large, std::to_string(too_large.glyphs) +
                                                " glyphs do not fit even a " +
                                                std::to_string(atlas_largest_side) + "x" +
                                                std::to_string(atlas_largest_side) + " atlas");
    }
    d->built = true;
    d->names.font_file = fd->file_name;
    d->names.face = fd->face;
    d->names.family = fd->family;
    // The font record the shaping readers find the font by, as build writes it.
    atlas_font_file record;
    record.file = fd->file_name;
    record.path = fd->path;
    record.digest = shape_font_digest(fd->bytes.data(), fd->bytes.size());
    record.face = fd->face;
    record.family = fd->family.empty() ? std::filesystem::path(fd->file_name).stem().string()
                                       : fd->family;
    d->names.fonts.push_back(record);

    // The same numbers the JSON holds, so that drawing from the atlas in
    // memory and from its files gives the same pixels.
    const ::atlas &a = d->made;
    const double scale = (double)a.scale;
    atlas_file &drawn = d->drawn;
    drawn.ascender = (double)a.ascent * scale;
    drawn.descender = (double)a.descent * scale;
    const double line_gap = (double)a.line_gap * scale;
    drawn.line_height = drawn.ascender - drawn.descender + line_gap;
    drawn.px = (double)o.px;
    drawn.distance_range = (double)o.range;
    atlas_file_page page;
    page.width = a.pages[0].width;
    page.height = a.pages[0].height;
    page.rgb = a.pages[0].rgb;
    page.loaded = true;
    drawn.pages.assign(1, page);
    std::vector<int> indices;
    for (const ::atlas_glyph &g : a.glyphs) {
        atlas_file_glyph r = {};
        r.codepoint = g.codepoint;
        r.advance = (double)g.advance * scale;
        r.has_box = g.has_field;
        if (g.has_field) {
            r.x = g.x;
            r.y = g.y;
            r.w = g.w;
            r.h = g.h;
            const plane_box p = plane_of(g.translate_x, g.translate_y, g.w, g.h);
            r.left = p.left;
            r.top = p.top;
            r.right = p.right;
            r.bottom = p.bottom;
        }
        drawn.glyphs.push_back(r);
        indices.push_back(g.index);
    }
    for (const atlas_kern &k : a.kerning)
        drawn.kerning[std::make_pair(k.first, k.second)] = (double)k.amount * scale;
    view_glyphs(d.get(), indices);
    d->missing = a.missing;
    d->metrics = { scale, drawn.ascender, drawn.descender, line_gap, drawn.line_height };
    out->reset(std::move(d));
    return {};
}

status save_atlas(const atlas &a, const std::string &prefix)
{
    const atlas::data *d = a.internal();
    if (d == nullptr || !d->built)
        return fail(status_code::bad_argument, "only an atlas from build_atlas can be saved");
    const std::string stem = std::filesystem::path(prefix).filename().string();
    if (stem.empty() || stem == "." || stem == "..")
        return fail(status_code::bad_argument, "'" + prefix + "' names a folder, not a file");
    atlas_names names = d->names;
    names.png_files.assign(1, stem + ".png");
    if (names.family.empty())
        names.family = std::filesystem::path(names.font_file).stem().string();
    const std::string png =
        output_png(d->made.pages[0].rgb, d->made.pages[0].width, d->made.pages[0].height, 3,
                   d->options.threads);
    if (png.empty())
        return fail(status_code::io_error, "cannot encode the atlas as PNG");
    const std::vector<output_file> files = {
        { prefix + ".png", png },
        { prefix + ".json", atlas_json(d->made, d->options, names) },
        { prefix + ".fnt", bmfont_text(d->made, d->options, names) },
    };
    std::string error;
    if (!output_write_all(files, &error))
        return fail(status_code::io_error, error);
    return {};
}

status load_atlas(const std::string &json_path, atlas *out)
{
    auto d = std::make_shared<atlas::data>();
    std::string error;
    if (atlas_file_load(json_path, &d->drawn, &error) != 0)
        return fail(status_code::bad_atlas, error);
    if (d->drawn.pages.size() != 1)
        return fail(status_code::bad_atlas, json_path + ": an atlas of " +
                                                std::to_string(d->drawn.pages.size()) +
                                                " pages; load_atlas reads one");
    view_glyphs(d.get(), {});
    const atlas_file &f = d->drawn;
    d->metrics = { 0.0, f.ascender, f.descender, f.line_height - (f.ascender - f.descender),
                   f.line_height };
    out->reset(std::move(d));
    return {};
}

//-----------------------------------------------------------------------------
// Text
//-----------------------------------------------------------------------------

static const atlas_file &drawn_of(const atlas &a)
{
    static const atlas_file none{};
    return a.internal() ? a.internal()->drawn : none;
}

status layout_text(const atlas &a, const std::string &utf8, int px, text_layout *out)
{
    *out = text_layout();
    if (a.internal() == nullptr)
        return fail(status_code::bad_argument, "the atlas is empty");
    ::layout_text t;
    std::string error;
    if (layout_run(drawn_of(a), utf8, px, &t, &error) != 0)
        return fail(status_code::bad_argument, error);
    out->width = t.width;
    out->height = t.height;
    for (const layout_quad &q : t.quads)
        out->quads.push_back({ q.x0, q.y0, q.x1, q.y1, q.tx, q.ty, q.tw, q.th });
    out->missing = t.missing;
    return {};
}

std::vector<unsigned char> draw_text(const atlas &a, const text_layout &t, int px)
{
    ::layout_text in;
    in.width = t.width;
    in.height = t.height;
    const atlas_file &drawn = drawn_of(a);
    for (const text_quad &q : t.quads) {
        // A quad that names texels outside the atlas cannot come from
        // layout_text on this atlas; it is left out rather than read past.
        if (q.tx < 0 || q.ty < 0 || q.tw < 1 || q.th < 1 || q.tx + q.tw > first_page(drawn).width ||
            q.ty + q.th > first_page(drawn).height)
            continue;
        in.quads.push_back({ q.x0, q.y0, q.x1, q.y1, q.tx, q.ty, q.tw, q.th, 0 });
    }
    if (t.width <= 0 || t.height <= 0)
        return {};
    return render_grey(drawn, in, px);
}

status write_png(const std::string &path, const std::vector<unsigned char> &pixels, int width,
                 int height, int channels)
{
    if ((channels != 1 && channels != 3) || width <= 0 || height <= 0 ||
        pixels.size() != (size_t)width * (size_t)height * (size_t)channels)
        return fail(status_code::bad_argument,
                    "a PNG takes width * height * 1 or 3 bytes of pixels");
    const std::string png = output_png(pixels, width, height, channels, 1);
    if (png.empty())
        return fail(status_code::io_error, path + ": cannot encode the PNG");
    std::string error;
    if (!output_write_all({ { path, png } }, &error))
        return fail(status_code::io_error, error);
    return {};
}

}  // namespace glyph_atlas
