// The WebGL page in a real browser: Debian's chromium, headless, on its
// software GL, takes a screenshot of the page, which must match the CPU
// renderer's PNG for the same text and size.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <stb_image.h>

#include <unistd.h>

#include "text_support.h"

// The screenshot agrees with the CPU image where within_8 of the pixels, at
// least min_within_8, differ by 8 grey levels or fewer. The two compute the
// same function: the browser in float32 and with the texture unit's bilinear
// weights, which SwiftShader, like most GPUs, keeps to 8 fractional bits
// (1/256 texel). Where the field changes by a quarter of its range between
// neighbouring texels and the edge ramp is 25 times steeper than the field
// (range 4 at 200/32), that quantisation alone moves coverage by about 6 grey
// levels: 8 holds it with a little room. Edge pixels are a few per cent of the
// image, so a renderer wrong anywhere along the outlines (a shifted quad, a
// missing median, a different ramp) falls far below 99.5 %.
constexpr double min_within_8 = 0.995;

TEST(Page, ScreenshotMatchesCpuRender)
{
    const std::string chromium = find_on_path({ "chromium", "chromium-browser" });
    ASSERT_FALSE(chromium.empty())
        << "chromium is not installed: this test draws the page in Debian's chromium "
           "(tools/install-deps.sh installs it)";

    temp_dir dir("text_page");
    const std::string json = build_dejavu_atlas(dir);
    ASSERT_FALSE(json.empty());

    static const struct {
        const char *description;
        const char *text;
        int px;
    } cases[] = {
        { "the sample line at 48 px", "Sphinx of black quartz, judge my vow", 48 },
        { "the sample line at 200 px", "Sphinx of black quartz, judge my vow", 200 },
        // Two lines, kerned pairs and a code point the atlas lacks: the page's
        // own layout must place them as the CPU's does.
        { "two kerned lines with a missing letter at 21 px", "AVAST, Tay!\nWAVY \xC3\xA9 LOTTO",
          21 },
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        const std::string base = "case" + std::to_string(n++);
        const std::string png = dir.file((base + ".png").c_str());
        const std::string html = dir.file((base + ".html").c_str());
        const std::string shot = dir.file((base + "-shot.png").c_str());
        const std::string px = std::to_string(c.px);
        run_result r =
            run(GLYPH_ATLAS_BIN, { "render", json, c.text, "--px", px, "-o", png }, dir.path);
        ASSERT_EQ(0, r.status) << r.err;
        r = run(GLYPH_ATLAS_BIN, { "page", json, c.text, "--px", px, "-o", html }, dir.path);
        ASSERT_EQ(0, r.status) << r.err;
        const grey_image cpu = load_grey(png);
        ASSERT_GT(cpu.width, 0);

        // A fresh profile each time, no network, no sandbox only where it
        // cannot start (as root); the window leaves room below the canvas for
        // the controls, which the comparison crops away with any scrollbar.
        temp_dir profile("text_page_profile");
        std::vector<std::string> args = { "-k", "10", "60", chromium };
        for (const std::string &a : headless_chromium_args(profile.path))
            args.push_back(a);
        args.insert(args.end(), { "--window-size=" + std::to_string(std::max(cpu.width, 640)) +
                                      "," + std::to_string(cpu.height + 240),
                                  "--screenshot=" + shot, "--dump-dom" });
        args.push_back("file://" + html);
        r = run("/usr/bin/timeout", args, dir.path);
        ASSERT_EQ(0, r.status) << "chromium failed (124: it ran past 60 s):\n" << r.err;
        // The page says what it drew, or why it could not.
        const std::string drawn = "drawn " + std::to_string(cpu.width) + " x " +
                                  std::to_string(cpu.height) + " at " + px + " px";
        EXPECT_NE(std::string::npos, r.out.find(drawn)) << r.out.substr(r.out.find("status"), 200);

        const grey_image gpu = canvas_of(shot, cpu.width, cpu.height);
        const image_agreement m = compare_images(gpu, cpu);
        std::printf("%-48s %d x %d: within 8 levels %.5f, max %d, IoU %.4f, edge MAD %.2f\n",
                    c.description, cpu.width, cpu.height, m.within_8, m.max_diff, m.iou,
                    m.edge_mad);
        EXPECT_GE(m.within_8, min_within_8);
    }
}
