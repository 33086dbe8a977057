// bench_atlas.cpp - cost of glyph_atlas build's two parallel stages, side by
// side in one run: generating and packing an atlas on one thread and on all
// cores, and encoding its PNG with stb_image_write (one thread) and with the
// tool's banded zlib encoder on one thread and on all cores.
//
//   bench_atlas [benchmark flags] [FONT]
//
// FONT, else $TR_BENCH_FONT, else DejaVu Sans; the set is Latin-1 and Latin
// Extended-A (287 glyphs) at 64 px, the tool's other defaults.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include "atlas_build.h"
#include "font_file.h"
#include "output.h"
#include "util.h"

namespace {

struct loaded_font {
    unsigned char *file = nullptr;
    int size = 0;
    stbtt_fontinfo info;
};

loaded_font font;
atlas_options options;
atlas built;

int cores()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : (int)n;
}

void build_atlas(benchmark::State &state, int threads)
{
    atlas_options opt = options;
    opt.threads = threads;
    for (auto _ : state) {
        atlas a;
        atlas_too_large too_large;
        if (atlas_build(&a, &font.info, (size_t)font.size, opt, &too_large) != 0)
            state.SkipWithError("the atlas does not build");
        benchmark::DoNotOptimize(a.pages[0].rgb.data());
    }
    state.counters["glyphs/s"] = benchmark::Counter((double)built.glyphs.size(),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void append(void *context, void *data, int size)
{
    static_cast<std::string *>(context)->append(static_cast<const char *>(data), (size_t)size);
}

void png_stb(benchmark::State &state)
{
    for (auto _ : state) {
        std::string png;
        const atlas_page &p = built.pages[0];
        stbi_write_png_to_func(append, &png, p.width, p.height, 3, p.rgb.data(), p.width * 3);
        state.counters["bytes"] = (double)png.size();
    }
}

void png_banded(benchmark::State &state, int threads)
{
    for (auto _ : state) {
        const std::string png = output_png(built.pages[0].rgb, built.pages[0].width,
                                                built.pages[0].height, 3, threads);
        state.counters["bytes"] = (double)png.size();
    }
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const char *path = argc > 1 ? argv[1] : getenv("TR_BENCH_FONT");
    if (path == nullptr)
        path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    dump_file(path, &font.file, &font.size);
    if (font_file_init(&font.info, font.file, font.size, 0, font_file_collections) != 0) {
        fprintf(stderr, "bench_atlas: %s: not a usable font file\n", path);
        return 1;
    }
    options.px = 64;
    for (uint32_t c = 32; c <= 126; c++)
        options.chars.codes.push_back(c);
    for (uint32_t c = 0xC0; c <= 0x17F; c++)
        options.chars.codes.push_back(c);
    options.threads = cores();
    atlas_too_large too_large;
    if (atlas_build(&built, &font.info, (size_t)font.size, options, &too_large) != 0) {
        fprintf(stderr, "bench_atlas: the atlas does not build\n");
        return 1;
    }

    const std::string all = std::to_string(cores()) + " threads";
    benchmark::RegisterBenchmark("atlas_build 1 thread", build_atlas, 1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("atlas_build " + all).c_str(), build_atlas, cores())
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("png stb_image_write", png_stb)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("png banded zlib 1 thread", png_banded, 1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("png banded zlib " + all).c_str(), png_banded, cores())
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    efree(font.file);
    return 0;
}
