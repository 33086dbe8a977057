// bench_glyphs.cpp - cost of making glyph fields: the generator, its baseline
// (bench/msdf_baseline.h, every pixel against every edge), stb_truetype's
// single-channel stbtt_GetGlyphSDF and FreeType's SDF renderer, side by side
// in one run on one thread, then the ratios; and a code point map hit.
//
//   bench_glyphs [benchmark flags] [FONT...]
//
// FONT..., else $TR_BENCH_FONT, else DejaVu Sans Mono and TeX Gyre Cursor.
// Each row makes the fields of code points 33-126 at one pixel height (16,
// 32, 64, 128), with 4 pixels of border; the generator gets the atlas's range
// 2/32 at 32 px and 4 pixels (in shape units) elsewhere, as the recorded
// digests do. stb_truetype pads by the same 4 pixels and FreeType spreads
// over them, at the generator's scale (stbtt_ScaleForPixelHeight).
//
// stb_truetype's SDF measures lines and quadratics only: on a CFF font it
// skips every cubic segment, so its row there does less than the job.
//
// On a busy machine, run with --benchmark_repetitions=5 and
// --benchmark_enable_random_interleaving=true: the ratios then take each
// row's fastest repetition.

#define MSDF_IMPLEMENTATION
#include "msdf_c/msdf.h"

#include "msdf_baseline.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include <stb_truetype.h>
#include <unistd.h>

#include "hash.h"

namespace {

const char *const default_fonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrecursor-regular.otf",
};
const int pixel_heights[] = { 16, 32, 64, 128 };
const int true_heights[] = { 32, 128 };
constexpr int border = 4;  // texels around the glyph box; FreeType's spread
constexpr unsigned first_code = 33, last_code = 126;  // printable ASCII but space

struct font {
    std::string path, name;
    std::vector<unsigned char> file;
    stbtt_fontinfo info;
    std::vector<int> glyphs;  // first_code .. last_code
    FT_Face face = nullptr;
};

FT_Library ft_library;
std::vector<font *> fonts;

bool load_font(font *f)
{
    FILE *in = std::fopen(f->path.c_str(), "rb");
    if (!in)
        return false;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        f->file.insert(f->file.end(), buf, buf + n);
    const bool ok = !std::ferror(in);
    std::fclose(in);
    if (!ok || !stbtt_InitFont(&f->info, f->file.data(), 0))
        return false;
    for (unsigned c = first_code; c <= last_code; c++)
        f->glyphs.push_back(stbtt_FindGlyphIndex(&f->info, (int)c));
    if (FT_New_Memory_Face(ft_library, f->file.data(), (FT_Long)f->file.size(), 0, &f->face))
        return false;
    const size_t slash = f->path.find_last_of('/');
    f->name = slash == std::string::npos ? f->path : f->path.substr(slash + 1);
    return true;
}

struct setting {
    float scale;  // pixels per font unit
    float range;  // the generator's, shape units
};

setting settings(const font &f, int px)
{
    setting s;
    s.scale = stbtt_ScaleForPixelHeight(&f.info, (float)px);
    s.range = px == 32 ? 2.0f / 32.0f : 4.0f / (64.0f * s.scale);
    return s;
}

void msdf_new(benchmark::State &state, const font *f, int px)
{
    const setting s = settings(*f, px);
    for (auto _ : state) {
        for (int glyph : f->glyphs) {
            msdf_Result r;
            if (!msdf_genGlyph(&r, const_cast<stbtt_fontinfo *>(&f->info), glyph, border, s.scale,
                               s.range, nullptr)) {
                state.SkipWithError("a printable glyph has no field");
                return;
            }
            benchmark::DoNotOptimize(r.rgb);
            std::free(r.rgb);
        }
    }
}

// msdf_genGlyphTrue: with the true field beside the channels (mtsdf, clash
// repair alone) or with the correction and no true field kept (the msdf atlas
// that glyph_atlas build makes by default); range 4 pixels at every size.
void msdf_true(benchmark::State &state, const font *f, int px, bool keep_field, int correction)
{
    const float scale = stbtt_ScaleForPixelHeight(&f->info, (float)px);
    const float range = 4.0f / (64.0f * scale);
    for (auto _ : state) {
        for (int glyph : f->glyphs) {
            msdf_Result r;
            float *field = nullptr;
            if (!msdf_genGlyphTrue(&r, keep_field ? &field : nullptr,
                                   const_cast<stbtt_fontinfo *>(&f->info), glyph, border, scale,
                                   range, correction, nullptr)) {
                state.SkipWithError("a printable glyph has no field");
                return;
            }
            benchmark::DoNotOptimize(r.rgb);
            std::free(r.rgb);
            std::free(field);
        }
    }
}

void msdf_plain4(benchmark::State &state, const font *f, int px)
{
    msdf_true(state, f, px, false, msdf_correction_clash);
}

void mtsdf(benchmark::State &state, const font *f, int px)
{
    msdf_true(state, f, px, true, msdf_correction_clash);
}

void msdf_corrected(benchmark::State &state, const font *f, int px)
{
    msdf_true(state, f, px, false, msdf_correction_true);
}

void mtsdf_corrected(benchmark::State &state, const font *f, int px)
{
    msdf_true(state, f, px, true, msdf_correction_true);
}

void msdf_old(benchmark::State &state, const font *f, int px)
{
    const setting s = settings(*f, px);
    for (auto _ : state) {
        for (int glyph : f->glyphs) {
            msdf_Result r;
            if (!msdf_baseline::msdf_genGlyph(&r, const_cast<stbtt_fontinfo *>(&f->info), glyph,
                                              border, s.scale, s.range, nullptr)) {
                state.SkipWithError("a printable glyph has no field");
                return;
            }
            benchmark::DoNotOptimize(r.rgb);
            std::free(r.rgb);
        }
    }
}

// The outline import alone, with or without the orientation that ends it:
// what orienting costs a glyph that needs no mending.
void outline_import(benchmark::State &state, const font *f, bool orient)
{
    msdf_AllocCtx ctx = { msdf__alloc, msdf__free, nullptr };
    for (auto _ : state) {
        for (int glyph : f->glyphs) {
            stbtt_vertex *verts = nullptr;
            const int n = msdf__glyphShape(&f->info, glyph, &verts, &ctx);
            msdf__Work work;
            std::memset(&work, 0, sizeof work);
            if (n > 0 && msdf__importVertices(&work, verts, n, &ctx) > 0) {
                if (f->info.cff.size > 0)
                    msdf__reverseContours(work.contour_data, work.contour_count);
                if (orient)
                    benchmark::DoNotOptimize(
                        msdf__orientContours(work.contour_data, work.contour_count, &ctx));
            }
            benchmark::DoNotOptimize(work.contour_data);
            msdf__releaseWork(&work, &ctx, 0);
            msdf__release(&ctx, verts);
        }
    }
}

void stbtt_sdf(benchmark::State &state, const font *f, int px)
{
    // 128 on the outline, 0 and 255 at the border's width away on either
    // side; the value does not change the cost.
    const setting s = settings(*f, px);
    const float pixel_dist_scale = 128.0f / (float)border;
    for (auto _ : state) {
        for (int glyph : f->glyphs) {
            int w, h, xoff, yoff;
            unsigned char *sdf = stbtt_GetGlyphSDF(&f->info, s.scale, glyph, border, 128,
                                                   pixel_dist_scale, &w, &h, &xoff, &yoff);
            if (!sdf) {
                state.SkipWithError("a printable glyph has no field");
                return;
            }
            benchmark::DoNotOptimize(sdf);
            stbtt_FreeSDF(sdf, nullptr);
        }
    }
}

// FreeType at stb_truetype's scale: a nominal size of scale * units per em
// pixels (26.6 fixed point), so both measure the same outline in pixels.
bool ft_size(const font *f, int px)
{
    const setting s = settings(*f, px);
    const double ppem = (double)s.scale * (double)f->face->units_per_EM;
    return FT_Set_Char_Size(f->face, 0, (FT_F26Dot6)std::lround(ppem * 64.0), 72, 72) == 0;
}

void freetype_sdf(benchmark::State &state, const font *f, int px)
{
    if (!ft_size(f, px)) {
        state.SkipWithError("FreeType refuses the size");
        return;
    }
    for (auto _ : state) {
        for (int glyph : f->glyphs) {
            if (FT_Load_Glyph(f->face, (FT_UInt)glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) ||
                FT_Render_Glyph(f->face->glyph, FT_RENDER_MODE_SDF)) {
                state.SkipWithError("FreeType made no field");
                return;
            }
            benchmark::DoNotOptimize(f->face->glyph->bitmap.buffer);
        }
    }
}

void msdf_g(benchmark::State &state, const font *f)
{
    const setting s = settings(*f, 32);
    const int g = stbtt_FindGlyphIndex(&f->info, 'g');
    for (auto _ : state) {
        msdf_Result r;
        if (!msdf_genGlyph(&r, const_cast<stbtt_fontinfo *>(&f->info), g, border, s.scale, s.range,
                           nullptr)) {
            state.SkipWithError("'g' has no field");
            return;
        }
        benchmark::DoNotOptimize(r.rgb);
        std::free(r.rgb);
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

// A flag's value as the library reads it: false for "false", "no", "off",
// "0", "f" and "n" (any case), true for anything else.
bool truthy(std::string v)
{
    for (char &c : v)
        c = (char)std::tolower((unsigned char)c);
    return !(v == "false" || v == "no" || v == "off" || v == "0" || v == "f" || v == "n");
}

// The console options the library gives its own reporter, which it does not
// apply to one passed in: colour per --benchmark_color (or BENCHMARK_COLOR;
// "auto", the default, only on a terminal), tables of counters per
// --benchmark_counters_tabular. Read before the library takes its flags out.
benchmark::ConsoleReporter::OutputOptions console_options(int argc, char **argv)
{
    const char *env = std::getenv("BENCHMARK_COLOR");
    std::string color = env && *env ? env : "auto";
    bool tabular = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--benchmark_color=", 0) == 0)
            color = a.substr(a.find('=') + 1);
        else if (a == "--benchmark_counters_tabular")
            tabular = true;
        else if (a.rfind("--benchmark_counters_tabular=", 0) == 0)
            tabular = truthy(a.substr(a.find('=') + 1));
    }
    const char *term = std::getenv("TERM");
    const bool on_terminal =
        isatty(STDOUT_FILENO) && term && *term && std::strcmp(term, "dumb") != 0;
    const bool colour = color == "auto" ? on_terminal : truthy(color);
    return (benchmark::ConsoleReporter::OutputOptions)(
        (colour ? benchmark::ConsoleReporter::OO_Color : 0) |
        (tabular ? benchmark::ConsoleReporter::OO_Tabular : 0));
}

// The console report as usual, and each row's CPU time kept for the ratios:
// with repetitions, the fastest one, which a busy machine disturbed least.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    explicit ratio_reporter(OutputOptions opts) : ConsoleReporter(opts) {}
    std::map<std::string, double> cpu;  // row name -> CPU time per iteration, microseconds

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const double t =
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6;
            auto it = cpu.find(run.benchmark_name());
            if (it == cpu.end())
                cpu.emplace(run.benchmark_name(), t);
            else if (t < it->second)
                it->second = t;
        }
    }
};

std::string row(const char *what, const font &f, int px)
{
    return std::string(what) + " " + f.name + " " + std::to_string(px) + "px";
}

// A row whose cost does not depend on the pixel height.
std::string row(const char *what, const font &f)
{
    return std::string(what) + " " + f.name;
}

// v in a column of width w, or "-" when it was not measured.
void cell(double v, int w, int precision)
{
    if (std::isnan(v))
        std::printf(" %*s", w, "-");
    else
        std::printf(" %*.*f", w, precision, v);
}

// The table of the rows that ran: a filter may leave out fonts, sizes or
// whole methods, whose cells show "-".
void print_ratios(const ratio_reporter &rep)
{
    auto get = [&](const std::string &name) {
        auto it = rep.cpu.find(name);
        return it == rep.cpu.end() ? NAN : it->second;
    };
    const double glyphs = last_code - first_code + 1;
    bool header = false;
    for (const font *f : fonts) {
        double prev = NAN;
        for (int px : pixel_heights) {
            const double old_t = get(row("baseline", *f, px)) / glyphs;
            const double new_t = get(row("msdf", *f, px)) / glyphs;
            const double stb_t = get(row("stbtt_GetGlyphSDF", *f, px)) / glyphs;
            const double ft_t = get(row("FreeType_SDF", *f, px)) / glyphs;
            const double x2 = new_t / prev;
            prev = new_t;
            if (std::isnan(old_t) && std::isnan(new_t) && std::isnan(stb_t) && std::isnan(ft_t))
                continue;
            if (!header) {
                std::printf(
                    "\nPer glyph, microseconds of CPU; ratios are the other's time over the "
                    "generator's (above 1: the generator is faster).\n");
                std::printf("%-30s %6s %10s %10s %10s %10s %9s %9s %9s %8s\n", "font", "px",
                            "baseline", "msdf", "stbtt", "FreeType", "base/new", "stbtt/new",
                            "FT/new", "x2 cost");
                header = true;
            }
            std::printf("%-30s %6d", f->name.c_str(), px);
            for (double t : { old_t, new_t, stb_t, ft_t })
                cell(t, 10, 1);
            for (double t : { old_t, stb_t, ft_t })
                cell(t / new_t, 9, 2);
            cell(x2, 8, 2);
            std::printf("\n");
        }
    }
    if (header)
        std::printf("x2 cost: the generator's time over its time at half the pixel height.\n");

    bool true_header = false;
    for (const font *f : fonts) {
        for (int px : true_heights) {
            const double plain = get(row("msdf range4", *f, px)) / glyphs;
            const double mt = get(row("mtsdf", *f, px)) / glyphs;
            const double cor = get(row("msdf corrected", *f, px)) / glyphs;
            const double both = get(row("mtsdf corrected", *f, px)) / glyphs;
            if (std::isnan(plain) && std::isnan(mt) && std::isnan(cor) && std::isnan(both))
                continue;
            if (!true_header) {
                std::printf("\nThe true distance and the correction (range 4 px), per glyph, "
                            "microseconds of CPU; ratios over msdf_genGlyph's time at the same "
                            "range.\n");
                std::printf("%-30s %6s %10s %10s %10s %10s %9s %9s %9s\n", "font", "px", "msdf",
                            "mtsdf", "corrected", "mtsdf+cor", "mtsdf/", "corr/", "both/");
                true_header = true;
            }
            std::printf("%-30s %6d", f->name.c_str(), px);
            for (double t : { plain, mt, cor, both })
                cell(t, 10, 1);
            for (double t : { mt, cor, both })
                cell(t / plain, 9, 2);
            std::printf("\n");
        }
    }
    for (const font *f : fonts) {
        const double plain = get(row("import", *f)) / glyphs;
        const double oriented = get(row("import+orient", *f)) / glyphs;
        const double field16 = get(row("msdf", *f, 16)) / glyphs;
        if (std::isnan(plain) || std::isnan(oriented))
            continue;
        std::printf("%-30s outline import %.2f us a glyph, oriented %.2f: orienting adds %.2f us, "
                    "%.1f%% of a 16 px field\n",
                    f->name.c_str(), plain, oriented, oriented - plain,
                    100.0 * (oriented - plain) / field16);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    const benchmark::ConsoleReporter::OutputOptions console = console_options(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (FT_Init_FreeType(&ft_library)) {
        std::fprintf(stderr, "bench_glyphs: cannot start FreeType\n");
        return 2;
    }
    FT_Int spread = border;
    if (FT_Property_Set(ft_library, "sdf", "spread", &spread)) {
        std::fprintf(stderr, "bench_glyphs: FreeType has no SDF renderer\n");
        return 2;
    }
    std::vector<std::string> paths;
    const char *env = std::getenv("TR_BENCH_FONT");
    for (int i = 1; i < argc; ++i)
        paths.push_back(argv[i]);
    if (paths.empty() && env && *env)
        paths.push_back(env);
    if (paths.empty())
        paths.assign(std::begin(default_fonts), std::end(default_fonts));
    for (const std::string &path : paths) {
        font *f = new font;
        f->path = path;
        if (!load_font(f)) {
            std::fprintf(stderr, "bench_glyphs: cannot load font %s\n", path.c_str());
            return 2;
        }
        fonts.push_back(f);
    }

    for (const font *f : fonts) {
        for (int px : pixel_heights) {
            benchmark::RegisterBenchmark(row("baseline", *f, px).c_str(), msdf_old, f, px)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(row("msdf", *f, px).c_str(), msdf_new, f, px)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(row("stbtt_GetGlyphSDF", *f, px).c_str(), stbtt_sdf, f, px)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(row("FreeType_SDF", *f, px).c_str(), freetype_sdf, f, px)
                ->Unit(benchmark::kMicrosecond);
        }
        for (int px : true_heights) {
            benchmark::RegisterBenchmark(row("msdf range4", *f, px).c_str(), msdf_plain4, f, px)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(row("mtsdf", *f, px).c_str(), mtsdf, f, px)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(row("msdf corrected", *f, px).c_str(), msdf_corrected, f,
                                         px)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(row("mtsdf corrected", *f, px).c_str(), mtsdf_corrected,
                                         f, px)
                ->Unit(benchmark::kMicrosecond);
        }
        benchmark::RegisterBenchmark(("msdf 'g' " + f->name + " 32px").c_str(), msdf_g, f)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(row("import", *f).c_str(), outline_import, f, false)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(row("import+orient", *f).c_str(), outline_import, f, true)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("hm_search hit", hm_hit)->Unit(benchmark::kNanosecond);
    ratio_reporter reporter(console);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    benchmark::Shutdown();
    for (font *f : fonts) {
        FT_Done_Face(f->face);
        delete f;
    }
    FT_Done_FreeType(ft_library);
    return 0;
}
