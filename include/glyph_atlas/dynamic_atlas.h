// dynamic_atlas.h - an atlas that grows with the text a program draws: a
// glyph's field is made and packed the first time it is asked for, the pages
// report what changed since the last upload, and when they are full the
// glyphs used least recently make room.
//
//   std::unique_ptr<glyph_atlas::dynamic_atlas> a;
//   glyph_atlas::dynamic_atlas::create(font, options, &a);
//   for (const glyph_atlas::atlas_entry &e : a->get_text("ciao mamma")) ...
//   for (const glyph_atlas::dirty_region &d : a->take_dirty(0))
//       glTexSubImage2D(..., d.x, d.y, d.w, d.h, ..., d.texels.data());
//
// Every glyph's texels are byte for byte those `glyph_atlas build` makes for
// the same field options. Each glyph keeps one empty texel to its right and
// below, so a rectangle may touch a page's right and bottom edges.
//
// Threads: every member may be called from any number of threads at once; a
// mutex guards the pages and a request makes its fields outside it. With
// options.threads > 0 fields are made on that many worker threads: a request
// returns `pending` for a new glyph and a later call (any request, wait(),
// take_dirty) packs what the workers finished, in the order it was asked for,
// so the rectangles depend only on the sequence of requests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "glyph_atlas/glyph_atlas.h"

namespace glyph_atlas {

struct dynamic_atlas_options {
    field_options field;
    int page_width = 1024, page_height = 1024;  // texels, 1..16384
    int pages = 1;                              // 1..256
    int threads = 0;  // worker threads; 0 makes each field in the requesting thread
};

enum class glyph_state {
    ready,       // page, rectangle and plane box are valid, the texels in the page
    no_outline,  // draws nothing (a space, or a glyph the font check refuses); advance is valid
    pending,     // being made on a worker thread; ask again later or wait()
    missing,     // the font does not map the code point
    too_large,   // the glyph's field is larger than a page
    full,        // every page is taken by glyphs of the same request; nothing was evicted
};

struct atlas_entry {
    glyph_state state;
    uint32_t code_point;  // as asked for; 0 for a request by glyph index
    int glyph;            // glyph index in the font
    double advance;       // pixels at the field's px
    int page;             // for ready: the page and the rectangle in texels
    int x, y, w, h;
    plane_box plane;  // for ready
};

struct dirty_region {
    int x, y, w, h;                     // texels of the page
    std::vector<unsigned char> texels;  // w * h * channels, top row first, as they are now
};

struct evicted_glyph {
    int glyph;
    int page, x, y, w, h;  // where it was; those texels are now 0
};

class GLYPH_ATLAS_API dynamic_atlas {
  public:
    static status create(const font &f, const dynamic_atlas_options &opt,
                         std::unique_ptr<dynamic_atlas> *out);
    // The pages start all 0. Options are checked as make_field checks them;
    // all pages together may take at most 4 GiB.
    ~dynamic_atlas();
    dynamic_atlas(const dynamic_atlas &) = delete;
    dynamic_atlas &operator=(const dynamic_atlas &) = delete;

    atlas_entry get(uint32_t code_point);
    atlas_entry get_glyph(int glyph);
    // The glyph's place, making and packing it on first use. Each request
    // marks its glyphs as used now; to make room, the glyphs used least
    // recently are evicted (see take_evicted), never one of the same request.

    std::vector<atlas_entry> get_text(const std::string &utf8);
    std::vector<atlas_entry> get_glyphs(const std::vector<int> &glyphs);
    // One request for every code point of utf8 (or every glyph of a shaped
    // run), one entry each in order: none of them evicts another.

    void wait();
    // Returns when every glyph asked for so far is made and packed.

    std::vector<dirty_region> take_dirty(int page);
    // The regions of page whose texels changed since the last call, with
    // their texels now (they may overlap); the list starts afresh. Past 1024
    // changes without a call, one region of the whole page.

    std::vector<evicted_glyph> take_evicted();
    // The glyphs evicted since the last call, oldest first. Asked for again,
    // such a glyph is made and packed anew.

    std::vector<unsigned char> page_texels(int page) const;
    // A copy of the whole page, page_width * page_height * channels bytes.

    int pages() const;
    int page_width() const;
    int page_height() const;
    int channels() const;
    font_metrics metrics() const;  // the font's at the field's px
    size_t glyphs_packed() const;  // glyphs that hold a rectangle now

    struct impl;

  private:
    explicit dynamic_atlas(std::unique_ptr<impl> p);
    std::unique_ptr<impl> impl_;
};

}  // namespace glyph_atlas
