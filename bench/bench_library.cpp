// bench_library.cpp - the dynamic atlas against `build` on the same set and
// the same threads: 3,000 common CJK characters asked for one by one (each
// get() a request of its own, then wait()) and built at once, side by side in
// one run, with the ratio of their times.
//
//   bench_library [benchmark flags] [FONT [FACE]]
//
// The set is the first 3,000 characters of GB 2312's level 1, the 3,755
// hanzi the standard chose as the most frequently used, in the standard's
// order (rows 16-47 and the first 8 of row 48, decoded from EUC-CN with
// glibc's iconv). FONT, else $TR_BENCH_FONT, else Noto Sans CJK (face 2, the
// simplified Chinese one), which draws all of them. The tool's defaults
// otherwise: 32 px, range 4, border 4. Threads: 1 and $TR_BENCH_THREADS
// (default 4).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <iconv.h>

#include <benchmark/benchmark.h>

#include <glyph_atlas/dynamic_atlas.h>

namespace ga = glyph_atlas;

namespace {

constexpr size_t set_size = 3000;

ga::font font;
std::vector<uint32_t> chars;

// The first `count` level-1 characters of GB 2312: EUC-CN bytes B0A1 to
// D7F9, 94 to a row, as code points.
std::vector<uint32_t> gb2312_level1(size_t count)
{
    std::vector<uint32_t> out;
    iconv_t cd = iconv_open("UTF-32LE", "EUC-CN");
    if (cd == (iconv_t)-1)
        return out;
    for (unsigned row = 0xB0; row <= 0xD7 && out.size() < count; row++) {
        for (unsigned cell = 0xA1; cell <= 0xFE && out.size() < count; cell++) {
            char in[2] = { (char)row, (char)cell };
            uint32_t cp = 0;
            char *ip = in, *op = reinterpret_cast<char *>(&cp);
            size_t il = 2, ol = 4;
            if (iconv(cd, &ip, &il, &op, &ol) != (size_t)-1 && ol == 0)
                out.push_back(cp);  // row 55 ends at F9; past it there is nothing
        }
    }
    iconv_close(cd);
    return out;
}

void build(benchmark::State &state, int threads)
{
    ga::atlas_options o;
    o.code_points = chars;
    o.threads = threads;
    for (auto _ : state) {
        ga::atlas a;
        const ga::status s = ga::build_atlas(font, o, &a);
        if (!s.ok())
            state.SkipWithError(s.message.c_str());
        benchmark::DoNotOptimize(a.texels().data());
    }
}

void dynamic(benchmark::State &state, int threads)
{
    ga::dynamic_atlas_options o;
    o.page_width = o.page_height = 4096;
    o.threads = threads == 1 ? 0 : threads;  // one thread: the requesting one
    for (auto _ : state) {
        std::unique_ptr<ga::dynamic_atlas> a;
        if (!ga::dynamic_atlas::create(font, o, &a).ok())
            state.SkipWithError("no atlas");
        for (uint32_t c : chars)
            a->get(c);
        a->wait();
        state.PauseTiming();
        if (a->glyphs_packed() != chars.size() || !a->take_evicted().empty())
            state.SkipWithError("not every glyph was packed");
        a.reset();
        state.ResumeTiming();
    }
}

// Prints as the console does, and keeps each row's fastest repetition.
struct ratio_reporter : benchmark::ConsoleReporter {
    std::map<std::string, double> best;  // row -> real time
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            const std::string name = r.run_name.function_name;
            const double t = r.GetAdjustedRealTime();
            auto it = best.find(name);
            if (it == best.end() || t < it->second)
                best[name] = t;
        }
    }
};

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const char *path = argc > 1 ? argv[1] : getenv("TR_BENCH_FONT");
    int face = argc > 2 ? atoi(argv[2]) : 2;
    if (path == nullptr)
        path = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    else if (argc <= 2)
        face = 0;
    const ga::status s = ga::font::open(path, face, &font);
    if (!s.ok()) {
        fprintf(stderr, "bench_library: %s (fonts-noto-cjk has the default font)\n",
                s.message.c_str());
        return 1;
    }
    chars = gb2312_level1(set_size);
    if (chars.size() != set_size) {
        fprintf(stderr, "bench_library: glibc's iconv cannot decode EUC-CN\n");
        return 1;
    }
    size_t missing = 0;
    for (uint32_t c : chars)
        missing += font.glyph_index(c) == 0;
    printf("%zu characters of GB 2312 level 1 in %s face %d (%s), %zu missing\n", chars.size(),
           path, face, font.family().c_str(), missing);

    const char *env = getenv("TR_BENCH_THREADS");
    const int many = env ? std::max(1, atoi(env)) : 4;
    std::vector<int> counts = { 1 };
    if (many > 1)
        counts.push_back(many);
    for (int t : counts) {
        const std::string n = std::to_string(t);
        benchmark::RegisterBenchmark(("build/" + n).c_str(), build, t)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("dynamic/" + n).c_str(), dynamic, t)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nrequesting one by one against building, fastest repetitions (bound 1.2):\n");
    for (int t : counts) {
        const std::string n = std::to_string(t);
        auto b = reporter.best.find("build/" + n), d = reporter.best.find("dynamic/" + n);
        if (b != reporter.best.end() && d != reporter.best.end())
            printf("  %d thread%s: dynamic %.1f ms / build %.1f ms = %.3f\n", t, t == 1 ? "" : "s",
                   d->second, b->second, d->second / b->second);
    }
    benchmark::Shutdown();
    return 0;
}
