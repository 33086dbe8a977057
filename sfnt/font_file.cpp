// font_file.cpp - choosing a collection's face, loading it through the font
// check, the tables read after load, and the generator's heap callbacks.
#include "font_file.h"

#include <cstdint>
#include <cstring>

#include "font_check.h"
#include "sfnt.h"
#include "util.h"

namespace {

// A collection's header: tag, version, font count, then one 32-bit offset per font.
constexpr uint64_t ttc_header_size = 12;
constexpr uint64_t ttc_offset_size = 4;

}  // namespace

static bool is_collection(const unsigned char *file)
{
    return std::memcmp(file, "ttcf", 4) == 0;
}

int font_file_faces(const unsigned char *file, int file_size)
{
    if (file == nullptr || file_size < (int)sfnt_header_size)
        return 0;
    if (!is_collection(file))
        return 1;
    const uint64_t count = sfnt_u32(file + 8);
    if (ttc_header_size + count * ttc_offset_size > (uint64_t)file_size)
        return 0;
    return count > (uint64_t)INT32_MAX ? 0 : (int)count;
}

int font_file_init(stbtt_fontinfo *info, const unsigned char *file, int file_size, int face,
                   int flags)
{
    if (file == nullptr || file_size < (int)sfnt_header_size)
        return font_file_not_font;

    int offset = 0;
    if (is_collection(file)) {
        if (!(flags & font_file_collections))
            return font_file_not_font;
        const int faces = font_file_faces(file, file_size);
        if (faces == 0)
            return font_file_not_font;
        if (face < 0 || face >= faces)
            return font_file_no_face;
        // The offset list was checked above; stb_truetype also checks the
        // collection's version.
        offset = stbtt_GetFontOffsetForIndex(file, face);
        if (offset < 0)
            return font_file_not_font;
    } else if (face != 0) {
        return font_file_no_face;
    }

    // The table directory, then every table stb_truetype reads, as it reads
    // them, before it sees them.
    if (font_check_font(file, (size_t)file_size, offset) != 0)
        return font_file_not_font;
    if (stbtt_InitFont(info, file, offset) == 0)
        return font_file_not_font;
    font_check_bind(info);
    return 0;
}

// The context is unused: every block goes through the C heap.
static void *heap_alloc(size_t size, void *ctx)
{
    (void)ctx;
    return emalloc(size);
}

static void heap_free(void *ptr, void *ctx)
{
    (void)ctx;
    efree(ptr);
}

msdf_AllocCtx font_file_heap(void)
{
    msdf_AllocCtx heap;
    heap.alloc = heap_alloc;
    heap.free = heap_free;
    heap.ctx = nullptr;
    return heap;
}

bool font_file_table(const stbtt_fontinfo *info, int file_size, const char *tag, size_t *offset,
                     size_t *length)
{
    const sfnt_view image = { info->data, file_size < 0 ? 0 : (uint64_t)file_size };
    sfnt_table t;
    if (!sfnt_find_table(image, (uint64_t)info->fontstart, tag, &t))
        return false;
    *offset = (size_t)t.off;
    *length = (size_t)t.len;
    return true;
}

static void append_utf8(std::string *out, uint32_t c)
{
    if (c < 0x80) {
        *out += (char)c;
    } else if (c < 0x800) {
        *out += (char)(0xC0 | c >> 6);
        *out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += (char)(0xE0 | c >> 12);
        *out += (char)(0x80 | (c >> 6 & 0x3F));
        *out += (char)(0x80 | (c & 0x3F));
    } else {
        *out += (char)(0xF0 | c >> 18);
        *out += (char)(0x80 | (c >> 12 & 0x3F));
        *out += (char)(0x80 | (c >> 6 & 0x3F));
        *out += (char)(0x80 | (c & 0x3F));
    }
}

std::string font_file_family(const stbtt_fontinfo *info, int file_size)
{
    // stb_truetype's own name lookup trusts the table's offsets, so the
    // naming table is read here with every offset checked.
    const sfnt_view image = { info->data, file_size < 0 ? 0 : (uint64_t)file_size };
    sfnt_table t;
    if (!sfnt_find_table(image, (uint64_t)info->fontstart, "name", &t) || t.len < 6)
        return "";
    const uint64_t name = t.off, length = t.len;
    const uint64_t count = image.u16(name + 2);
    const uint64_t strings = name + image.u16(name + 4);
    constexpr uint32_t family_id = 1, windows = 3, windows_unicode = 1, english_us = 0x409, mac = 1,
                       mac_roman = 0;
    // Best first: Windows Unicode English, any Windows Unicode, Mac Roman.
    int best_rank = 0;
    uint64_t best_off = 0, best_len = 0;
    for (uint64_t k = 0; k < count; k++) {
        const uint64_t rec = name + 6 + k * 12;
        if (rec + 12 > name + length)
            break;
        if (image.u16(rec + 6) != family_id)
            continue;
        const uint32_t platform = image.u16(rec), encoding = image.u16(rec + 2),
                       language = image.u16(rec + 4);
        int rank = 0;
        if (platform == windows && encoding == windows_unicode)
            rank = language == english_us ? 3 : 2;
        else if (platform == mac && encoding == mac_roman)
            rank = 1;
        const uint64_t off = strings + image.u16(rec + 10), len = image.u16(rec + 8);
        if (rank > best_rank && image.has(off, len)) {
            best_rank = rank;
            best_off = off;
            best_len = len;
        }
    }
    std::string out;
    const unsigned char *s = image.data + best_off;
    if (best_rank == 1) {
        // Mac Roman: its ASCII half is kept, the rest would need a table.
        for (uint64_t i = 0; i < best_len; i++)
            out += s[i] < 0x80 ? (char)s[i] : '?';
    } else if (best_rank > 1) {
        // UTF-16, big-endian; an unpaired surrogate becomes U+FFFD.
        for (uint64_t i = 0; i + 1 < best_len; i += 2) {
            uint32_t c = sfnt_u16(s + i);
            if (c >= 0xD800 && c < 0xDC00 && i + 3 < best_len) {
                const uint32_t lo = sfnt_u16(s + i + 2);
                if (lo >= 0xDC00 && lo < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                    i += 2;
                } else {
                    c = 0xFFFD;
                }
            } else if (c >= 0xD800 && c < 0xE000) {
                c = 0xFFFD;
            }
            append_utf8(&out, c);
        }
    }
    return out;
}
