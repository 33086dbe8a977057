// glyph_atlas.h - multi-channel signed distance fields of font glyphs, as a
// library: open a font, make one glyph's field, build and read back the
// atlases that `glyph_atlas build` writes, lay out and draw text from them as
// `glyph_atlas render` does, and write the WebGL page `glyph_atlas page`
// writes. The tool's subcommands stand on this API; only their command
// lines (the --chars language, the checks of names) are their own. The
// dynamic atlas is in dynamic_atlas.h.
//
//   glyph_atlas::font f;
//   glyph_atlas::status s = glyph_atlas::font::open("DejaVuSans.ttf", 0, &f);
//   if (!s.ok()) { fprintf(stderr, "%s\n", s.message.c_str()); return 1; }
//
// Errors come back as a status with a one-line message; nothing here ends the
// process, except running out of memory: std::bad_alloc from the containers,
// and inside the generator, whose allocator cannot fail, an exit with status 1
// and a message on stderr. There is no global state.
//
// Threads: a font, an atlas and a text_layout are immutable once made; any
// number of threads may use one at once (copies share the data). Functions
// that fill an object write only the object they are given.
//
// Units: output pixels at the pixel size the fields were made at (px) unless
// marked as texels; y points down except in the font's own units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "glyph_atlas/version.h"

#if defined(__GNUC__)
#define GLYPH_ATLAS_API __attribute__((visibility("default")))
#else
#define GLYPH_ATLAS_API
#endif

namespace glyph_atlas {

GLYPH_ATLAS_API const char *version();
// The library's version, GLYPH_ATLAS_VERSION_STRING of the build it came from.

enum class status_code {
    ok = 0,
    io_error,       // a file cannot be read or written
    not_a_font,     // not a usable font file (the font check refused it)
    no_such_face,   // the collection holds no font of that index
    no_glyph,       // none of the code points asked for has a glyph
    too_large,      // the glyphs do not fit the largest atlas, or one glyph a page
    bad_atlas,      // an atlas file that is malformed or does not match its PNG
    bad_argument,   // an option outside its range
    unsupported,    // an option this build does not offer
    out_of_memory,  // the pages asked for cannot be allocated
};

struct status {
    status_code code = status_code::ok;
    std::string message;  // one line, empty when ok

    bool ok() const { return code == status_code::ok; }
};

//-----------------------------------------------------------------------------
// Fonts
//-----------------------------------------------------------------------------

struct font_metrics {
    double scale;      // output pixels per font unit
    double ascender;   // above the baseline, positive
    double descender;  // below the baseline, negative
    double line_gap;
    double line_height;  // ascender - descender + line_gap
};

class GLYPH_ATLAS_API font {
  public:
    font();
    // An empty font: is_open() is false and every use of it fails.

    static status open(const std::string &path, int face, font *out);
    static status open_memory(const void *data, size_t size, int face, font *out);
    // Read (or copy) the file, then check it as the tool does before anything
    // parses it: a malformed or hostile font is refused here, and a glyph
    // that cannot be read safely later draws as one without outline. face
    // chooses a font of a collection (.ttc); a lone font has only face 0.

    bool is_open() const;
    size_t file_size() const;    // bytes of the whole file
    std::string family() const;  // name 1 of the naming table, "" without one
    int face() const;
    int units_per_em() const;
    int glyph_count() const;
    int glyph_index(uint32_t code_point) const;  // 0 when the font does not map it
    font_metrics metrics(int px) const;          // at pixel height px
    double advance(int glyph, int px) const;     // pixels
    double kerning(int first, int second, int px) const;
    // Pixels added to first's advance when second follows it, as the atlas
    // records it (GPOS pair adjustments, else the kern table).

    struct data;
    const data *internal() const { return data_.get(); }
    void reset(std::shared_ptr<const data> d) { data_ = std::move(d); }

  private:
    std::shared_ptr<const data> data_;
};

//-----------------------------------------------------------------------------
// Fields
//-----------------------------------------------------------------------------

enum class field_type {
    msdf,   // three channels: r, g, b
    mtsdf,  // and the true signed distance in a fourth, a, encoded alike
};

enum class field_correction {
    clash,  // the generator's clash repair alone
    full,   // then every cell whose interpolated median would draw a false edge, notch or
            // seam takes the true distance
};

// The options' ranges, the same as `glyph_atlas build`'s.
constexpr int field_max_px = 1024;
constexpr float field_max_range = 256.0f;
constexpr int field_max_border = 64;
constexpr int atlas_max_threads = 1024;
constexpr int atlas_max_side = 16384;  // texels, either side of a page
constexpr int atlas_max_pages = 4096;

// What shapes a field; the same names, ranges and defaults as `glyph_atlas
// build`'s options.
struct field_options {
    int px = 32;         // pixel height, as stbtt_ScaleForPixelHeight takes it: 1..field_max_px
    float range = 4.0f;  // distance range in texels: 0 < range <= field_max_range
    int border = 4;      // empty texels around the outline's box: 0..field_max_border
    field_type type = field_type::msdf;
    field_correction correction = field_correction::full;
};

struct plane_box {
    // Where the field's rectangle's outer edges sit relative to the pen on
    // the baseline, pixels at px, y down. Drawing at N pixels scales them by
    // N / px.
    double left, top, right, bottom;
};

struct glyph_field {
    int glyph = 0;
    int width = 0, height = 0;          // texels; 0 for a glyph without outline
    int channels = 3;                   // bytes per texel: 3, or 4 for mtsdf
    std::vector<unsigned char> texels;  // width * height * channels, top row first
    plane_box plane = {};
    // Each byte is (uint8_t)(255 * clamp(v, 0, 1) + 0.5) with
    // v = distance in texels / range + 0.5, positive inside.
};

GLYPH_ATLAS_API status make_field(const font &f, int glyph, const field_options &opt,
                                  glyph_field *out);
// The field of one glyph, byte for byte what `glyph_atlas build` puts in its
// atlas for the same options. A glyph without outline (a space) or one the
// font check refuses succeeds with width 0.

//-----------------------------------------------------------------------------
// Atlases
//-----------------------------------------------------------------------------

struct atlas_options {
    field_options field;
    std::vector<uint32_t> code_points;  // any order; repeats and values past U+10FFFF are dropped
    bool all_code_points = false;       // every code point the fonts map instead
    std::vector<std::string> texts;     // UTF-8; every glyph shaping them with the fonts gives
                                        // goes in too (joining forms, ligatures, marks)
    int threads = 1;                    // fields generated in parallel, 1..atlas_max_threads
    int max_size = 4096;                // largest page side in texels, a power of two
    int max_pages = 1;                  // pages of max_size the glyphs may take, 1..atlas_max_pages
    std::function<void(size_t done, size_t total)> progress;
    // When set, called about ten times a second from the calling thread
    // while the fields are made, and once at the end with done == total.
};

// Why build_atlas refused a set as too large, for a caller that words the
// message its own way.
struct atlas_fit {
    size_t glyphs = 0;          // glyphs asked for that the fonts have
    bool too_many = false;      // more glyphs than an atlas holds (max_glyphs)
    size_t max_glyphs = 0;
    bool pages = false;         // they fit pages of max_size, but more than max_pages
    int width = 0, height = 0;  // else the smallest single page that would hold them; 0
                                // when none up to largest_side texels a side does
    int largest_side = 0;
};

constexpr uint32_t no_code_point = 0xFFFFFFFF;

struct atlas_glyph {
    uint32_t code_point;  // no_code_point for a glyph only a text's shaping asked for
    int font;             // its font's place in the list build_atlas was given
    int glyph;            // glyph index in that font; -1 in an atlas file that records no
                          // fonts (one of an older tool, by code point)
    double advance;       // pixels
    bool has_box;         // false for a glyph without outline
    int page;             // texels: its rectangle on that page
    int x, y, w, h;
    plane_box plane;
};

// What build_atlas met that the caller may want to report; empty for an
// atlas read from a file.
struct atlas_notes {
    std::vector<uint32_t> missing;       // code points asked for that no font has
    std::vector<uint32_t> text_missing;  // code points of the texts no font has a glyph for
    size_t malformed = 0;                // glyphs kept without outline, as unreadable
    size_t kerning_pairs = 0;            // pairs kept
    // When the pairs pass max_kerning_pairs, or reading the font's tables
    // passes max_kerning_steps (kerning_cut_by_steps), only the pairs of
    // first code points below kerning_cut_at are kept.
    bool kerning_cut = false;
    bool kerning_cut_by_steps = false;
    uint32_t kerning_cut_at = 0;
    size_t max_kerning_pairs = 0;
    uint64_t max_kerning_steps = 0;
};

class GLYPH_ATLAS_API atlas {
  public:
    atlas();

    int pages() const;  // textures, at least 1 in an atlas that was made
    int width(int page = 0) const;  // texels; 0 for a page it does not have
    int height(int page = 0) const;
    int channels() const;  // bytes per texel: 3, or 4 for mtsdf
    const std::vector<unsigned char> &texels(int page = 0) const;
    // width * height * channels bytes, top row first; empty for a page it
    // does not have, or one load_atlas was asked not to read.
    field_type type() const;
    double px() const;
    double distance_range() const;                       // texels
    font_metrics metrics() const;                        // scale is 0 for an atlas read from a file
    const std::vector<atlas_glyph> &glyphs() const;
    // Code points' glyphs in ascending code point order, then those only the
    // texts asked for, by font and index.
    const atlas_glyph *find(uint32_t code_point) const;  // nullptr when absent
    double kerning(uint32_t first, uint32_t second) const;  // pixels
    const std::vector<uint32_t> &missing() const;  // code points asked for that the font lacks
    const atlas_notes &notes() const;
    std::string page_path(int page) const;  // where load_atlas reads the page from; "" if built

    // The fonts the atlas was built from, in fallback order, as its JSON
    // records them (none in an atlas of an older tool, laid out by code point).
    struct font_record {
        std::string file;    // the file name
        std::string path;    // where it was read from when the atlas was built
        std::string digest;  // of the file's bytes, as open_atlas_font checks it
        int face;
    };
    const std::vector<font_record> &fonts() const;

    struct data;
    const data *internal() const { return data_.get(); }
    void reset(std::shared_ptr<const data> d) { data_ = std::move(d); }

  private:
    std::shared_ptr<const data> data_;
};

GLYPH_ATLAS_API status build_atlas(const font &f, const atlas_options &opt, atlas *out);
GLYPH_ATLAS_API status build_atlas(const std::vector<font> &fonts, const atlas_options &opt,
                                   atlas *out, atlas_fit *fit = nullptr);
// What `glyph_atlas build` makes: the same texels, rectangles and metrics.
// With several fonts, each code point's glyph comes from the first that maps
// it, and the texts are shaped with all of them in that order. A set that
// needs more than max_pages pages of max_size, or a glyph larger than one,
// is too_large, and *fit (when given) says what it would need. no_glyph when
// none of the code points or texts has a glyph.

GLYPH_ATLAS_API std::vector<std::string> atlas_files(const std::string &prefix, int pages);
// The files save_atlas writes for prefix: PREFIX.png, PREFIX-1.png, ... (one
// a page), then PREFIX.json, PREFIX.fnt (BMFont text) and PREFIX.xml (BMFont
// XML).

GLYPH_ATLAS_API status save_atlas(const atlas &a, const std::string &prefix);
// Writes atlas_files(prefix, a.pages()) as `glyph_atlas build` does, all or
// none. Only for an atlas from build_atlas; bad_argument when the JSON would
// pass what load_atlas reads.

GLYPH_ATLAS_API status load_atlas(const std::string &json_path, atlas *out,
                                  const std::vector<bool> *pages = nullptr);
// Reads an atlas that `glyph_atlas build` wrote: the JSON and the PNG pages
// it names beside it, each checked against it. With pages, only page k with
// (*pages)[k] is read; load_pages reads the others later.

GLYPH_ATLAS_API status open_atlas_font(const atlas &a, size_t k, const std::string &path,
                                       font *out);
// Opens the file at path as the atlas's font k: io_error when it cannot be
// read (or is not a regular file), bad_argument when its bytes are not those
// the atlas was built from.

GLYPH_ATLAS_API status load_pages(atlas *a, const std::vector<bool> &pages);
// Reads page k of a loaded atlas for every (*pages)[k] not read yet. The
// atlas is replaced by one with those pages: other copies keep what they had.

//-----------------------------------------------------------------------------
// Text
//-----------------------------------------------------------------------------

struct text_quad {
    double x0, y0, x1, y1;  // output pixels, y down
    int tx, ty, tw, th;     // texels: the glyph's rectangle, mapped linearly onto the quad
    int page;               // the atlas page holding the rectangle
};

struct text_layout {
    int width = 0, height = 0;  // output pixels
    std::vector<text_quad> quads;
    std::vector<uint32_t> missing;  // code points the atlas lacks, each once
};

constexpr int text_min_px = 1, text_max_px = 4096;  // the sizes text is drawn at

GLYPH_ATLAS_API status layout_text(const atlas &a, const std::string &utf8, int px,
                                   text_layout *out, const std::vector<font> *fonts = nullptr);
// Places utf8 (a newline starts a line) at px pixels exactly as
// `glyph_atlas render` does: margin ceil(px / 4), advances and kerning
// scaled by px / atlas px, no snapping. With fonts (the atlas's, in its
// order: open_atlas_font), each line is shaped with them (joining forms,
// ligatures, marks, right-to-left runs); else laid out by code point.

// Colours are 0..1, not premultiplied; lengths are output pixels.
struct text_color {
    double r, g, b, a;
};

struct GLYPH_ATLAS_API text_effects {
    text_color text = { 1, 1, 1, 1 };
    text_color background = { 0, 0, 0, 1 };  // its alpha is ignored
    double outline = 0;                       // width outside the edge; 0 for none
    text_color outline_color = { 0, 0, 0, 1 };
    bool shadow = false;
    double shadow_dx = 0, shadow_dy = 0;  // the glyphs moved by this, y down
    double shadow_softness = 0;           // its edge ramps over max(1, this) pixels
    text_color shadow_color = { 0, 0, 0, 0.5 };
    double glow = 0;  // fades out over this distance from the edge; 0 for none
    text_color glow_color = { 1, 0.8, 0.2, 1 };

    bool plain() const;  // white on black without an effect: draw_text's grey picture
};
// Effects read the true distance of an mtsdf atlas, else the median of the
// channels, and reach at most half the distance range beyond the edge.

GLYPH_ATLAS_API std::vector<unsigned char> draw_text(const atlas &a, const text_layout &t, int px);
// t.width * t.height grey bytes, white on black, top row first: the fragment
// shader's coverage, as `glyph_atlas render` draws it. Quads on pages that
// were not read are left out.

GLYPH_ATLAS_API std::vector<unsigned char> draw_text(const atlas &a, const text_layout &t, int px,
                                                     const text_effects &fx);
// The same in colour with the effects, three bytes a pixel, as `glyph_atlas
// render` draws it with colours or effects.

// What the page needs to shape text typed into it: npm's harfbuzzjs
// (hb.wasm, its loader hb.js and the wrapper hbjs.js).
struct page_scripts {
    std::vector<unsigned char> wasm;
    std::string loader, wrapper;
};

constexpr size_t page_max_embedded_fonts = 16u << 20;  // bytes of font files a page carries

GLYPH_ATLAS_API status text_page(const atlas &a, const std::string &utf8, int px,
                                 const std::vector<font> *fonts, const text_effects &fx,
                                 const page_scripts *scripts, std::string *html);
// One self-contained HTML file that draws utf8 at px with WebGL 2, as
// `glyph_atlas page` writes it: the pages that were read inlined, a size
// slider, a text box and controls for the effects, which start as fx. With
// fonts, the text is shaped as layout_text shapes it; with scripts too (and
// fonts of page_max_embedded_fonts bytes at most), so is what is typed into
// the box. bad_argument when scripts cannot be embedded in a page.

GLYPH_ATLAS_API std::string encode_png(const std::vector<unsigned char> &pixels, int width,
                                       int height, int channels, int threads = 1);
// The PNG file of grey (1), RGB (3) or RGBA (4) 8-bit pixels, top row first,
// compressed on that many threads (the bytes do not depend on it); empty
// when the sizes do not match.

GLYPH_ATLAS_API status write_file(const std::string &path, const std::string &bytes);
// Writes bytes under a temporary name beside path and renames it onto path,
// so that path is either as it was or complete.

GLYPH_ATLAS_API status write_png(const std::string &path, const std::vector<unsigned char> &pixels,
                                 int width, int height, int channels);
// encode_png, then write_file.

}  // namespace glyph_atlas
