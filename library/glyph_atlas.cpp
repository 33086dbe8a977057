// glyph_atlas.cpp - the library's fonts, fields, atlases and text, each a
// thin layer over the tool's own modules, so that both give the same bytes.
#include "glyph_atlas/glyph_atlas.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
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
#include "page.h"
#include "render.h"
#include "sfnt.h"
#include "shape.h"

namespace glyph_atlas {

// What the API states is what the files may hold.
static_assert(atlas_max_side == atlas_file_max_side && atlas_max_pages == atlas_file_max_pages &&
                  field_max_px == atlas_file_max_px && field_max_range == atlas_file_max_range,
              "the API's bounds are the atlas file's");

const char *version()
{
    return GLYPH_ATLAS_VERSION_STRING;
}

//-----------------------------------------------------------------------------
// Fonts
//-----------------------------------------------------------------------------

font::font() = default;

// Takes over the bytes in d, parses face from them and hands d to out only once all has worked, so
// a failed open leaves out as it was. The parsed info refers to d->bytes, so those bytes must not
// be changed or moved to another buffer afterwards.
static status init_font(std::shared_ptr<font::data> d, int face, const std::string &name, font *out)
{
    // The parser takes the size as an int; this bound is what makes the cast below exact.
    if (d->bytes.size() > (size_t)INT_MAX)
        return fail(status_code::not_a_font, name + ": larger than 2 GiB");
    const int size = (int)d->bytes.size();
    const int loaded = font_file_init(&d->info, d->bytes.data(), size, face, font_file_collections);
    // A face index the file does not have is told apart from a broken file, so that the message
    // can say what would work: face 3 of a collection of two gives "no face 3: the file holds 2
    // fonts".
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

// The whole file at path, with its names, ready for init_font.
static status read_font(const std::string &path, std::shared_ptr<font::data> *out)
{
    // The overloads taking ec report trouble through it instead of throwing. A path that does not
    // exist passes the folder test as false and is reported by the open below, with the system's
    // own reason.
    std::error_code ec;
    // On some platforms a folder can be opened as a stream and fails only when read, so it is
    // refused by name before that.
    if (std::filesystem::is_directory(path, ec))
        return fail(status_code::io_error, path + ": is a folder, not a font file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(status_code::io_error, "Cannot open file " + path + ": " + std::strerror(errno));
    auto d = std::make_shared<font::data>();
    // A regular file is read in one piece; what has no size (a pipe) as a stream.
    const uintmax_t size = std::filesystem::file_size(path, ec);
    // When file_size fails it sets ec, and the stream branch takes over; so does a size that would
    // not fit in an int, which init_font then refuses.
    if (!ec && size < (uintmax_t)INT_MAX) {
        d->bytes.resize((size_t)size);
        in.read(reinterpret_cast<char *>(d->bytes.data()), (std::streamsize)size);
        // The file may have shrunk since its size was taken; cutting back to gcount keeps the zero
        // bytes of the resize from passing as font data.
        d->bytes.resize((size_t)in.gcount());
        in.clear();
        // A file can also hold more than the size it reported, for instance when it has grown
        // meanwhile. Whatever follows the first read is appended here.
        d->bytes.insert(d->bytes.end(), std::istreambuf_iterator<char>(in),
                        std::istreambuf_iterator<char>());
    } else {
        d->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (in.bad())
        return fail(status_code::io_error, path + ": cannot read");
    // name goes into messages as the caller wrote it, while file_name and path are what names_of
    // records in an atlas built from this font.
    d->name = path;
    d->file_name = std::filesystem::path(path).filename().string();
    // Normalising works on the text of the path alone: in /work, "fonts/../a.ttf" becomes
    // "/work/a.ttf", with no symbolic link resolved. If the absolute path cannot be had, the path
    // is kept as given.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec).lexically_normal();
    d->path = ec ? path : absolute.string();
    *out = std::move(d);
    return {};
}

status font::open(const std::string &path, int face, font *out)
{
    std::shared_ptr<font::data> d;
    const status s = read_font(path, &d);
    if (!s.ok())
        return s;
    return init_font(std::move(d), face, path, out);
}

// The bytes are copied, so the caller may free them as soon as this returns. file_name and path
// are left unset here, so an atlas built from such a font has no file to name in its records.
status font::open_memory(const void *bytes, size_t size, int face, font *out)
{
    auto d = std::make_shared<font::data>();
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    if (p != nullptr)
        d->bytes.assign(p, p + size);
    const std::string name = "the font in memory";
    d->name = name;
    return init_font(std::move(d), face, name, out);
}

// A default-constructed font has no data. The accessors below answer 0 or an empty string for it,
// so only code that goes through internal() has to ask this first.
bool font::is_open() const
{
    return data_ != nullptr;
}

size_t font::file_size() const
{
    return data_ ? data_->bytes.size() : 0;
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
    // unitsPerEm is a big-endian 16-bit number at offset 18 of the head table, so 20 bytes from
    // the table's start must lie within the file. The bytes 0x03 0xE8 give 3 * 256 + 232 = 1000.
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
    // The limit also keeps the cast to int from going negative. 0 is the font's missing glyph, so
    // a code point out of range looks the same as one the font does not map.
    if (!data_ || code_point > sfnt_last_code_point)
        return 0;
    return stbtt_FindGlyphIndex(&data_->info, (int)code_point);
}

// Output pixels per font unit at px, as the atlas takes it.
static double scale_at(const font::data *d, int px)
{
    // px is the height from ascender to descender, not the em size: with an ascent of 800, a
    // descent of -200 and px 50, the scale is 50 / 1000 = 0.05.
    return (double)stbtt_ScaleForPixelHeight(&d->info, (float)px);
}

// Turns the font's vertical metrics into pixels. The descender is negative below the baseline,
// hence its subtraction in line_height: at scale 0.05, ascent 800, descent -200 and gap 100 become
// 40, -10 and 5, and the line height is 40 + 10 + 5 = 55.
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
    // A glyph index the font does not have gets 0, as a closed font does, instead of being passed
    // on to the table lookup.
    if (!data_ || glyph < 0 || glyph >= data_->info.numGlyphs)
        return 0.0;
    int advance = 0;
    stbtt_GetGlyphHMetrics(&data_->info, glyph, &advance, nullptr);
    return (double)advance * scale_at(data_.get(), px);
}

// Takes glyph indices in text order, unlike atlas::kerning, which takes code points. A negative
// result draws the pair together.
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
    if (in.px < 1 || in.px > field_max_px)
        return fail(status_code::bad_argument,
                    "px " + std::to_string(in.px) + " is outside 1.." + std::to_string(field_max_px));
    // Written as a negated "inside" test so that NaN is refused too: every comparison with NaN is
    // false, and "range <= 0 || range > max" would let it through.
    if (!(in.range > 0.0f && in.range <= field_max_range))
        return fail(status_code::bad_argument, "range " + std::to_string(in.range) +
                                                   " is outside (0, " +
                                                   std::to_string((int)field_max_range) + "]");
    if (in.border < 0 || in.border > field_max_border)
        return fail(status_code::bad_argument, "border " + std::to_string(in.border) +
                                                   " is outside 0.." +
                                                   std::to_string(field_max_border));
    // out is written only after all the checks, so refused options leave it untouched. Threads,
    // sizes, pages and characters are not set here; build_atlas fills those itself.
    out->px = in.px;
    out->range = in.range;
    out->border = in.border;
    out->type = in.type == field_type::mtsdf ? atlas_type::mtsdf : atlas_type::msdf;
    out->correction =
        in.correction == field_correction::full ? atlas_correction::full : atlas_correction::clash;
    return {};
}

// Makes the field of one glyph without an atlas. out is emptied first and keeps the glyph number
// whatever happens, so no texels of an earlier call survive a failure.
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
    // A glyph for which no field is made still gives an ok status, with only the glyph number set
    // in out. Callers must look at the texels or the size before they use the result.
    if (atlas_glyph_field(&f.internal()->info, glyph, o, INT_MAX, INT_MAX, &field) !=
        atlas_field_made)
        return {};
    out->width = field.w;
    out->height = field.h;
    // The channel count is worked out from the buffer: 3840 bytes for a 32 x 40 field are 3840 /
    // 1280 = 3 channels. This has to come before the bytes are moved away on the next line.
    out->channels = (int)(field.bytes.size() / ((size_t)field.w * (size_t)field.h));
    out->texels = std::move(field.bytes);
    out->plane = plane_of(field.translate_x, field.translate_y, field.w, field.h);
    return {};
}

//-----------------------------------------------------------------------------
// Atlases
//-----------------------------------------------------------------------------

atlas::atlas() = default;

// Stands in for the data of an atlas that holds none. It is static because accessors such as
// glyphs() and notes() return references into it.
static const atlas::data &empty_atlas()
{
    static const atlas::data empty{};
    return empty;
}

// Both arms name an existing object, so the expression is a reference and copies nothing; the
// accessors that return references depend on that.
#define ATLAS_DATA (data_ ? *data_ : empty_atlas())

// What texels() refers to for a page that does not exist; a temporary would be gone before the
// caller could read it.
static const std::vector<unsigned char> &no_texels()
{
    static const std::vector<unsigned char> none;
    return none;
}

int atlas::pages() const
{
    return (int)ATLAS_DATA.drawn.pages.size();
}
int atlas::width(int page) const
{
    return page >= 0 && page < pages() ? ATLAS_DATA.drawn.pages[(size_t)page].width : 0;
}
int atlas::height(int page) const
{
    return page >= 0 && page < pages() ? ATLAS_DATA.drawn.pages[(size_t)page].height : 0;
}
int atlas::channels() const
{
    return ATLAS_DATA.drawn.true_distance ? 4 : 3;
}
const std::vector<unsigned char> &atlas::texels(int page) const
{
    if (page < 0 || page >= pages())
        return no_texels();
    // The renderer keeps colour and alpha apart, so four-channel texels have a second, interleaved
    // copy, matched to the pages by index. With three channels the renderer's own buffer is
    // already in the right form.
    if (ATLAS_DATA.drawn.true_distance)
        return ATLAS_DATA.interleaved[(size_t)page];
    return ATLAS_DATA.drawn.pages[(size_t)page].rgb;
}
field_type atlas::type() const
{
    return ATLAS_DATA.drawn.true_distance ? field_type::mtsdf : field_type::msdf;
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
    return ATLAS_DATA.notes.missing;
}
const atlas_notes &atlas::notes() const
{
    return ATLAS_DATA.notes;
}
std::string atlas::page_path(int page) const
{
    return page >= 0 && page < pages() ? ATLAS_DATA.drawn.pages[(size_t)page].path : "";
}
const std::vector<atlas::font_record> &atlas::fonts() const
{
    return ATLAS_DATA.records;
}

// Binary search over the first coded entries only. Those are in code point order, while the glyphs
// after them all carry no_code_point. The pointer leads into the atlas's data and is good only as
// long as that data is held.
const atlas_glyph *atlas::find(uint32_t code_point) const
{
    const std::vector<atlas_glyph> &g = ATLAS_DATA.glyphs;
    const auto end = g.begin() + (std::ptrdiff_t)ATLAS_DATA.coded;
    const auto it = std::lower_bound(g.begin(), end, code_point,
                                     [](const atlas_glyph &x, uint32_t c) { return x.code_point < c; });
    // lower_bound stops at the first entry not below code_point, which may be a different one:
    // among 65, 66 and 90, a search for 70 lands on 90 and must give null. The end test comes
    // first because end cannot be dereferenced.
    return it != end && it->code_point == code_point ? &*it : nullptr;
}

double atlas::kerning(uint32_t first, uint32_t second) const
{
    return ATLAS_DATA.drawn.kern(first, second);
}

#undef ATLAS_DATA

// The public view of what layout and the renderer read: every code point's
// glyph in code point order, then the glyphs no code point maps.
static void view_glyphs(atlas::data *d)
{
    const atlas_file &f = d->drawn;
    d->glyphs.clear();
    // Marks glyphs that some code point leads to. A glyph with two code points is listed twice:
    // for three glyphs and codes 65 to 0, 97 to 0 and 98 to 2, the list is 65, 97, 98, then glyph
    // 1 with no code point.
    std::vector<bool> mapped(f.glyphs.size(), false);
    auto view = [&](uint32_t cp, size_t k) {
        const atlas_file_glyph &g = f.glyphs[k];
        // Without font records there is no font for the index to belong to, so -1 is given in its
        // place.
        d->glyphs.push_back({ cp,
                              g.font,
                              f.fonts.empty() ? -1 : (int)g.index,
                              g.advance,
                              g.has_box,
                              g.page,
                              g.x,
                              g.y,
                              g.w,
                              g.h,
                              { g.left, g.top, g.right, g.bottom } });
    };
    for (const auto &c : f.codes) {
        view(c.first, c.second);
        mapped[c.second] = true;
    }
    // Has to be taken between the two loops: it is the end of the sorted part, and find() searches
    // up to it.
    d->coded = d->glyphs.size();
    for (size_t k = 0; k < f.glyphs.size(); k++)
        if (!mapped[k])
            view(no_code_point, k);
    d->records.clear();
    for (const atlas_file_font &r : f.fonts)
        d->records.push_back({ r.file, r.path, r.digest, r.face });
}

// mtsdf pages as texels() gives them: the renderer's r, g, b and alpha
// interleaved again.
static void interleave(atlas::data *d)
{
    // Starts from nothing, since load_pages runs this again on a copy that already has its
    // interleaved pages.
    d->interleaved.clear();
    if (!d->drawn.true_distance)
        return;
    for (const atlas_file_page &p : d->drawn.pages) {
        std::vector<unsigned char> t;
        // A page that was not read still gets an entry, an empty one; leaving it out would shift
        // the pages after it, and texels() would return the wrong one.
        if (p.loaded) {
            const size_t n = (size_t)p.width * (size_t)p.height;
            t.resize(n * 4);
            for (size_t i = 0; i < n; i++) {
                std::memcpy(&t[i * 4], &p.rgb[i * 3], 3);
                t[i * 4 + 3] = p.alpha[i];
            }
        }
        d->interleaved.push_back(std::move(t));
    }
}

// The font records of the metric files, as build writes them.
static atlas_names names_of(const std::vector<font> &fonts)
{
    // fonts must not be empty, as the first one is read at the end; build_atlas has checked that.
    atlas_names names;
    for (const font &f : fonts) {
        const font::data *fd = f.internal();
        atlas_font_file record;
        record.file = fd->file_name;
        record.path = fd->path;
        // The digest of the whole file is what open_atlas_font later compares to tell whether a
        // file is the font the atlas was built from.
        record.digest = shape_font_digest(fd->bytes.data(), fd->bytes.size());
        record.face = fd->face;
        // A font without a family name goes by its file name less the extension: "Sample-Bold.ttf"
        // becomes "Sample-Bold".
        record.family = fd->family.empty() ? std::filesystem::path(fd->file_name).stem().string()
                                           : fd->family;
        names.fonts.push_back(record);
    }
    // The single-font fields repeat the first record, so with several fonts they describe only
    // that one.
    names.font_file = names.fonts[0].file;
    names.face = names.fonts[0].face;
    names.family = names.fonts[0].family;
    return names;
}

// The glyphs shaping the texts with the fonts gives, and the code points
// that came out as no glyph, each once.
static status shaped_glyphs(const std::vector<font> &fonts, const std::vector<std::string> &texts,
                            std::vector<atlas_glyph_ref> *glyphs, std::vector<uint32_t> *missing)
{
    // Leaves early so that an atlas without texts does not set up the shaper or the table below.
    if (texts.empty())
        return {};
    // The fonts are added in the caller's order, so g.font below is a position in fonts.
    // build_atlas lists its sources in the same order for that reason.
    shape_fonts shaper;
    for (const font &f : fonts) {
        const font::data *fd = f.internal();
        std::string error;
        if (!shaper.add(fd->bytes.data(), fd->bytes.size(), fd->face, &error))
            return fail(status_code::not_a_font, fd->name + ": " + error);
    }
    // One flag for each code point up to the last, so that a character missing many times in the
    // texts is reported once. It is shared by all texts and lines.
    std::vector<bool> reported((size_t)sfnt_last_code_point + 1, false);
    for (const std::string &text : texts)
        for (const std::vector<uint32_t> &line : shape_split_lines(shape_decode(text))) {
            shape_line shaped;
            if (!shape_text_line(shaper, line, &shaped))
                return fail(status_code::out_of_memory, "out of memory while shaping the text");
            for (const shape_glyph &g : shaped.glyphs) {
                // Index 0 is the missing glyph and is not asked for in the atlas. Other glyphs are
                // pushed each time they occur, repeats included.
                if (g.index != 0) {
                    glyphs->push_back({ g.font, (int)g.index });
                    continue;
                }
                // cluster is the position in the line of the code point the glyph came from, which
                // gives back the character to report. The size test on the next line keeps a value
                // past the last code point from indexing outside the table.
                const uint32_t cp = line[g.cluster];
                if (cp < reported.size() && !reported[cp]) {
                    reported[cp] = true;
                    missing->push_back(cp);
                }
            }
        }
    return {};
}

// The file names the metric files give the pages: PREFIX's last part, then
// -1, -2, ... for pages after the first.
static std::string page_suffix(size_t page)
{
    return page == 0 ? ".png" : "-" + std::to_string(page) + ".png";
}

// The order is part of the contract: the pages first, then .json, .fnt and .xml, which save_atlas
// picks by counting from the end. For "out/a" and two pages it is out/a.png, out/a-1.png,
// out/a.json, out/a.fnt, out/a.xml.
std::vector<std::string> atlas_files(const std::string &prefix, int pages)
{
    std::vector<std::string> files;
    for (int p = 0; p < pages; p++)
        files.push_back(prefix + page_suffix((size_t)p));
    for (const char *ext : { ".json", ".fnt", ".xml" })
        files.push_back(prefix + ext);
    return files;
}

// stem has no folder, so the metric files name the pages relative to themselves. Old names are
// cleared because save_atlas calls this on a copy that already has some.
static void set_png_names(atlas_names *names, const std::string &stem, size_t pages)
{
    names->png_files.clear();
    for (size_t p = 0; p < pages; p++)
        names->png_files.push_back(stem + page_suffix(p));
}

status build_atlas(const font &f, const atlas_options &opt, atlas *out)
{
    return build_atlas(std::vector<font>{ f }, opt, out);
}

// Checks the options, shapes the texts into extra glyphs, builds the atlas and then prepares the
// view that layout and drawing read. out is replaced only at the very end, and fit is written only
// when the glyphs do not fit.
status build_atlas(const std::vector<font> &fonts, const atlas_options &opt, atlas *out,
                   atlas_fit *fit)
{
    if (fonts.empty())
        return fail(status_code::bad_argument, "no font given");
    for (const font &f : fonts)
        if (!f.is_open())
            return fail(status_code::bad_argument, "the font is not open");
    auto d = std::make_shared<atlas::data>();
    ::atlas_options &o = d->options;
    // o is the options kept within the atlas data, not a local copy, because save_atlas needs the
    // same settings again to write the metric files.
    status s = field_options_check(opt.field, &o);
    if (!s.ok())
        return s;
    if (opt.threads < 1 || opt.threads > atlas_max_threads)
        return fail(status_code::bad_argument,
                    "threads must be 1.." + std::to_string(atlas_max_threads));
    // A power of two shares no bit with the number below it: 1024 & 1023 is 0, while 1000 & 999 is
    // 992. Zero would pass that test as well, so it is excluded by the lower bound before.
    if (opt.max_size < 1 || opt.max_size > atlas_max_side ||
        (opt.max_size & (opt.max_size - 1)) != 0)
        return fail(status_code::bad_argument, "max_size must be a power of two from 1 to " +
                                                   std::to_string(atlas_max_side));
    if (opt.max_pages < 1 || opt.max_pages > atlas_max_pages)
        return fail(status_code::bad_argument,
                    "max_pages must be 1.." + std::to_string(atlas_max_pages));
    o.threads = opt.threads;
    o.max_size = opt.max_size;
    o.max_pages = opt.max_pages;
    o.progress = opt.progress;
    o.chars.all = opt.all_code_points;
    if (!opt.all_code_points) {
        o.chars.codes = opt.code_points;
        // unique drops only neighbouring repeats, and the loop after it takes values that are too
        // large off the end, so both need the sorted order. 66, 65, 66 becomes 65, 66.
        std::sort(o.chars.codes.begin(), o.chars.codes.end());
        o.chars.codes.erase(std::unique(o.chars.codes.begin(), o.chars.codes.end()),
                            o.chars.codes.end());
        while (!o.chars.codes.empty() && o.chars.codes.back() > sfnt_last_code_point)
            o.chars.codes.pop_back();
    }
    s = shaped_glyphs(fonts, opt.texts, &o.shaped, &d->notes.text_missing);
    if (!s.ok())
        return s;

    std::vector<atlas_source> sources;
    // A source only points at the font's parsed info. That holds for the build because the
    // caller's fonts keep their data alive, and the position must match the font numbers in
    // o.shaped.
    for (const font &f : fonts)
        sources.push_back({ &f.internal()->info, f.internal()->bytes.size() });
    const std::string &first = fonts[0].internal()->name;
    atlas_too_large too_large = {};
    switch (atlas_build(&d->made, sources, o, &too_large)) {
    case 0: break;
    case -1:
        return fail(status_code::no_glyph,
                    fonts.size() == 1 ? first + ": the font has none of the code points asked for"
                                      : "the fonts have none of the code points asked for");
    // Any other result means the glyphs did not fit. The caller's fit gets the numbers, and the
    // tests below pick the message, from the most specific cause to the most general.
    default:
        if (fit != nullptr) {
            fit->glyphs = too_large.glyphs;
            fit->too_many = too_large.glyphs > atlas_max_glyphs;
            fit->max_glyphs = atlas_max_glyphs;
            fit->pages = too_large.pages;
            fit->width = too_large.width;
            fit->height = too_large.height;
            fit->largest_side = atlas_largest_side;
        }
        if (too_large.glyphs > atlas_max_glyphs)
            return fail(status_code::too_large,
                        first + ": " + std::to_string(too_large.glyphs) +
                            " of the code points asked for have a glyph, more than the " +
                            std::to_string(atlas_max_glyphs) + " an atlas holds");
        if (too_large.pages)
            return fail(status_code::too_large,
                        std::to_string(too_large.glyphs) + " glyphs need more than " +
                            std::to_string(o.max_pages) + " pages of " +
                            std::to_string(o.max_size) + "x" + std::to_string(o.max_size));
        if (too_large.width > 0)
            return fail(status_code::too_large,
                        std::to_string(too_large.glyphs) + " glyphs need a " +
                            std::to_string(too_large.width) + "x" +
                            std::to_string(too_large.height) + " atlas, more than max_size " +
                            std::to_string(o.max_size));
        // Reached when neither the glyph count nor the pages were the cause and no width was
        // given, so there is no size to suggest to the caller.
        return fail(status_code::too_large, std::to_string(too_large.glyphs) +
                                                " glyphs do not fit even a " +
                                                std::to_string(atlas_largest_side) + "x" +
                                                std::to_string(atlas_largest_side) + " atlas");
    }
    // Marks the data as having made and names filled in. save_atlas requires that, and load_pages
    // refuses it, since such an atlas has no page files to read.
    d->built = true;
    d->names = names_of(fonts);
    ::atlas &a = d->made;

    // What layout and the renderer read is what they would read from the
    // files: the JSON parsed back (every number is written in full
    // precision), the pages as their PNGs decode.
    set_png_names(&d->names, "atlas", a.pages.size());
    // The "atlas" names serve only this round trip; save_atlas puts the real stem in their place.
    // A parse error lands directly in s.message, which is then returned with its own code.
    if (atlas_file_parse("atlas.json", atlas_json(a, o, d->names), &d->drawn, &s.message) != 0)
        return fail(status_code::bad_argument, s.message);
    for (size_t p = 0; p < a.pages.size(); p++) {
        atlas_file_page &page = d->drawn.pages[p];
        std::vector<unsigned char> &texels = a.pages[p].rgb;
        // Four channels are split into colour and alpha for the renderer, and the original buffer
        // then becomes the interleaved copy without being duplicated. The split must come first,
        // since the move empties the source.
        if (a.channels == 4) {
            const size_t n = (size_t)page.width * (size_t)page.height;
            page.rgb.resize(n * 3);
            page.alpha.resize(n);
            for (size_t i = 0; i < n; i++) {
                std::memcpy(&page.rgb[i * 3], &texels[i * 4], 3);
                page.alpha[i] = texels[i * 4 + 3];
            }
            d->interleaved.push_back(std::move(texels));
        } else {
            page.rgb = std::move(texels);
        }
        // A moved-from vector has no promised content, so the swap makes sure the buffer is empty
        // and freed. made keeps its page entries, and their number, but no texels; save_atlas
        // takes those from texels().
        std::vector<unsigned char>().swap(texels);
        // Without this flag drawn_layout would leave out every quad on the page.
        page.loaded = true;
    }
    view_glyphs(d.get());
    atlas_notes &n = d->notes;
    n.missing = a.missing;
    n.malformed = a.malformed;
    // One enum is given to the API as two flags: the first says that pairs were cut at all, the
    // second that the step limit was the cause, and so it is true only together with the first.
    n.kerning_cut = a.kerning_cut != atlas_kerning_cut::none;
    n.kerning_cut_by_steps = a.kerning_cut == atlas_kerning_cut::steps;
    n.kerning_cut_at = a.kerning_cut_at;
    n.kerning_pairs = a.kerning.size();
    n.max_kerning_pairs = atlas_kerning_max_pairs;
    n.max_kerning_steps = atlas_kerning_max_steps;
    const atlas_file &drawn = d->drawn;
    // The file has no line gap of its own, so it is what the line height leaves over: 55 - (40 -
    // -10) = 5.
    d->metrics = { (double)a.scale, drawn.ascender, drawn.descender,
                   drawn.line_height - (drawn.ascender - drawn.descender), drawn.line_height };
    out->reset(std::move(d));
    return {};
}

// Prepares every file in memory and writes them together at the end, so a page that cannot be
// encoded or a JSON that is too long is reported before anything is written.
status save_atlas(const atlas &a, const std::string &prefix)
{
    const atlas::data *d = a.internal();
    if (d == nullptr || !d->built)
        return fail(status_code::bad_argument, "only an atlas from build_atlas can be saved");
    // A prefix ending in a slash has no last part, and "." or ".." is a folder, so neither gives
    // the files a name: "out/" is refused, "out/a" gives the stem "a".
    const std::string stem = std::filesystem::path(prefix).filename().string();
    if (stem.empty() || stem == "." || stem == "..")
        return fail(status_code::bad_argument, "'" + prefix + "' names a folder, not a file");
    // A copy is renamed, so the atlas itself stays as it was and can be saved again under another
    // prefix.
    atlas_names names = d->names;
    set_png_names(&names, stem, d->made.pages.size());
    const std::vector<std::string> paths = atlas_files(prefix, a.pages());
    std::vector<output_file> files;
    for (int p = 0; p < a.pages(); p++) {
        files.push_back({ paths[(size_t)p], output_png(a.texels(p), a.width(p), a.height(p),
                                                       a.channels(), d->options.threads) });
        if (files.back().bytes.empty())
            return fail(status_code::io_error, "cannot encode the " + std::to_string(a.width(p)) +
                                                   "x" + std::to_string(a.height(p)) +
                                                   " atlas as PNG");
    }
    std::string json_text = atlas_json(d->made, d->options, names);
    // The size is held to what the reader accepts, since a longer file could be written but not
    // loaded again.
    if (json_text.size() > atlas_file_max_json)
        return fail(status_code::bad_argument,
                    "the JSON would be " + std::to_string(json_text.size()) +
                        " bytes, more than the " + std::to_string(atlas_file_max_json) +
                        " that render and page read; choose fewer code points");
    // Counted from the end because the number of pages before varies: with two pages there are
    // five paths, and 5 - 3 = 2 is the .json. This relies on the order atlas_files gives.
    files.push_back({ paths[paths.size() - 3], std::move(json_text) });
    files.push_back({ paths[paths.size() - 2], bmfont_text(d->made, d->options, names) });
    files.push_back({ paths[paths.size() - 1], bmfont_xml(d->made, d->options, names) });
    std::string error;
    if (!output_write_all(files, &error))
        return fail(status_code::io_error, error);
    return {};
}

// The metrics of an atlas read from a file: the JSON's own numbers.
static void finish_loaded(atlas::data *d)
{
    // Rebuilds everything derived from drawn, so it must run after each change to the pages, on a
    // first load as well as when more pages are read.
    view_glyphs(d);
    interleave(d);
    const atlas_file &f = d->drawn;
    // The scale is 0 here, as the font units it would convert from are not taken from the file;
    // build_atlas is the place that fills it. The line gap is again what the line height leaves
    // over.
    d->metrics = { 0.0, f.ascender, f.descender, f.line_height - (f.ascender - f.descender),
                   f.line_height };
}

status load_atlas(const std::string &json_path, atlas *out, const std::vector<bool> *pages)
{
    auto d = std::make_shared<atlas::data>();
    std::string error;
    // The order matters: the default list of "every page" needs the page count, which is known
    // only once the JSON has been read. The || evaluates it after that, and skips it if the read
    // failed.
    if (atlas_file_read(json_path, &d->drawn, &error) != 0 ||
        atlas_file_load_pages(&d->drawn,
                              pages ? *pages : std::vector<bool>(d->drawn.pages.size(), true),
                              &error) != 0)
        return fail(status_code::bad_atlas, error);
    finish_loaded(d.get());
    out->reset(std::move(d));
    return {};
}

status open_atlas_font(const atlas &a, size_t k, const std::string &path, font *out)
{
    const std::vector<atlas::font_record> &records = a.fonts();
    if (k >= records.size())
        return fail(status_code::bad_argument,
                    "the atlas records " + std::to_string(records.size()) + " fonts");
    // Only a regular file: the path comes from the atlas, and a device or a
    // pipe would never end.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return fail(status_code::io_error, path + ": not a regular file");
    std::shared_ptr<font::data> d;
    const status s = read_font(path, &d);
    if (!s.ok())
        return s;
    const atlas::font_record &r = records[k];
    // The path may lead to a newer or different file of the same name. Glyph numbers in the atlas
    // hold only for the exact bytes it was built from, so the whole file is compared by digest,
    // before it is parsed.
    const std::string digest = shape_font_digest(d->bytes.data(), d->bytes.size());
    if (digest != r.digest)
        return fail(status_code::bad_argument, path + " is not the font " +
                                                   a.internal()->drawn.json_path +
                                                   " was built from (" + r.file + ", " + r.digest +
                                                   "; this file is " + digest + ")");
    // The face comes from the record and not from the caller, since the digest covers a whole
    // collection and cannot tell its faces apart.
    return init_font(std::move(d), r.face, path, out);
}

status load_pages(atlas *a, const std::vector<bool> &pages)
{
    const atlas::data *old = a->internal();
    if (old == nullptr || old->built)
        return fail(status_code::bad_argument, "only an atlas from load_atlas reads pages");
    std::vector<bool> wanted(old->drawn.pages.size(), false);
    // Pages already read are skipped, a list that is too short leaves the rest unread, and extra
    // entries are ignored. With three pages, the first of them loaded, a request of true, true
    // gives false, true, false.
    for (size_t k = 0; k < wanted.size() && k < pages.size(); k++)
        wanted[k] = pages[k] && !old->drawn.pages[k].loaded;
    // Works on a copy, pages already read included, so a failure leaves the atlas as it was and
    // others that share the old data see no change.
    auto d = std::make_shared<atlas::data>(*old);
    std::string error;
    if (atlas_file_load_pages(&d->drawn, wanted, &error) != 0)
        return fail(status_code::bad_atlas, error);
    finish_loaded(d.get());
    // The old data is let go here. References and pointers taken earlier from glyphs(), texels()
    // or find() may be dangling from now on and must be fetched again.
    a->reset(std::move(d));
    return {};
}

//-----------------------------------------------------------------------------
// Text
//-----------------------------------------------------------------------------

static_assert(text_min_px == layout_min_px && text_max_px == layout_max_px,
              "the API states the layout's sizes");

static const atlas_file &drawn_of(const atlas &a)
{
    static const atlas_file none{};
    return a.internal() ? a.internal()->drawn : none;
}

// The shaper over the atlas's fonts, which must be its own in its order.
static status shaper_of(const atlas &a, const std::vector<font> &fonts, shape_fonts *out)
{
    // Glyphs in the atlas name their font by position, so the list must match one for one. Only
    // the number is compared here; keeping the order is up to the caller.
    if (fonts.size() != drawn_of(a).fonts.size())
        return fail(status_code::bad_argument,
                    "the atlas was built from " + std::to_string(drawn_of(a).fonts.size()) +
                        " fonts, not " + std::to_string(fonts.size()));
    for (const font &f : fonts) {
        if (!f.is_open())
            return fail(status_code::bad_argument, "the font is not open");
        const font::data *fd = f.internal();
        std::string error;
        if (!out->add(fd->bytes.data(), fd->bytes.size(), fd->face, &error))
            return fail(status_code::not_a_font, fd->name + ": " + error);
    }
    return {};
}

status layout_text(const atlas &a, const std::string &utf8, int px, text_layout *out,
                   const std::vector<font> *fonts)
{
    *out = text_layout();
    if (a.internal() == nullptr)
        return fail(status_code::bad_argument, "the atlas is empty");
    shape_fonts shaper;
    if (fonts != nullptr) {
        status s = shaper_of(a, *fonts, &shaper);
        if (!s.ok())
            return s;
    }
    ::layout_text t;
    std::string error;
    // The shaper is passed on only when fonts were given. Otherwise layout gets null instead of a
    // shaper without fonts, and works from the atlas's own data.
    if (layout_run(drawn_of(a), utf8, px, &t, &error, fonts ? &shaper : nullptr) != 0)
        return fail(status_code::bad_argument, error);
    out->width = t.width;
    out->height = t.height;
    for (const layout_quad &q : t.quads)
        out->quads.push_back({ q.x0, q.y0, q.x1, q.y1, q.tx, q.ty, q.tw, q.th, q.page });
    out->missing = t.missing;
    return {};
}

// The layout as the renderer takes it. A quad that names texels outside the
// atlas, or a page not read, cannot come from layout_text on this atlas; it
// is left out rather than read past.
static ::layout_text drawn_layout(const atlas_file &drawn, const text_layout &t)
{
    ::layout_text in;
    in.width = t.width;
    in.height = t.height;
    for (const text_quad &q : t.quads) {
        // Comes before the page is looked up, because the page number is an index into
        // drawn.pages.
        if (q.page < 0 || (size_t)q.page >= drawn.pages.size())
            continue;
        const atlas_file_page &page = drawn.pages[(size_t)q.page];
        // A rectangle must lie wholly on its page: on one 256 wide, tx 250 with tw 10 would end at
        // 260 and is dropped. The layout keeps its size, so a dropped quad only leaves a gap.
        if (!page.loaded || q.tx < 0 || q.ty < 0 || q.tw < 1 || q.th < 1 ||
            q.tx + q.tw > page.width || q.ty + q.th > page.height)
            continue;
        in.quads.push_back({ q.x0, q.y0, q.x1, q.y1, q.tx, q.ty, q.tw, q.th, q.page });
    }
    return in;
}

static render_color color_of(const text_color &c)
{
    return { c.r, c.g, c.b, c.a };
}

static render_effects effects_of(const text_effects &fx)
{
    render_effects r;
    r.text = color_of(fx.text);
    r.background = color_of(fx.background);
    r.outline = fx.outline;
    r.outline_color = color_of(fx.outline_color);
    r.shadow = fx.shadow;
    r.shadow_dx = fx.shadow_dx;
    r.shadow_dy = fx.shadow_dy;
    r.shadow_softness = fx.shadow_softness;
    r.shadow_color = color_of(fx.shadow_color);
    r.glow = fx.glow;
    r.glow_color = color_of(fx.glow_color);
    return r;
}

bool text_effects::plain() const
{
    // Asks the renderer's own type, so that the API and the renderer cannot differ about which
    // effects count as plain.
    return effects_of(*this).plain();
}

std::vector<unsigned char> draw_text(const atlas &a, const text_layout &t, int px)
{
    // A layout without area gives an empty buffer. An atlas without data needs no test of its own:
    // drawn_of gives one with no pages, and drawn_layout then drops every quad.
    if (t.width <= 0 || t.height <= 0)
        return {};
    const atlas_file &drawn = drawn_of(a);
    return render_grey(drawn, drawn_layout(drawn, t), px);
}

std::vector<unsigned char> draw_text(const atlas &a, const text_layout &t, int px,
                                     const text_effects &fx)
{
    if (t.width <= 0 || t.height <= 0)
        return {};
    const atlas_file &drawn = drawn_of(a);
    return render_rgb(drawn, drawn_layout(drawn, t), px, effects_of(fx));
}

status text_page(const atlas &a, const std::string &utf8, int px, const std::vector<font> *fonts,
                 const text_effects &fx, const page_scripts *scripts, std::string *html)
{
    html->clear();
    if (a.internal() == nullptr)
        return fail(status_code::bad_argument, "the atlas is empty");
    const atlas_file &drawn = drawn_of(a);
    shape_fonts shaper;
    std::vector<layout_line> lines;
    std::vector<uint32_t> missing;
    // With fonts the text is shaped here, and the page gets the finished lines and the characters
    // without a glyph. Without them, page_html gets null for the lines and an empty missing list.
    if (fonts != nullptr) {
        status s = shaper_of(a, *fonts, &shaper);
        if (!s.ok())
            return s;
        if (!layout_shape(drawn, shaper, utf8, &lines, &missing))
            return fail(status_code::out_of_memory, "out of memory while shaping the text");
    }
    page_shaper hb;
    // The page can shape text itself only if it has both the scripts and the fonts to shape with;
    // with either one absent it is made without a shaper.
    bool embed = scripts != nullptr && fonts != nullptr;
    if (embed) {
        hb.wasm = scripts->wasm;
        hb.loader = scripts->loader;
        hb.wrapper = scripts->wrapper;
        // The two scripts are to stand inside a page, where "</script" would end their element
        // early and "<!--" changes how the rest is read. HTML ignores case in tag names, so the
        // search runs on a lower-case copy while the originals go in unchanged.
        for (const std::string *js : { &hb.loader, &hb.wrapper }) {
            std::string lower = *js;
            for (char &c : lower)
                c = (char)std::tolower((unsigned char)c);
            if (lower.find("</script") != std::string::npos ||
                lower.find("<!--") != std::string::npos)
                return fail(status_code::bad_argument,
                            "its scripts cannot be embedded in a page (they contain </script)");
        }
        size_t total = 0;
        for (const font &f : *fonts) {
            // Only a pointer to the bytes is kept, so the fonts must stay alive until page_html
            // has returned.
            hb.fonts.push_back(&f.internal()->bytes);
            total += f.internal()->bytes.size();
        }
        // Fonts that are too large together are no error: the page is still made, but without the
        // shaper.
        embed = total <= page_max_embedded_fonts;
    }
    *html = page_html(drawn, utf8, px, fonts ? &lines : nullptr, missing, embed ? &hb : nullptr,
                      effects_of(fx));
    return {};
}

std::string encode_png(const std::vector<unsigned char> &pixels, int width, int height,
                       int channels, int threads)
{
    // Accepts 1, 3 or 4 channels and a buffer of exactly the stated size, such as 2 * 2 * 3 = 12
    // bytes, so the encoder does not read past its end. Anything else gives an empty string, which
    // callers must take as failure.
    if (channels < 1 || channels > 4 || channels == 2 || width <= 0 || height <= 0 ||
        pixels.size() != (size_t)width * (size_t)height * (size_t)channels)
        return {};
    return output_png(pixels, width, height, channels, std::max(threads, 1));
}

status write_file(const std::string &path, const std::string &bytes)
{
    std::string error;
    if (!output_write_all({ { path, bytes } }, &error))
        return fail(status_code::io_error, error);
    return {};
}

// An empty result from encode_png is taken as a bad argument, so nothing is written, and a file
// already at path is left alone.
status write_png(const std::string &path, const std::vector<unsigned char> &pixels, int width,
                 int height, int channels)
{
    const std::string png = encode_png(pixels, width, height, channels);
    if (png.empty())
        return fail(status_code::bad_argument,
                    "a PNG takes width * height * 1, 3 or 4 bytes of pixels");
    return write_file(path, png);
}

}  // namespace glyph_atlas
