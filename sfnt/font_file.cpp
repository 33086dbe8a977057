// font_file.cpp - checking a font's table directory, choosing a collection's
// face, and the generator's heap callbacks.
#include "font_file.h"

#include <cstdint>
#include <cstring>

#include "font_check.h"
#include "util.h"

namespace {

// Sizes of the sfnt header and of one table record, in bytes.
constexpr uint64_t sfnt_header_size = 12;
constexpr uint64_t sfnt_record_size = 16;

// A collection's header: tag, version, font count, then one 32-bit offset per font.
constexpr uint64_t ttc_header_size = 12;
constexpr uint64_t ttc_offset_size = 4;

}  // namespace

static uint32_t read_be16(const unsigned char *p)
{
    return (uint32_t)p[0] << 8 | (uint32_t)p[1];
}

static uint32_t read_be32(const unsigned char *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

static bool is_collection(const unsigned char *file)
{
    return std::memcmp(file, "ttcf", 4) == 0;
}

// The table directory at offset and every table it names lie inside the
// image. All sums are 64-bit: two u32 fields cannot overflow them.
static bool directory_fits(const unsigned char *file, uint64_t size, uint64_t offset)
{
    if (offset + sfnt_header_size > size)
        return false;
    const uint64_t num_tables = read_be16(file + offset + 4);
    if (offset + sfnt_header_size + num_tables * sfnt_record_size > size)
        return false;
    for (uint64_t k = 0; k < num_tables; k++) {
        const unsigned char *rec = file + offset + sfnt_header_size + k * sfnt_record_size;
        const uint64_t end = (uint64_t)read_be32(rec + 8) + (uint64_t)read_be32(rec + 12);
        if (end > size)
            return false;
    }
    return true;
}

int font_file_faces(const unsigned char *file, int file_size)
{
    if (file == nullptr || file_size < (int)sfnt_header_size)
        return 0;
    if (!is_collection(file))
        return 1;
    const uint64_t count = read_be32(file + 8);
    if (ttc_header_size + count * ttc_offset_size > (uint64_t)file_size)
        return 0;
    return count > (uint64_t)INT32_MAX ? 0 : (int)count;
}

int font_file_init(stbtt_fontinfo *info, const unsigned char *file, int file_size, int face,
                   int flags)
{
    if (file == nullptr || file_size < (int)sfnt_header_size)
        return font_file_not_font;
    const uint64_t size = (uint64_t)file_size;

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

    if (!directory_fits(file, size, (uint64_t)offset))
        return font_file_not_font;
    // Every table stb_truetype reads, as it reads them, before it sees them.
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

// The offset and length of the table tag of the font at fontstart, or false.
static bool find_table(const unsigned char *file, uint64_t size, uint64_t fontstart,
                       const char *tag, uint64_t *offset, uint64_t *length)
{
    if (fontstart + sfnt_header_size > size)
        return false;
    const uint64_t num_tables = read_be16(file + fontstart + 4);
    for (uint64_t k = 0; k < num_tables; k++) {
        const uint64_t rec = fontstart + sfnt_header_size + k * sfnt_record_size;
        if (rec + sfnt_record_size > size)
            return false;
        if (std::memcmp(file + rec, tag, 4) != 0)
            continue;
        *offset = read_be32(file + rec + 8);
        *length = read_be32(file + rec + 12);
        return *offset + *length <= size;
    }
    return false;
}

bool font_file_table(const stbtt_fontinfo *info, int file_size, const char *tag, size_t *offset,
                     size_t *length)
{
    const uint64_t size = file_size < 0 ? 0 : (uint64_t)file_size;
    uint64_t off = 0, len = 0;
    if (!find_table(info->data, size, (uint64_t)info->fontstart, tag, &off, &len))
        return false;
    *offset = (size_t)off;
    *length = (size_t)len;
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
    const unsigned char *file = info->data;
    const uint64_t size = file_size < 0 ? 0 : (uint64_t)file_size;
    uint64_t name = 0, length = 0;
    if (!find_table(file, size, (uint64_t)info->fontstart, "name", &name, &length) || length < 6)
        return "";
    const uint64_t count = read_be16(file + name + 2);
    const uint64_t strings = name + read_be16(file + name + 4);
    constexpr uint32_t family_id = 1, windows = 3, windows_unicode = 1, english_us = 0x409, mac = 1,
                       mac_roman = 0;
    // Best first: Windows Unicode English, any Windows Unicode, Mac Roman.
    int best_rank = 0;
    uint64_t best_off = 0, best_len = 0;
    for (uint64_t k = 0; k < count; k++) {
        const uint64_t rec = name + 6 + k * 12;
        if (rec + 12 > name + length)
            break;
        const unsigned char *r = file + rec;
        if (read_be16(r + 6) != family_id)
            continue;
        const uint32_t platform = read_be16(r), encoding = read_be16(r + 2),
                       language = read_be16(r + 4);
        int rank = 0;
        if (platform == windows && encoding == windows_unicode)
            rank = language == english_us ? 3 : 2;
        else if (platform == mac && encoding == mac_roman)
            rank = 1;
        const uint64_t off = strings + read_be16(r + 10), len = read_be16(r + 8);
        if (rank > best_rank && off + len <= size) {
            best_rank = rank;
            best_off = off;
            best_len = len;
        }
    }
    std::string out;
    const unsigned char *s = file + best_off;
    if (best_rank == 1) {
        // Mac Roman: its ASCII half is kept, the rest would need a table.
        for (uint64_t i = 0; i < best_len; i++)
            out += s[i] < 0x80 ? (char)s[i] : '?';
    } else if (best_rank > 1) {
        // UTF-16, big-endian; an unpaired surrogate becomes U+FFFD.
        for (uint64_t i = 0; i + 1 < best_len; i += 2) {
            uint32_t c = read_be16(s + i);
            if (c >= 0xD800 && c < 0xDC00 && i + 3 < best_len) {
                const uint32_t lo = read_be16(s + i + 2);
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
