// bench_glyphs.cpp - cost of making glyph fields, beside stb_truetype's own
// single-channel field as the baseline, and of a code point map hit.
//
//   bench_glyphs [benchmark flags] [FONT]
//
// FONT, else $TR_BENCH_FONT, else DejaVu Sans Mono. Glyphs are made as the
// atlas makes them: 32 px high, 4 texels of border, range 2/32.

#define MSDF_IMPLEMENTATION
#include "msdf_c/msdf.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>
#include <stb_truetype.h>

#include "hash.h"

namespace {

constexpr const char *default_font = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr float pixel_height = 32.0f;
constexpr int border = 4;                 // texels around the glyph box
constexpr float range = 2.0f / 32.0f;     // shape units, as the atlas passes it
constexpr unsigned first_code = 33, last_code = 126;  // printable ASCII but space

struct font {
    std::vector<unsigned char> file;
    stbtt_fontinfo info;
    float scale;
    std::vector<int> glyphs;  // first_code .. last_code
    int g;
};

font the_font;

bool load_font(const char *path)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        the_font.file.insert(the_font.file.end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok || !stbtt_InitFont(&the_font.info, the_font.file.data(), 0))
        return false;
    the_font.scale = stbtt_ScaleForPixelHeight(&the_font.info, pixel_height);
    for (unsigned c = first_code; c <= last_code; c++)
        the_font.glyphs.push_back(stbtt_FindGlyphIndex(&the_font.info, (int)c));
    the_font.g = stbtt_FindGlyphIndex(&the_font.info, 'g');
    return true;
}

// One field with the default allocator, released at once.
bool gen(int glyph)
{
    msdf_Result r;
    if (!msdf_genGlyph(&r, &the_font.info, glyph, border, the_font.scale, range, nullptr))
        return false;
    benchmark::DoNotOptimize(r.rgb);
    std::free(r.rgb);
    return true;
}

void msdf_set(benchmark::State &state)
{
    for (auto _ : state) {
        for (int glyph : the_font.glyphs) {
            if (!gen(glyph)) {
                state.SkipWithError("a printable glyph has no field");
                return;
            }
        }
    }
}

void msdf_g(benchmark::State &state)
{
    for (auto _ : state) {
        if (!gen(the_font.g)) {
            state.SkipWithError("'g' has no field");
            return;
        }
    }
}

void stbtt_set(benchmark::State &state)
{
    // stb_truetype stores onedge + pixel_dist_scale * (distance in pixels),
    // clamped to a byte. To grade distance as steeply as the atlas does, one
    // pixel must be worth the atlas's bytes per pixel: v = dist / range + 0.5
    // with dist in shape units (64 font units, so one pixel is 1 / (64 *
    // scale) of them), and the atlas spreads 255 bytes over 64 * 0.35 of v.
    // That is about 212 bytes per pixel at 32 px, so the ramp is little more
    // than a pixel wide, as in the atlas. The value does not change the cost.
    const float range_px = range * 64.0f * the_font.scale;
    const float pixel_dist_scale = 255.0f / (64.0f * 0.35f) / range_px;
    for (auto _ : state) {
        for (int glyph : the_font.glyphs) {
            int w, h, xoff, yoff;
            unsigned char *sdf = stbtt_GetGlyphSDF(&the_font.info, the_font.scale, glyph, border,
                                                   128, pixel_dist_scale, &w, &h, &xoff, &yoff);
            if (!sdf) {
                state.SkipWithError("a printable glyph has no field");
                return;
            }
            benchmark::DoNotOptimize(sdf);
            stbtt_FreeSDF(sdf, nullptr);
        }
    }
}

void hm_hit(benchmark::State &state)
{
    // A map as full as the glyph cache ever keeps it: 256 code points in 512
    // buckets, ASCII and beyond, searched in turn.
    hm_ref *hm = hm_create(512);
    std::vector<uint32_t> codes;
    for (uint32_t c = 32; c < 32 + 128; c++)
        codes.push_back(c);
    for (uint32_t c = 0x400; c < 0x400 + 128; c++)  // Cyrillic, hashed
        codes.push_back(c);
    for (uint32_t c : codes) {
        const hm_entry e = { c, nullptr };
        hm_insert(hm, &e);
    }
    size_t i = 0;
    for (auto _ : state) {
        hm_entry *b = hm_search(hm, codes[i]);
        benchmark::DoNotOptimize(b);
        if (++i == codes.size())
            i = 0;
    }
    hm_destroy(hm);
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const char *env = std::getenv("TR_BENCH_FONT");
    const char *path = argc > 1 ? argv[1] : (env && *env ? env : default_font);
    if (argc > 2 || !load_font(path)) {
        std::fprintf(stderr, "bench_glyphs: cannot load font %s\n", path);
        return 2;
    }

    benchmark::RegisterBenchmark("msdf_genGlyph 33-126", msdf_set)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("stbtt_GetGlyphSDF 33-126", stbtt_set)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("msdf_genGlyph 'g'", msdf_g)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("hm_search hit", hm_hit)->Unit(benchmark::kNanosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
