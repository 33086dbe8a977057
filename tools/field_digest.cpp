// field_digest.cpp - one text line per generated field, so that "did this
// change move a bit?" becomes a diff against tests/data/field_digests.txt.
//
//   field_digest [ATLAS.png]
//
// Prints, for every glyph of the table below,
//   FONT U+XXXX SIZEpx w=W h=H left=L yoff=Y fnv1a64=HASH
// where left is the pixel x of the first sample column (the generator's
// translateX), yoff the result's yOffset and HASH the FNV-1a 64 of the float
// field's bit patterns, little-endian, in stored order; or
//   FONT U+XXXX SIZEpx no outline
// for a glyph the generator refuses. Given an atlas, a last line
//   atlas NAME WxH fnv1a64=HASH
// hashes its decoded RGB texels.
//
// The tool needs only msdf.h and stb (header and libstb), so it can be built
// alone with any compiler and flags to show that the fields do not depend on
// them:
//   g++ -O3 -march=native -Itext_rendering/msdf_c -I/usr/include/stb
//       tools/field_digest.cpp -lstb -lm
//
// Range: the 32 px rows use the demo's 2/32 shape units. The other sizes use
// 4 pixels expressed in shape units, 4 / (64 * scale) in float, so that they
// also cover clash repair at a usual range.
#define MSDF_IMPLEMENTATION
#include "msdf.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <stb_image.h>
#include <stb_truetype.h>

#ifndef FIELD_DIGEST_DEJAVU_MONO
#define FIELD_DIGEST_DEJAVU_MONO "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
#endif
#ifndef FIELD_DIGEST_TEXGYRE_CURSOR
#define FIELD_DIGEST_TEXGYRE_CURSOR                                                                \
    "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrecursor-regular.otf"
#endif

namespace {

// Empty margin around every field, in texels, as in the demo's atlas.
constexpr uint32_t field_border = 4;

constexpr uint64_t fnv_offset = 0xcbf29ce484222325ull;
constexpr uint64_t fnv_prime = 0x100000001b3ull;

uint64_t fnv1a(uint64_t h, const unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= fnv_prime;
    }
    return h;
}

// The bits of each float, least significant byte first, whatever the host.
uint64_t hash_floats(const float *v, size_t n)
{
    uint64_t h = fnv_offset;
    for (size_t i = 0; i < n; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &v[i], sizeof bits);
        const unsigned char b[4] = { (unsigned char)bits, (unsigned char)(bits >> 8),
                                     (unsigned char)(bits >> 16), (unsigned char)(bits >> 24) };
        h = fnv1a(h, b, 4);
    }
    return h;
}

const char *base_name(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

struct font_file {
    const char *path;
    std::vector<unsigned char> bytes;
    stbtt_fontinfo info;
};

bool load(font_file *f)
{
    FILE *fp = std::fopen(f->path, "rb");
    if (fp == nullptr)
        return false;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
        f->bytes.insert(f->bytes.end(), buf, buf + n);
    std::fclose(fp);
    return !f->bytes.empty() && stbtt_InitFont(&f->info, f->bytes.data(), 0) != 0;
}

void *digest_alloc(size_t size, void *ctx)
{
    (void)ctx;
    return std::malloc(size);
}

void digest_free(void *ptr, void *ctx)
{
    (void)ctx;
    std::free(ptr);
}

void print_glyph(font_file *f, uint32_t code, int px)
{
    const float scale = stbtt_ScaleForPixelHeight(&f->info, (float)px);
    const float range = px == 32 ? 2.0f / 32.0f : 4.0f / (64.0f * scale);
    const int idx = stbtt_FindGlyphIndex(&f->info, (int)code);
    msdf_AllocCtx ctx = { digest_alloc, digest_free, nullptr };
    msdf_Result r;
    std::printf("%s U+%04" PRIX32 " %dpx ", base_name(f->path), code, px);
    if (!msdf_genGlyph(&r, &f->info, idx, field_border, scale, range, &ctx)) {
        std::printf("no outline\n");
        return;
    }
    // The result leaves out the first column's position; the box has it.
    msdf_FieldBox box;
    if (!msdf_fieldBox(&box, &f->info, idx, field_border, scale))
        abort();  // the field was made
    const int32_t left = box.translateX;
    const uint64_t h = hash_floats(r.rgb, (size_t)r.width * (size_t)r.height * 3);
    std::printf("w=%d h=%d left=%" PRId32 " yoff=%d fnv1a64=%016" PRIx64 "\n", r.width, r.height,
                left, r.yOffset, h);
    std::free(r.rgb);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: field_digest [ATLAS.png]\n");
        return 2;
    }
    font_file fonts[] = { { FIELD_DIGEST_DEJAVU_MONO, {}, {} },
                          { FIELD_DIGEST_TEXGYRE_CURSOR, {}, {} } };
    for (font_file &f : fonts) {
        if (!load(&f)) {
            std::fprintf(stderr, "field_digest: cannot load %s\n", f.path);
            return 1;
        }
    }

    // The atlas is read before any line is printed, so that a wrong path
    // leaves no record short of its last line behind.
    int w = 0, h = 0, n = 0;
    unsigned char *rgb = nullptr;
    if (argc == 2) {
        FILE *fp = std::fopen(argv[1], "rb");
        if (fp == nullptr) {
            std::fprintf(stderr, "field_digest: cannot open %s: %s\n", argv[1],
                         std::strerror(errno));
            return 1;
        }
        rgb = stbi_load_from_file(fp, &w, &h, &n, 3);
        std::fclose(fp);
        if (rgb == nullptr) {
            std::fprintf(stderr, "field_digest: %s is not an image stb_image reads (%s)\n", argv[1],
                         stbi_failure_reason());
            return 1;
        }
    }

    // Printable ASCII at the atlas's size; a few glyphs with curves, corners
    // and holes small and large.
    const char few[] = "&@AQgs";
    for (font_file &f : fonts) {
        for (uint32_t c = 32; c <= 126; ++c)
            print_glyph(&f, c, 32);
        for (int px : { 16, 96 })
            for (const char *c = few; *c; ++c)
                print_glyph(&f, (uint32_t)(unsigned char)*c, px);
    }

    if (rgb != nullptr) {
        const uint64_t hash = fnv1a(fnv_offset, rgb, (size_t)w * (size_t)h * 3);
        std::printf("atlas %s %dx%d fnv1a64=%016" PRIx64 "\n", base_name(argv[1]), w, h, hash);
        stbi_image_free(rgb);
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
