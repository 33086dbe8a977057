// bench_hostile.cpp - what hostile fonts cost the demo, beside what DejaVu
// Sans Mono costs it, in one run on one thread.
//
//   bench_hostile [benchmark flags]
//
// Each row is the demo's whole run on one font without its PNG: load the
// font, ask the atlas for the glyphs of "ciao mamma", release it. The fonts
// are the crafted ones of tests/data/bad-fonts/ whose glyphs once cost
// seconds (the two slow fonts from fuzzing, the quadratic loops, the empty
// CFF contours) and the costliest glyph the font check still admits: a box
// of 4 x 4 pixel heights, 1,024 contours and 2,048 edges. Each row's
// "x_mono" counter is its time over DejaVu Sans Mono's, measured first.
#include <chrono>
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "font.h"

namespace {

const char *const mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const char *const hostile[] = {
    "slow-wide-box.ttf",           "slow-far-points.otf",    "outline-quadratic-loops.ttf",
    "cff-empty-contours.otf",      "worst-admitted-glyph.ttf",
};
const char text[] = "ciao mamma";

double mono_seconds = 0;  // one demo run on DejaVu Sans Mono, the fastest of several

void demo(const std::string &path)
{
    font_atlas *at = font_init();
    if (font_load(at, path.c_str()) == 0)
        for (const char *c = text; *c; c++)
            benchmark::DoNotOptimize(font_get_glyph_texture(at, (uint32_t)*c));
    font_free(at);
}

double seconds_of_demo(const std::string &path)
{
    const auto start = std::chrono::steady_clock::now();
    demo(path);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void bm_demo(benchmark::State &state, const std::string &path)
{
    double total = 0;
    for (auto _ : state)
        total += seconds_of_demo(path);
    state.counters["x_mono"] = total / (double)state.iterations() / mono_seconds;
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    mono_seconds = seconds_of_demo(mono);
    for (int k = 0; k < 20; k++) {
        const double t = seconds_of_demo(mono);
        if (t < mono_seconds)
            mono_seconds = t;
    }
    benchmark::RegisterBenchmark("demo DejaVuSansMono.ttf", bm_demo, std::string(mono))
        ->Unit(benchmark::kMillisecond);
    for (const char *name : hostile)
        benchmark::RegisterBenchmark((std::string("demo ") + name).c_str(), bm_demo,
                                     std::string(BAD_FONTS_DIR) + "/" + name)
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("DejaVu Sans Mono: %.2f ms a run (fastest of 21)\n", mono_seconds * 1e3);
    benchmark::Shutdown();
    return 0;
}
