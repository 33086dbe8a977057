// atlas_file.cpp - reading and checking an atlas's JSON and its PNG pages.
#include "atlas_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <stb_image.h>

#include "output.h"
#include "sfnt.h"

using json = nlohmann::json;

// Binary search over codes, the (code point, position in glyphs) pairs that read_glyphs keeps
// strictly ascending. Several code points may lead to one glyph when glyphs are keyed by font and
// index. The result points into glyphs, so it holds only while that vector is unchanged; nullptr
// when the code point is not listed.
const atlas_file_glyph *atlas_file::find(uint32_t codepoint) const
{
    auto it = std::lower_bound(
        codes.begin(), codes.end(), codepoint,
        [](const std::pair<uint32_t, size_t> &c, uint32_t cp) { return c.first < cp; });
    return it != codes.end() && it->first == codepoint ? &glyphs[it->second] : nullptr;
}

// Works only for an atlas that lists its fonts: only then are glyphs ordered by font and index, as
// this search needs. read_glyphs itself calls it once glyphs is complete, to resolve the
// codepoints list.
const atlas_file_glyph *atlas_file::find_glyph(int font, uint32_t index) const
{
    // Without fonts the glyphs are ordered by code point, so a search by index would land
    // anywhere; such an atlas finds nothing here.
    if (fonts.empty())
        return nullptr;
    auto it = std::lower_bound(glyphs.begin(), glyphs.end(), std::make_pair(font, index),
                               [](const atlas_file_glyph &g, const std::pair<int, uint32_t> &k) {
                                   // The font decides first and the index only within one font:
                                   // font 0, index 90 comes before font 1, index 3. This must stay
                                   // the order that read_glyphs enforces.
                                   return g.font != k.first ? g.font < k.first
                                                            : g.index < k.second;
                               });
    return it != glyphs.end() && it->font == font && it->index == index ? &*it : nullptr;
}

// Kerning is keyed by code points, in order: the pair (A, V) says nothing of (V, A). A pair that
// is not listed gives 0, the same as one listed with an amount of 0.
double atlas_file::kern(uint32_t first, uint32_t second) const
{
    auto it = kerning.find(std::make_pair(first, second));
    return it == kerning.end() ? 0.0 : it->second;
}

namespace {

// The first field found missing or of the wrong kind, named by its path in
// the document ("glyphs[3].plane.left"). Once there is one, every read gives
// a neutral value (a null member, 0) and adds nothing, and the reader stops
// at its next check of any(): the message is always the first fault's.
struct faults {
    // Empty means no fault so far, so a message passed to add must never be empty.
    std::string first;

    bool any() const { return !first.empty(); }
    void add(const std::string &why)
    {
        if (first.empty())
            first = why;
    }
};

}  // namespace

// The one way the readers below fetch a required member. The returned reference points into the
// document, or to a shared null after a fault, so callers test any() before they use the value.
static const json &member(faults *f, const json &obj, const char *key, const std::string &path)
{
    // Static because a reference to it is returned; a local null would be gone by the time the
    // caller looks at it.
    static const json none;
    // This test lets callers chain reads without checking after each one: a null parent handed on
    // from an earlier fault is not reported again as "not an object".
    if (f->any())
        return none;
    if (!obj.is_object()) {
        f->add(path + " is not an object");
        return none;
    }
    auto it = obj.find(key);
    if (it == obj.end()) {
        f->add((path.empty() ? "" : path + ".") + key + " is missing");
        return none;
    }
    return *it;
}

// The document's own path is empty, so a top-level key stands alone: join("", "px") gives "px",
// join("atlas", "px") gives "atlas.px".
static std::string join(const std::string &path, const char *key)
{
    return path.empty() ? std::string(key) : path + "." + key;
}

// A finite number of at most `limit` in magnitude.
static double number(faults *f, const json &obj, const char *key, const std::string &path,
                     double limit)
{
    // Each test below relies on the ones before it: the value exists, then is a number, then is
    // finite, then is within the limit. Any failure records the fault and returns 0.
    const json &v = member(f, obj, key, path);
    if (f->any())
        return 0.0;
    if (!v.is_number()) {
        f->add(join(path, key) + " is not a number");
        return 0.0;
    }
    const double d = v.get<double>();
    if (!std::isfinite(d)) {
        f->add(join(path, key) + " is not finite");
        return 0.0;
    }
    // The message quotes the value as the JSON library prints it and the limit without decimals,
    // for example 2162688 for lengths at 32 px.
    if (!(std::fabs(d) <= limit)) {
        char bound[32];
        std::snprintf(bound, sizeof bound, "%.0f", limit);
        f->add(join(path, key) + " = " + v.dump() + " is beyond the " + bound +
               " an atlas of its size may hold");
        return 0.0;
    }
    return d;
}

// As number, but zero and negative values are faults too. After a fault it gives 1 rather than 0,
// so the result is positive whatever happened.
static double positive(faults *f, const json &obj, const char *key, const std::string &path,
                       double limit)
{
    const double d = number(f, obj, key, path, limit);
    if (!f->any() && !(d > 0.0))
        f->add(join(path, key) + " must be positive");
    return f->any() ? 1.0 : d;
}

// An integer in lo..hi; JSON integers only, so a 2.5 texel coordinate is refused
// rather than truncated.
// After a fault, lo.
static int64_t integer(faults *f, const json &obj, const char *key, const std::string &path,
                       int64_t lo, int64_t hi)
{
    const json &v = member(f, obj, key, path);
    if (f->any())
        return lo;
    if (!v.is_number_integer()) {
        f->add(join(path, key) + " is not an integer");
        return lo;
    }
    // JSON integers above INT64_MAX are held unsigned, and converting one to int64_t would wrap:
    // 18446744073709551615 would become -1. Clamping to INT64_MAX keeps it large, so the range
    // test refuses it unless hi is INT64_MAX itself.
    const int64_t i = v.is_number_unsigned() && v.get<uint64_t>() > (uint64_t)INT64_MAX
                          ? INT64_MAX
                          : v.get<int64_t>();
    if (i < lo || i > hi) {
        // The text comes from v, not from i, so a clamped value is still reported as it stands in
        // the document.
        f->add(join(path, key) + " = " + v.dump() + " is outside " + std::to_string(lo) + ".." +
               std::to_string(hi));
        return lo;
    }
    return i;
}

// Reads the regular file at path, of at most max bytes, into *bytes; false
// with a one-line reason naming it otherwise. The file is opened without
// blocking, so that a FIFO in its place is refused rather than waited on.
static bool read_bounded(const std::string &path, size_t max, const char *what,
                         std::vector<unsigned char> *bytes, std::string *error)
{
    // The checks below use fstat on this descriptor and not the path again, so they describe the
    // very file that is then read, even if the path is replaced in between.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = false;
    if (fstat(fd, &st) != 0)
        *error = path + ": cannot read: " + std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        *error = path + ": is a folder, not " + what;
    else if (!S_ISREG(st.st_mode))
        *error = path + ": not a regular file";
    else if ((uint64_t)st.st_size > (uint64_t)max)
        *error = path + ": " + std::to_string((uint64_t)st.st_size) + " bytes, more than the " +
                 std::to_string(max) + " " + what + " may have";
    else
        ok = true;
    if (ok) {
        // The size is read again as the file is: it may have grown since.
        bytes->resize((size_t)st.st_size + 1);
        // The buffer starts one byte longer than the file, so that the end shows without growing
        // it: for 100 bytes the first read may fill 100 of 101, and the next asks for the last
        // byte and gets 0.
        size_t got = 0;
        while (ok) {
            // Reached only when the file outgrew the size seen by fstat. The buffer doubles, but
            // stops at max + 1 bytes: one byte too many is enough to prove the file too long. It
            // also keeps the next read from asking for 0 bytes, whose result would look like the
            // end of the file.
            if (got == bytes->size())
                bytes->resize(std::min(max + 1, bytes->size() * 2));
            const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
            // A signal interrupted the read before any byte arrived; nothing is lost, so it is
            // tried again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                *error = path + ": cannot read: " + std::strerror(errno);
                ok = false;
            } else if (n == 0) {
                break;
            } else if ((got += (size_t)n) > max) {
                *error = path + ": more than the " + std::to_string(max) + " bytes " + what +
                         " may have";
                ok = false;
            }
        }
        // Cuts off the spare bytes, so that the size is exactly what was read. After a failed read
        // it holds only a part, which callers must not use.
        bytes->resize(got);
    }
    // Every path after a successful open comes through here, so the branches above set ok and
    // never return themselves.
    close(fd);
    return ok;
}

// The bound on every length in the document (advances, plane boxes, kerning, font metrics and
// scales), growing with the pixel height: at px = 32 it is 65536 * 33 = 2,162,688.
double atlas_file_max_length(double px)
{
    return 65536.0 * (px + 1.0);
}

// The fonts of a version 2 atlas.
static void read_fonts(faults *f, const json &doc, atlas_file *a)
{
    // The order of this list matters: a font's position in it is the number that glyphs and
    // codepoints refer to.
    const json &list = member(f, doc, "fonts", "");
    if (f->any())
        return;
    if (!list.is_array() || list.empty())
        return f->add("fonts is not a list of fonts");
    for (size_t i = 0; i < list.size() && !f->any(); i++) {
        const std::string path = "fonts[" + std::to_string(i) + "]";
        const json &font = list[i];
        atlas_file_font out;
        // The three strings are read alike, through pointers to their places in out; an empty
        // string is refused like a missing one.
        for (auto field : { std::make_pair("file", &out.file), std::make_pair("path", &out.path),
                            std::make_pair("digest", &out.digest) }) {
            const json &v = member(f, font, field.first, path);
            if (f->any())
                return;
            if (!v.is_string() || v.get<std::string>().empty())
                return f->add(join(path, field.first) + " is not a string");
            *field.second = v.get<std::string>();
        }
        out.face = (int)integer(f, font, "face", path, 0, INT32_MAX);
        out.scale = positive(f, font, "scale", path, atlas_file_max_length(a->px));
        a->fonts.push_back(out);
    }
}

// Reads glyphs, codepoints and kerning. It needs px, pages and fonts to be filled in already: px
// gives the limit on lengths, pages bound the rectangles, and a non-empty fonts list selects
// glyphs keyed by font and index over glyphs keyed by code point.
static void read_glyphs(faults *f, const json &doc, atlas_file *a)
{
    const bool by_index = !a->fonts.empty();
    const double limit = atlas_file_max_length(a->px);
    const json &list = member(f, doc, "glyphs", "");
    if (f->any())
        return;
    if (!list.is_array())
        return f->add("glyphs is not an array");
    // Checked before the reserve below, so the memory set aside is bounded by the limit and not by
    // the document.
    if (list.size() > atlas_file_max_glyphs)
        return f->add("glyphs has " + std::to_string(list.size()) + " records, more than " +
                      std::to_string(atlas_file_max_glyphs));
    a->glyphs.reserve(list.size());
    for (size_t i = 0; i < list.size(); i++) {
        const std::string path = "glyphs[" + std::to_string(i) + "]";
        const json &g = list[i];
        atlas_file_glyph out{};
        if (by_index) {
            // A glyph keyed by index starts without a code point; the codepoints list further down
            // may give it one.
            out.codepoint = atlas_file_no_code_point;
            out.font = (int)integer(f, g, "font", path, 0, (int64_t)a->fonts.size() - 1);
            out.index = (uint32_t)integer(f, g, "index", path, 0, 65535);
        } else {
            out.codepoint =
                (uint32_t)integer(f, g, "codepoint", path, 0, sfnt_last_code_point);
            // The index is optional when glyphs are keyed by code point, and stands as 0 when left
            // out.
            out.index = g.is_object() && g.contains("index")
                            ? (uint32_t)integer(f, g, "index", path, 0, 65535)
                            : 0;
        }
        out.advance = number(f, g, "advance", path, limit);
        // The return after this read guards everything below: from there on no glyph carries the
        // neutral values of an earlier fault into the checks.
        if (f->any())
            return;
        const bool has_rect = g.is_object() && g.contains("atlas");
        const bool has_plane = g.is_object() && g.contains("plane");
        // The rectangle says where the field lies on its page and the plane box where it is drawn,
        // so one without the other is of no use. A glyph with neither, such as a space, is valid
        // and carries only its advance.
        if (has_rect != has_plane)
            return f->add(path + " has " +
                          (has_rect ? "an atlas rectangle but no plane box"
                                    : "a plane box but no atlas rectangle"));
        out.has_box = has_rect;
        if (has_rect) {
            // The keys were found by contains above. That matters because operator[] on a const
            // JSON object has undefined behaviour for a key that is not there.
            const json &r = g["atlas"];
            const std::string rp = path + ".atlas";
            // Atlases of one page may leave the page out.
            out.page = r.is_object() && r.contains("page")
                           ? (int)integer(f, r, "page", rp, 0, (int64_t)a->pages.size() - 1)
                           : 0;
            // Always a valid position: read_document leaves at least one page, and integer gives 0
            // after a fault.
            const atlas_file_page &page = a->pages[(size_t)out.page];
            out.x = (int)integer(f, r, "x", rp, 0, page.width - 1);
            out.y = (int)integer(f, r, "y", rp, 0, page.height - 1);
            // Width and height are bounded by what the position leaves of the page: on a page 256
            // wide, x = 250 allows w from 1 to 6. As x is at most width - 1, that range is never
            // empty, and the rectangle cannot pass the page's edge.
            out.w = (int)integer(f, r, "w", rp, 1, page.width - out.x);
            out.h = (int)integer(f, r, "h", rp, 1, page.height - out.y);
            const json &p = g["plane"];
            const std::string pp = path + ".plane";
            out.left = number(f, p, "left", pp, limit);
            out.top = number(f, p, "top", pp, limit);
            out.right = number(f, p, "right", pp, limit);
            out.bottom = number(f, p, "bottom", pp, limit);
            if (f->any())
                return;
            // Plane boxes have y growing downwards, so bottom must be the larger number. Equal
            // edges are refused as well, so a box always has a width and a height above 0.
            if (!(out.right > out.left) || !(out.bottom > out.top))
                return f->add(pp + " is empty or inverted");
        }
        // The order is required, not sorted for: find and find_glyph search by halves and would
        // miss entries in an unordered list. The comparisons refuse equal keys too, so no glyph is
        // listed twice.
        if (!a->glyphs.empty()) {
            const atlas_file_glyph &prev = a->glyphs.back();
            if (by_index && std::make_pair(prev.font, prev.index) >= std::make_pair(out.font, out.index))
                return f->add(path + " does not follow the previous glyph's font and index");
            if (!by_index && prev.codepoint >= out.codepoint)
                return f->add(path + ".codepoint is not above the previous glyph's");
        }
        // The position is taken before the push, so it is the one this glyph is about to get.
        if (!by_index)
            a->codes.emplace_back(out.codepoint, a->glyphs.size());
        a->glyphs.push_back(out);
    }

    if (by_index) {
        // When glyphs are keyed by index, this separate list maps code points to them. It is read
        // after all glyphs, since find_glyph can search only a complete, ordered list.
        const json &map = member(f, doc, "codepoints", "");
        if (f->any())
            return;
        if (!map.is_array())
            return f->add("codepoints is not an array");
        for (size_t i = 0; i < map.size(); i++) {
            const std::string path = "codepoints[" + std::to_string(i) + "]";
            const uint32_t cp =
                (uint32_t)integer(f, map[i], "codepoint", path, 0, sfnt_last_code_point);
            const int font = (int)integer(f, map[i], "font", path, 0, (int64_t)a->fonts.size() - 1);
            const uint32_t index = (uint32_t)integer(f, map[i], "index", path, 0, 65535);
            if (f->any())
                return;
            // Strictly ascending for the sake of find; a code point listed twice is refused.
            if (!a->codes.empty() && a->codes.back().first >= cp)
                return f->add(path + ".codepoint is not above the previous one");
            const atlas_file_glyph *g = a->find_glyph(font, index);
            if (g == nullptr)
                return f->add(path + " names a glyph that glyphs does not list");
            // codes keeps positions and not pointers, so it stays right when the atlas is copied
            // or glyphs moves in memory.
            const size_t at = (size_t)(g - a->glyphs.data());
            a->codes.emplace_back(cp, at);
            // The first code point to name a glyph becomes its own, and as the list ascends, that
            // is the lowest. If 65 and 913 share a glyph, it records 65, while codes leads to it
            // from both. A glyph no code point names keeps atlas_file_no_code_point.
            if (a->glyphs[at].codepoint == atlas_file_no_code_point)
                a->glyphs[at].codepoint = cp;
        }
    }

    // Kerning is optional: an atlas of a font without pairs may leave it out.
    if (!doc.contains("kerning"))
        return;
    const json &kern = doc["kerning"];
    if (!kern.is_array())
        return f->add("kerning is not an array");
    if (kern.size() > atlas_file_max_kerning)
        return f->add("kerning has " + std::to_string(kern.size()) + " pairs, more than " +
                      std::to_string(atlas_file_max_kerning));
    // Pairs may come in any order, and their code points need not have a glyph in the atlas. When
    // a pair is listed twice, the later amount replaces the earlier.
    for (size_t i = 0; i < kern.size() && !f->any(); i++) {
        const std::string path = "kerning[" + std::to_string(i) + "]";
        const uint32_t first =
            (uint32_t)integer(f, kern[i], "first", path, 0, sfnt_last_code_point);
        const uint32_t second =
            (uint32_t)integer(f, kern[i], "second", path, 0, sfnt_last_code_point);
        const double amount = number(f, kern[i], "amount", path, limit);
        if (!f->any())
            a->kerning[std::make_pair(first, second)] = amount;
    }
}

// One line of what a library exception says, without its "[json.exception...] "
// tag and with anything that could break the line replaced.
static std::string reason(const char *what)
{
    // The tag is removed before the length is cut, so that all 200 bytes go to the message itself.
    std::string s = what;
    if (!s.empty() && s[0] == '[') {
        const size_t close = s.find("] ");
        if (close != std::string::npos)
            s.erase(0, close + 2);
    }
    constexpr size_t longest = 200;
    if (s.size() > longest)
        s = s.substr(0, longest) + "...";
    // Runs after the cut, which may have split a multi-byte character: each byte outside printable
    // ASCII turns into one '?', so no broken sequence remains. The casts matter where char is
    // signed and such bytes would be negative.
    for (char &c : s)
        if ((unsigned char)c < 0x20 || (unsigned char)c >= 0x7F)
            c = '?';
    return s;
}

// Whether name is a plain file name: no folder, not "." or "..", nothing a
// line or a path would break on.
static bool plain_file_name(const std::string &name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // Refusing '/' keeps the joined path in the JSON's own folder. Bytes from 0x80 up pass, so
    // UTF-8 names are allowed; without the cast they would be negative where char is signed, and
    // be taken for control characters.
    for (char c : name)
        if (c == '/' || (unsigned char)c < 0x20 || c == 0x7F)
            return false;
    return true;
}

// A page's file name from the JSON: a plain name beside the JSON.
static std::string page_file(faults *f, const json &obj, const std::string &path)
{
    const json &file = member(f, obj, "file", path);
    if (f->any())
        return "";
    if (!file.is_string() || !plain_file_name(file.get<std::string>())) {
        f->add(join(path, "file") + " is not the name of a file beside the JSON");
        return "";
    }
    return file.get<std::string>();
}

// The whole document but the pages' images.
static void read_document(faults *f, const json &doc, atlas_file *out)
{
    // Fills out in the order the parts depend on each other: px before every length limit, pages
    // before the glyph rectangles they bound, fonts before the glyphs that refer to them. Only
    // pages is cleared here; the other lists are added to, so out should come in empty.
    if (!doc.is_object())
        return f->add("the document is not an object");
    const json &generator = member(f, doc, "generator", "");
    if (f->any())
        return;
    // A generator that is not a string compares unequal as well and ends here, shown as its JSON
    // text.
    if (generator != atlas_file_generator)
        return f->add("generator " + reason(generator.dump().c_str()) + " is not \"" +
                      atlas_file_generator + "\"");
    const json &atlas = member(f, doc, "atlas", "");
    out->px = (double)integer(f, atlas, "px", "atlas", 1, atlas_file_max_px);
    out->distance_range = positive(f, atlas, "distance_range", "atlas", atlas_file_max_range);
    if (f->any())
        return;
    // Optional members are looked up with contains only after any() was clear, when atlas is known
    // to be an object and not the neutral null.
    if (atlas.contains("y_origin") && atlas["y_origin"] != "top")
        return f->add("atlas.y_origin is not \"top\"");
    // Atlases written before the type was recorded are msdf.
    if (atlas.contains("type") && atlas["type"] != "msdf" && atlas["type"] != "mtsdf")
        return f->add("atlas.type is neither \"msdf\" nor \"mtsdf\"");
    out->true_distance = atlas.contains("type") && atlas["type"] == "mtsdf";
    // The first page stands in the atlas itself; an atlas of several
    // lists them all.
    atlas_file_page first;
    first.file = page_file(f, atlas, "atlas");
    first.width = (int)integer(f, atlas, "width", "atlas", 1, atlas_file_max_side);
    first.height = (int)integer(f, atlas, "height", "atlas", 1, atlas_file_max_side);
    if (f->any())
        return;
    out->pages.clear();
    if (atlas.contains("pages")) {
        const json &list = atlas["pages"];
        // Checked before the loop, so the number of pages read is bounded however long the list
        // is.
        if (!list.is_array() || list.empty() || list.size() > (size_t)atlas_file_max_pages)
            return f->add("atlas.pages is not a list of 1 to " +
                          std::to_string(atlas_file_max_pages) + " pages");
        for (size_t k = 0; k < list.size(); k++) {
            const std::string path = "atlas.pages[" + std::to_string(k) + "]";
            atlas_file_page page;
            page.file = page_file(f, list[k], path);
            page.width = (int)integer(f, list[k], "width", path, 1, atlas_file_max_side);
            page.height = (int)integer(f, list[k], "height", path, 1, atlas_file_max_side);
            if (f->any())
                return;
            out->pages.push_back(std::move(page));
        }
        // The first page is described twice, in the atlas and in the list, and both must agree;
        // otherwise a reader that knows only the atlas's own fields would see another image than
        // one that follows the list.
        const atlas_file_page &p0 = out->pages[0];
        if (p0.file != first.file || p0.width != first.width || p0.height != first.height)
            return f->add("atlas.pages[0] is not the atlas's own file and size");
    } else {
        out->pages.push_back(std::move(first));
    }
    // Each page carries the type itself, because atlas_file_decode_png is given a page and not the
    // atlas.
    for (atlas_file_page &page : out->pages)
        page.true_distance = out->true_distance;
    const double limit = atlas_file_max_length(out->px);
    const json &font = member(f, doc, "font", "");
    out->ascender = number(f, font, "ascender", "font", limit);
    out->descender = number(f, font, "descender", "font", limit);
    out->line_height = positive(f, font, "line_height", "font", limit);
    // Version 1 keys glyphs by code point; 2 by font and glyph index.
    const int64_t version = integer(f, doc, "version", "", 1, INT32_MAX);
    if (f->any())
        return;
    // The range above reaches INT32_MAX so that a newer version gets this message and not one
    // about a range.
    if (version > atlas_file_version)
        return f->add("version " + std::to_string(version) + " is newer than this program reads (" +
                      std::to_string(atlas_file_version) + ")");
    // Only version 2 fills fonts, and read_fonts refuses an empty list. That is why read_glyphs
    // can tell the two layouts apart by whether fonts is empty.
    if (version == 2)
        read_fonts(f, doc, out);
    if (!f->any())
        read_glyphs(f, doc, out);
}

// Works on text alone and opens no file: the pages come out with names and sizes but no texels.
// json_name serves only the messages. When it returns -1, out may be partly filled and must not be
// used.
int atlas_file_parse(const std::string &json_name, const std::string &text, atlas_file *out,
                     std::string *error)
{
    json doc;
    try {
        doc = json::parse(text.begin(), text.end());
    } catch (const json::parse_error &e) {
        *error = json_name + ": not valid JSON (byte " + std::to_string(e.byte) + ")";
        return -1;
    } catch (const json::exception &e) {
        // A number beyond a double's range (1e400) is one.
        *error = json_name + ": not valid JSON: " + reason(e.what());
        return -1;
    }

    // The JSON library's own exceptions (a number it cannot hold, a type
    // it was not asked about) are caught here, where it is called.
    faults f;
    try {
        read_document(&f, doc, out);
    } catch (const json::exception &e) {
        // add keeps an earlier fault if there is one, so the exception's text appears only when it
        // is the first thing that went wrong.
        f.add(reason(e.what()));
    }
    if (f.any()) {
        *error = json_name + ": " + f.first;
        return -1;
    }
    return 0;
}

// The colour types of a PNG's header, as a reader of the atlas would see them.
static const char *png_kind(int colour_type)
{
    switch (colour_type) {
    case 0: return "grey";
    case 2: return "RGB";
    case 3: return "palette";
    case 4: return "grey with alpha";
    case 6: return "RGBA";
    default: return "unknown";
    }
}

// Turns the bytes in page->png into page->rgb and, for an mtsdf page, page->alpha. The page's
// width, height and true_distance must be set from the JSON, since the image is checked against
// them. The PNG bytes are left in place. The cheap checks come first and the decoding last.
int atlas_file_decode_png(const std::string &json_name, atlas_file_page *page,
                          std::string *error)
{
    const std::vector<unsigned char> &png = page->png;
    const std::string &png_name = page->path.empty() ? page->file : page->path;
    if (png.size() < sizeof output_png_signature ||
        std::memcmp(png.data(), output_png_signature, sizeof output_png_signature) != 0) {
        *error = png_name + ": not a PNG file";
        return -1;
    }
    // stb_image takes the length as an int, so a longer buffer could not be passed to it.
    if (png.size() > (size_t)INT32_MAX) {
        *error = png_name + ": too large";
        return -1;
    }
    // The header chunk comes first: its bit depth and colour type say
    // whether the texels are the writer's bytes. A decoder would convert grey,
    // palette or 16-bit images to 8-bit RGB, drawing from converted values.
    static const unsigned char ihdr[8] = { 0, 0, 0, 13, 'I', 'H', 'D', 'R' };
    // 33 bytes are the 8 of the signature and the 25 of the header chunk: 4 of length, 4 of type,
    // 13 of data and 4 of checksum. With that many present, the fixed offsets below stay inside
    // the buffer.
    if (png.size() < 33 || std::memcmp(png.data() + 8, ihdr, sizeof ihdr) != 0) {
        *error = png_name + ": not a readable PNG: no header chunk";
        return -1;
    }
    // The header's data starts at byte 16 with width and height, 4 bytes each, which puts the bit
    // depth at 24 and the colour type at 25.
    const int depth = png[24], colour_type = png[25];
    const int atlas_type = page->true_distance ? 6 : 2;
    if (depth != 8 || colour_type != atlas_type) {
        *error = png_name + ": " + std::to_string(depth) + "-bit " + png_kind(colour_type) +
                 (page->true_distance ? ", not the 8-bit RGBA of an mtsdf atlas"
                                      : ", not the 8-bit RGB of an atlas");
        return -1;
    }
    // An IDAT chunk of no bytes before any other has stb_image copy nothing
    // into a buffer it has not made yet, which is undefined; no encoder
    // writes one.
    for (size_t at = 8; at + 8 <= png.size();) {
        // A chunk's length is stored high byte first and counts only its data. The casts come
        // before the shifts so that a high byte of 0x80 or more is not shifted into the sign of an
        // int.
        const size_t length = (size_t)png[at] << 24 | (size_t)png[at + 1] << 16 |
                              (size_t)png[at + 2] << 8 | png[at + 3];
        if (length == 0 && std::memcmp(png.data() + at + 4, "IDAT", 4) == 0) {
            *error = png_name + ": not a readable PNG: an empty IDAT chunk";
            return -1;
        }
        // Stops at the end chunk, or at a chunk that claims more data than is left; what is wrong
        // with the latter is for stb_image to report. The loop's condition keeps the subtraction
        // from going below 0.
        if (std::memcmp(png.data() + at + 4, "IEND", 4) == 0 || length > png.size() - at - 8)
            break;
        // 12 is the chunk's own length, type and checksum, 4 bytes each. From the header at 8 with
        // its 13 bytes of data, the walk goes on at 33.
        at += length + 12;
    }
    // The size is checked before decoding, so a PNG that claims to be huge
    // costs nothing.
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(png.data(), (int)png.size(), &w, &h, &channels)) {
        *error = png_name + ": not a readable PNG: " + stbi_failure_reason();
        return -1;
    }
    if (w != page->width || h != page->height) {
        *error = png_name + " is " + std::to_string(w) + " x " + std::to_string(h) +
                 " texels but " + json_name + " describes " + std::to_string(page->width) + " x " +
                 std::to_string(page->height);
        return -1;
    }
    // The same number of channels the header was checked for, so stb_image is asked for the texels
    // as the file has them.
    const int want = page->true_distance ? 4 : 3;
    unsigned char *pixels =
        stbi_load_from_memory(png.data(), (int)png.size(), &w, &h, &channels, want);
    if (pixels == nullptr) {
        *error = png_name + ": not a readable PNG: " + stbi_failure_reason();
        return -1;
    }
    const size_t texels = (size_t)w * (size_t)h;
    page->rgb.resize(texels * 3);
    page->alpha.clear();
    if (page->true_distance)
        page->alpha.resize(texels);
    // Splits the interleaved texels into colour and true distance. With 4 channels, texel 2 starts
    // at byte 8: bytes 8 to 10 go to rgb[6] to rgb[8], and byte 11 goes to alpha[2]. For an msdf
    // page alpha stays empty.
    for (size_t i = 0; i < texels; i++) {
        for (size_t c = 0; c < 3; c++)
            page->rgb[i * 3 + c] = pixels[i * (size_t)want + c];
        if (page->true_distance)
            page->alpha[i] = pixels[i * 4 + 3];
    }
    stbi_image_free(pixels);
    // Set last, so that a page counts as loaded only when its texels are complete;
    // atlas_file_load_pages skips the pages that have it.
    page->loaded = true;
    return 0;
}

// Reads the description only and opens no PNG, so a caller can look at the glyphs first and then
// load just the pages it needs with atlas_file_load_pages.
int atlas_file_read(const std::string &json_path, atlas_file *out, std::string *error)
{
    std::vector<unsigned char> bytes;
    if (!read_bounded(json_path, atlas_file_max_json, "an atlas's JSON", &bytes, error))
        return -1;
    if (atlas_file_parse(json_path, std::string(bytes.begin(), bytes.end()), out, error) != 0)
        return -1;
    // The pages sit beside the JSON, and only there.
    out->json_path = json_path;
    // The folder is kept with its slash: "fonts/a.json" and "a.png" give "fonts/a.png". A JSON
    // path without a slash leaves the bare name, relative to the current folder like the JSON
    // itself.
    const size_t slash = json_path.rfind('/');
    for (atlas_file_page &page : out->pages)
        page.path =
            (slash == std::string::npos ? std::string() : json_path.substr(0, slash + 1)) +
            page.file;
    return 0;
}

// Loads the pages whose entry in wanted is true; pages beyond the end of wanted are left alone. It
// stops at the first failure, but pages loaded before it stay loaded, and a later call does not
// read them again.
int atlas_file_load_pages(atlas_file *atlas, const std::vector<bool> &wanted, std::string *error)
{
    for (size_t k = 0; k < atlas->pages.size() && k < wanted.size(); k++) {
        atlas_file_page &page = atlas->pages[k];
        if (!wanted[k] || page.loaded)
            continue;
        // At most its filtered rows stored uncompressed, with room for the
        // blocks' and chunks' own bytes.
        const size_t raw = ((size_t)page.width * 3 + 1) * (size_t)page.height;
        if (!read_bounded(page.path, raw + raw / 64 + ((size_t)1 << 20), "this atlas's PNG",
                          &page.png, error) ||
            atlas_file_decode_png(atlas->json_path, &page, error) != 0)
            return -1;
    }
    return 0;
}

// The whole atlas at once. The list of wanted pages can be made only after the JSON is read, as
// the number of pages comes from it.
int atlas_file_load(const std::string &json_path, atlas_file *out, std::string *error)
{
    if (atlas_file_read(json_path, out, error) != 0)
        return -1;
    return atlas_file_load_pages(out, std::vector<bool>(out->pages.size(), true), error);
}
