// dynamic_atlas.cpp - fields made on first use, packed on shelves, evicted
// least recently used first.
//
// Each page is cut into shelves, bands of rows stacked from the top; a shelf
// keeps a list of its free spans and takes glyphs of about its height left
// to right. Evicting a glyph gives its span back (joined with free
// neighbours), and an emptied shelf at the bottom of the page gives its rows
// back, so the room evictions make is found again.
//
//   page_width + 1
//   +----------------------------+   each rectangle is the field plus one
//   | [A ][B  ][C ]     free     |   empty texel right and below; the page
//   +----------------------------+   counts one more of each, so a glyph
//   | [D   ]   free  [E   ]      |   may touch its right and bottom edges
//   +----------------------------+
//   |           rows not yet cut into shelves                |
//
// Recency is the stamp of the request that last asked for a glyph; one
// request (a text, a shaped run) has one stamp, and never evicts a glyph of
// its own.
#include "glyph_atlas/dynamic_atlas.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "layout.h"
#include "library_internal.h"

namespace glyph_atlas {

namespace {

constexpr int largest_page_side = 16384;
constexpr int largest_page_count = 256;
constexpr int largest_thread_count = 1024;
constexpr uint64_t largest_page_bytes = (uint64_t)1 << 32;  // all pages together

// Empty texels right of and below every rectangle.
constexpr int spacing = 1;

// Dirty rectangles a page keeps before it reports itself whole instead, so
// that a program that never uploads does not grow the list for ever.
constexpr size_t most_dirty = 1024;

// A glyph goes onto a shelf that is at most a quarter taller than it, so that
// short glyphs (commas, dashes) do not take the rows of tall ones.
constexpr int shelf_waste = 4;

struct span {
    int x, w;
};

struct shelf {
    int y, h;
    std::vector<span> free;  // ascending x, never touching
    int glyphs = 0;
};

struct page {
    std::vector<shelf> shelves;  // ascending y
    int top = 0;                 // rows taken by shelves
    std::vector<unsigned char> texels;
    std::vector<dirty_region> dirty;  // rectangles only; texels filled when taken
    bool all_dirty = false;           // dirty holds the whole page alone
};

enum class entry_kind {
    making,  // a field is being made for it
    packed,
    no_outline,
    too_large,
};

struct entry {
    entry_kind kind = entry_kind::making;
    int page = 0, shelf_y = 0, x = 0, y = 0, w = 0, h = 0;
    plane_box plane = {};
    uint64_t used = 0;  // stamp of the latest request that asked for it
};

// One field to make, then to pack.
struct job {
    int glyph;
    uint64_t stamp;  // the request's
    int result = atlas_field_empty;
    atlas_field field;
    bool done = false;
};

}  // namespace

struct dynamic_atlas::impl {
    font f;
    dynamic_atlas_options opt;
    ::atlas_options field_opt;
    font_metrics metrics;
    int channels = 3;

    mutable std::mutex mu;
    std::condition_variable changed;  // a job finished, or a field was packed
    std::vector<page> pages;
    std::unordered_map<int, entry> entries;     // by glyph index
    std::set<std::pair<uint64_t, int>> by_use;  // (used, glyph) of packed entries
    uint64_t clock = 0;
    std::vector<evicted_glyph> evicted;

    // Worker threads: jobs waiting for a worker, and every job in the order
    // asked, packed from the front as they finish.
    std::deque<std::shared_ptr<job>> waiting, asked;
    std::condition_variable work;
    bool stopping = false;
    std::vector<std::thread> workers;

    void make(job *j) const;
    void mark_dirty(page *pg, int x, int y, int w, int h);
    bool allocate(int w, int h, int *page_index, int *shelf_index, int *x, int *y);
    void release(int glyph, entry *e);
    void touch(int glyph, entry *e, uint64_t stamp);
    glyph_state pack(const job &j);
    void pack_finished();
    atlas_entry describe(uint32_t code_point, int glyph, glyph_state state) const;
    std::vector<atlas_entry> request(const std::vector<int> &glyphs,
                                     const std::vector<uint32_t> &code_points, bool by_code);
    void worker();
};

void dynamic_atlas::impl::make(job *j) const
{
    j->result = atlas_glyph_field(&f.internal()->info, j->glyph, field_opt, opt.page_width,
                                  opt.page_height, &j->field);
}

void dynamic_atlas::impl::mark_dirty(page *pg, int x, int y, int w, int h)
{
    if (pg->all_dirty)
        return;
    if (pg->dirty.size() < most_dirty) {
        pg->dirty.push_back({ x, y, w, h, {} });
        return;
    }
    pg->dirty.assign(1, { 0, 0, opt.page_width, opt.page_height, {} });
    pg->all_dirty = true;
}

// Takes need_w texels of one of shelf sh's free spans, first fit; false when
// none is wide enough.
static bool take_span(shelf *sh, int need_w, int *x)
{
    for (size_t k = 0; k < sh->free.size(); k++) {
        if (sh->free[k].w < need_w)
            continue;
        *x = sh->free[k].x;
        sh->free[k].x += need_w;
        sh->free[k].w -= need_w;
        if (sh->free[k].w == 0)
            sh->free.erase(sh->free.begin() + (long)k);
        sh->glyphs++;
        return true;
    }
    return false;
}

bool dynamic_atlas::impl::allocate(int w, int h, int *page_index, int *shelf_index, int *x, int *y)
{
    const int need_w = w + spacing, need_h = h + spacing;
    const int page_w = opt.page_width + spacing, page_h = opt.page_height + spacing;
    if (need_w > page_w || need_h > page_h)
        return false;
    auto found = [&](size_t p, size_t s) {
        *page_index = (int)p;
        *shelf_index = (int)s;
        *y = pages[p].shelves[s].y;
        return true;
    };
    // A shelf as tall as the glyph or a little taller.
    for (size_t p = 0; p < pages.size(); p++)
        for (size_t s = 0; s < pages[p].shelves.size(); s++) {
            shelf &sh = pages[p].shelves[s];
            if (sh.glyphs > 0 && sh.h >= need_h && (sh.h - need_h) * shelf_waste <= sh.h &&
                take_span(&sh, need_w, x))
                return found(p, s);
        }
    // A new shelf of the glyph's height below the last one of a page.
    for (size_t p = 0; p < pages.size(); p++) {
        page &pg = pages[p];
        if (pg.top + need_h > page_h)
            continue;
        shelf sh;
        sh.y = pg.top;
        sh.h = need_h;
        sh.free.push_back({ 0, page_w });
        pg.top += need_h;
        pg.shelves.push_back(sh);
        take_span(&pg.shelves.back(), need_w, x);
        return found(p, pg.shelves.size() - 1);
    }
    // An emptied shelf, cut down to the glyph's height when it is much
    // taller; then any shelf tall enough, before anything is evicted.
    for (size_t p = 0; p < pages.size(); p++)
        for (size_t s = 0; s < pages[p].shelves.size(); s++) {
            std::vector<shelf> &shelves = pages[p].shelves;
            if (shelves[s].glyphs > 0 || shelves[s].h < need_h)
                continue;
            if ((shelves[s].h - need_h) * shelf_waste > shelves[s].h) {
                shelf rest;
                rest.y = shelves[s].y + need_h;
                rest.h = shelves[s].h - need_h;
                rest.free.push_back({ 0, page_w });
                shelves[s].h = need_h;
                shelves.insert(shelves.begin() + (long)s + 1, rest);
            }
            take_span(&shelves[s], need_w, x);
            return found(p, s);
        }
    for (size_t p = 0; p < pages.size(); p++)
        for (size_t s = 0; s < pages[p].shelves.size(); s++)
            if (pages[p].shelves[s].h >= need_h && take_span(&pages[p].shelves[s], need_w, x))
                return found(p, s);
    return false;
}

void dynamic_atlas::impl::release(int glyph, entry *e)
{
    page &pg = pages[(size_t)e->page];
    auto it = std::find_if(pg.shelves.begin(), pg.shelves.end(),
                           [&](const shelf &s) { return s.y == e->shelf_y; });
    shelf &sh = *it;
    // The span back into the list, joined with the free spans it touches.
    span back = { e->x, e->w + spacing };
    auto at = std::lower_bound(sh.free.begin(), sh.free.end(), back.x,
                               [](const span &s, int x) { return s.x < x; });
    at = sh.free.insert(at, back);
    if (at + 1 != sh.free.end() && at->x + at->w == (at + 1)->x) {
        at->w += (at + 1)->w;
        sh.free.erase(at + 1);
    }
    if (at != sh.free.begin() && (at - 1)->x + (at - 1)->w == at->x) {
        (at - 1)->w += at->w;
        sh.free.erase(at);
    }
    sh.glyphs--;
    // An emptied shelf joins the empty shelves above and below it, and those
    // at the bottom give their rows back.
    if (sh.glyphs == 0) {
        const int page_w = opt.page_width + spacing;
        size_t s = (size_t)(it - pg.shelves.begin());
        while (s + 1 < pg.shelves.size() && pg.shelves[s + 1].glyphs == 0) {
            pg.shelves[s].h += pg.shelves[s + 1].h;
            pg.shelves.erase(pg.shelves.begin() + (long)s + 1);
        }
        while (s > 0 && pg.shelves[s - 1].glyphs == 0) {
            pg.shelves[s - 1].h += pg.shelves[s].h;
            pg.shelves.erase(pg.shelves.begin() + (long)s);
            s--;
        }
        pg.shelves[s].free.assign(1, { 0, page_w });
        if (s + 1 == pg.shelves.size()) {
            pg.top = pg.shelves[s].y;
            pg.shelves.pop_back();
        }
    }
    // The texels go back to 0, and the engine's copy with them.
    const size_t stride = (size_t)opt.page_width * (size_t)channels;
    for (int row = 0; row < e->h; row++)
        std::memset(&pg.texels[(size_t)(e->y + row) * stride + (size_t)e->x * (size_t)channels], 0,
                    (size_t)e->w * (size_t)channels);
    mark_dirty(&pg, e->x, e->y, e->w, e->h);
    evicted.push_back({ glyph, e->page, e->x, e->y, e->w, e->h });
    by_use.erase({ e->used, glyph });
}

void dynamic_atlas::impl::touch(int glyph, entry *e, uint64_t stamp)
{
    if (e->kind == entry_kind::packed && e->used < stamp) {
        by_use.erase({ e->used, glyph });
        by_use.insert({ stamp, glyph });
    }
    e->used = std::max(e->used, stamp);
}

glyph_state dynamic_atlas::impl::pack(const job &j)
{
    if (j.result == atlas_field_too_large) {
        entries[j.glyph].kind = entry_kind::too_large;
        return glyph_state::too_large;
    }
    if (j.result != atlas_field_made) {
        entries[j.glyph].kind = entry_kind::no_outline;
        return glyph_state::no_outline;
    }
    const atlas_field &f = j.field;
    int p = 0, s = 0, x = 0, y = 0;
    while (!allocate(f.w, f.h, &p, &s, &x, &y)) {
        // The least recently used glyph goes, unless it belongs to this
        // request: then the next one, if any.
        auto oldest = by_use.begin();
        if (oldest != by_use.end() && oldest->first == j.stamp)
            oldest = by_use.upper_bound({ j.stamp, INT_MAX });
        if (oldest == by_use.end()) {
            entries.erase(j.glyph);
            return glyph_state::full;
        }
        const int victim = oldest->second;
        release(victim, &entries[victim]);
        entries.erase(victim);
    }
    entry &placed = entries[j.glyph];
    placed.kind = entry_kind::packed;
    placed.page = p;
    placed.shelf_y = pages[(size_t)p].shelves[(size_t)s].y;
    placed.x = x;
    placed.y = y;
    placed.w = f.w;
    placed.h = f.h;
    placed.plane = plane_of(f.translate_x, f.translate_y, f.w, f.h);
    // A later request may have asked for it while it was being made.
    placed.used = std::max(placed.used, j.stamp);
    by_use.insert({ placed.used, j.glyph });
    page &pg = pages[(size_t)p];
    const size_t stride = (size_t)opt.page_width * (size_t)channels;
    const size_t row_bytes = (size_t)f.w * (size_t)channels;
    for (int row = 0; row < f.h; row++)
        std::memcpy(&pg.texels[(size_t)(y + row) * stride + (size_t)x * (size_t)channels],
                    &f.bytes[(size_t)row * row_bytes], row_bytes);
    mark_dirty(&pg, x, y, f.w, f.h);
    return glyph_state::ready;
}

void dynamic_atlas::impl::pack_finished()
{
    bool any = false;
    while (!asked.empty() && asked.front()->done) {
        pack(*asked.front());
        asked.pop_front();
        any = true;
    }
    if (any)
        changed.notify_all();
}

atlas_entry dynamic_atlas::impl::describe(uint32_t code_point, int glyph, glyph_state state) const
{
    atlas_entry r = {};
    r.state = state;
    r.code_point = code_point;
    r.glyph = glyph;
    r.advance = f.advance(glyph, opt.field.px);
    r.page = -1;
    if (state == glyph_state::ready) {
        const entry &e = entries.at(glyph);
        r.page = e.page;
        r.x = e.x;
        r.y = e.y;
        r.w = e.w;
        r.h = e.h;
        r.plane = e.plane;
    }
    return r;
}

static glyph_state state_of(const entry &e, bool workers)
{
    switch (e.kind) {
    case entry_kind::packed: return glyph_state::ready;
    case entry_kind::no_outline: return glyph_state::no_outline;
    case entry_kind::too_large: return glyph_state::too_large;
    default: return workers ? glyph_state::pending : glyph_state::ready;
    }
}

// glyphs[k] was asked for as code_points[k] when by_code, else by index (and
// code_points[k] is 0).
std::vector<atlas_entry> dynamic_atlas::impl::request(const std::vector<int> &glyphs,
                                                      const std::vector<uint32_t> &code_points,
                                                      bool by_code)
{
    const bool async = !workers.empty();
    std::unique_lock<std::mutex> lock(mu);
    pack_finished();
    const uint64_t stamp = ++clock;
    std::vector<atlas_entry> out(glyphs.size());
    std::vector<char> settled(glyphs.size(), 0);
    for (;;) {
        // Mark what is here as used now, and start a field for what is not.
        std::vector<std::shared_ptr<job>> mine;
        std::vector<size_t> mine_at;
        bool others = false;
        for (size_t k = 0; k < glyphs.size(); k++) {
            if (settled[k])
                continue;
            const int g = glyphs[k];
            if (g == 0 && by_code) {
                out[k] = describe(code_points[k], g, glyph_state::missing);
                settled[k] = 1;
                continue;
            }
            auto it = entries.find(g);
            if (it == entries.end()) {
                entries[g].used = stamp;
                auto j = std::make_shared<job>();
                j->glyph = g;
                j->stamp = stamp;
                mine.push_back(j);
                mine_at.push_back(k);
                continue;
            }
            touch(g, &it->second, stamp);
            others = others || it->second.kind == entry_kind::making;
        }
        if (async) {
            for (auto &j : mine) {
                waiting.push_back(j);
                asked.push_back(j);
            }
            work.notify_all();
            break;
        }
        // Without workers this thread makes its own fields outside the lock,
        // so other threads keep drawing from the pages meanwhile.
        lock.unlock();
        for (auto &j : mine)
            make(j.get());
        lock.lock();
        for (size_t n = 0; n < mine.size(); n++) {
            if (pack(*mine[n]) == glyph_state::full) {
                out[mine_at[n]] =
                    describe(code_points[mine_at[n]], glyphs[mine_at[n]], glyph_state::full);
                settled[mine_at[n]] = 1;
            }
        }
        if (!mine.empty())
            changed.notify_all();
        // Fields another thread is making for this request's glyphs.
        if (others)
            changed.wait(lock, [&] {
                for (size_t k = 0; k < glyphs.size(); k++) {
                    auto it = entries.find(glyphs[k]);
                    if (!settled[k] && it != entries.end() && it->second.kind == entry_kind::making)
                        return false;
                }
                return true;
            });
        // Another thread's request may have evicted one of them meanwhile;
        // then it is made again.
        bool all_here = true;
        for (size_t k = 0; k < glyphs.size(); k++)
            if (!settled[k] && entries.find(glyphs[k]) == entries.end())
                all_here = false;
        if (all_here)
            break;
    }
    for (size_t k = 0; k < glyphs.size(); k++) {
        if (settled[k])
            continue;
        const entry &e = entries.at(glyphs[k]);
        out[k] = describe(code_points[k], glyphs[k], state_of(e, async));
    }
    return out;
}

void dynamic_atlas::impl::worker()
{
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
        work.wait(lock, [&] { return stopping || !waiting.empty(); });
        if (stopping)
            return;
        std::shared_ptr<job> j = waiting.front();
        waiting.pop_front();
        lock.unlock();
        make(j.get());
        lock.lock();
        j->done = true;
        changed.notify_all();
    }
}

//-----------------------------------------------------------------------------
// The public face
//-----------------------------------------------------------------------------

dynamic_atlas::dynamic_atlas(std::unique_ptr<impl> p) : impl_(std::move(p)) {}

dynamic_atlas::~dynamic_atlas()
{
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        impl_->stopping = true;
    }
    impl_->work.notify_all();
    for (std::thread &t : impl_->workers)
        t.join();
}

status dynamic_atlas::create(const font &f, const dynamic_atlas_options &opt,
                             std::unique_ptr<dynamic_atlas> *out)
{
    if (!f.is_open())
        return fail(status_code::bad_argument, "the font is not open");
    auto p = std::make_unique<impl>();
    status s = field_options_check(opt.field, &p->field_opt);
    if (!s.ok())
        return s;
    if (opt.page_width < 1 || opt.page_width > largest_page_side || opt.page_height < 1 ||
        opt.page_height > largest_page_side)
        return fail(status_code::bad_argument,
                    "page sides must be 1.." + std::to_string(largest_page_side) + " texels");
    if (opt.pages < 1 || opt.pages > largest_page_count)
        return fail(status_code::bad_argument,
                    "pages must be 1.." + std::to_string(largest_page_count));
    if (opt.threads < 0 || opt.threads > largest_thread_count)
        return fail(status_code::bad_argument,
                    "threads must be 0.." + std::to_string(largest_thread_count));
    p->f = f;
    p->opt = opt;
    p->metrics = f.metrics(opt.field.px);
    p->channels = opt.field.type == field_type::mtsdf ? 4 : 3;
    const uint64_t page_bytes =
        (uint64_t)opt.page_width * (uint64_t)opt.page_height * (uint64_t)p->channels;
    if (page_bytes * (uint64_t)opt.pages > largest_page_bytes)
        return fail(status_code::bad_argument,
                    std::to_string(opt.pages) + " pages of " + std::to_string(opt.page_width) +
                        " x " + std::to_string(opt.page_height) + " texels take more than 4 GiB");
    try {
        p->pages.resize((size_t)opt.pages);
        for (page &pg : p->pages)
            pg.texels.assign((size_t)page_bytes, 0);
    } catch (const std::bad_alloc &) {
        return fail(status_code::out_of_memory,
                    "cannot allocate " + std::to_string(page_bytes * (uint64_t)opt.pages) +
                        " bytes of pages");
    }
    impl *raw = p.get();
    for (int t = 0; t < opt.threads; t++)
        p->workers.emplace_back([raw] { raw->worker(); });
    out->reset(new dynamic_atlas(std::move(p)));
    return {};
}

atlas_entry dynamic_atlas::get(uint32_t code_point)
{
    const int g = impl_->f.glyph_index(code_point);
    return impl_->request({ g }, { code_point }, true)[0];
}

atlas_entry dynamic_atlas::get_glyph(int glyph)
{
    if (glyph < 0 || glyph >= impl_->f.glyph_count()) {
        atlas_entry r = {};
        r.state = glyph_state::missing;
        r.glyph = glyph;
        r.page = -1;
        return r;
    }
    return impl_->request({ glyph }, { 0 }, false)[0];
}

std::vector<atlas_entry> dynamic_atlas::get_text(const std::string &utf8)
{
    const std::vector<uint32_t> cps = layout_decode(utf8);
    std::vector<int> glyphs;
    for (uint32_t c : cps)
        glyphs.push_back(impl_->f.glyph_index(c));
    return impl_->request(glyphs, cps, true);
}

std::vector<atlas_entry> dynamic_atlas::get_glyphs(const std::vector<int> &glyphs)
{
    std::vector<int> valid;
    std::vector<size_t> at;
    std::vector<atlas_entry> out(glyphs.size());
    for (size_t k = 0; k < glyphs.size(); k++) {
        if (glyphs[k] >= 0 && glyphs[k] < impl_->f.glyph_count()) {
            valid.push_back(glyphs[k]);
            at.push_back(k);
        } else {
            out[k] = {};
            out[k].state = glyph_state::missing;
            out[k].glyph = glyphs[k];
            out[k].page = -1;
        }
    }
    const std::vector<atlas_entry> got =
        impl_->request(valid, std::vector<uint32_t>(valid.size(), 0), false);
    for (size_t n = 0; n < got.size(); n++)
        out[at[n]] = got[n];
    return out;
}

void dynamic_atlas::wait()
{
    std::unique_lock<std::mutex> lock(impl_->mu);
    impl_->changed.wait(lock, [&] {
        impl_->pack_finished();
        if (!impl_->asked.empty())
            return false;
        for (const auto &e : impl_->entries)
            if (e.second.kind == entry_kind::making)
                return false;
        return true;
    });
}

std::vector<dirty_region> dynamic_atlas::take_dirty(int p)
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->pack_finished();
    if (p < 0 || p >= (int)impl_->pages.size())
        return {};
    page &pg = impl_->pages[(size_t)p];
    std::vector<dirty_region> out;
    out.swap(pg.dirty);
    pg.all_dirty = false;
    const size_t ch = (size_t)impl_->channels;
    const size_t stride = (size_t)impl_->opt.page_width * ch;
    for (dirty_region &d : out) {
        d.texels.resize((size_t)d.w * (size_t)d.h * ch);
        for (int row = 0; row < d.h; row++)
            std::memcpy(&d.texels[(size_t)row * (size_t)d.w * ch],
                        &pg.texels[(size_t)(d.y + row) * stride + (size_t)d.x * ch],
                        (size_t)d.w * ch);
    }
    return out;
}

std::vector<evicted_glyph> dynamic_atlas::take_evicted()
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->pack_finished();
    std::vector<evicted_glyph> out;
    out.swap(impl_->evicted);
    return out;
}

std::vector<unsigned char> dynamic_atlas::page_texels(int p) const
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (p < 0 || p >= (int)impl_->pages.size())
        return {};
    return impl_->pages[(size_t)p].texels;
}

int dynamic_atlas::pages() const
{
    return impl_->opt.pages;
}
int dynamic_atlas::page_width() const
{
    return impl_->opt.page_width;
}
int dynamic_atlas::page_height() const
{
    return impl_->opt.page_height;
}
int dynamic_atlas::channels() const
{
    return impl_->channels;
}
font_metrics dynamic_atlas::metrics() const
{
    return impl_->metrics;
}

size_t dynamic_atlas::glyphs_packed() const
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->by_use.size();
}

}  // namespace glyph_atlas
