// The WebGL page in a real browser: Debian's chromium, headless, on its
// software GL, takes a screenshot of the page, which must match the CPU
// renderer's PNG for the same text and size.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>

#include <unistd.h>

#include "text_support.h"

namespace {

// The browser, found on PATH as Debian installs it; empty when absent.
std::string find_chromium()
{
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        for (const char *name : { "chromium", "chromium-browser" }) {
            const std::string candidate = dirs.substr(start, end - start) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

// The screenshot's top-left width x height pixels, where the canvas sits, as
// grey; a pixel whose channels differ (a colour the canvas cannot make)
// becomes the channel furthest from the green one, so it cannot pass unseen.
grey_image canvas_of(const std::string &screenshot, int width, int height)
{
    grey_image img;
    int w = 0, h = 0, channels = 0;
    unsigned char *p = stbi_load(screenshot.c_str(), &w, &h, &channels, 3);
    if (p == nullptr || w < width || h < height) {
        ADD_FAILURE() << "screenshot " << w << " x " << h << " cannot hold the " << width << " x "
                      << height << " canvas";
        stbi_image_free(p);
        return img;
    }
    img.width = width;
    img.height = height;
    img.px.resize((size_t)width * (size_t)height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const unsigned char *c = p + ((size_t)y * (size_t)w + (size_t)x) * 3;
            const int g = c[1];
            const int r_off = std::abs((int)c[0] - g), b_off = std::abs((int)c[2] - g);
            img.px[(size_t)y * (size_t)width + (size_t)x] =
                (unsigned char)(r_off >= b_off ? c[0] : c[2]);
        }
    stbi_image_free(p);
    return img;
}

// npm's harfbuzzjs, fetched once into the build's cache folder; empty (and
// the reason in *why) when npm cannot fetch it.
std::string harfbuzzjs(std::string *why)
{
    const std::string cache = NPM_CACHE_DIR;
    const std::string package = cache + "/harfbuzzjs-0.4.9/package";
    if (access((package + "/hb.wasm").c_str(), R_OK) == 0)
        return package;
    std::filesystem::create_directories(cache + "/harfbuzzjs-0.4.9");
    const run_result r = run("/bin/sh",
                             { "-c", "npm pack --silent harfbuzzjs@0.4.9 >/dev/null && "
                                     "tar -xzf harfbuzzjs-0.4.9.tgz && rm harfbuzzjs-0.4.9.tgz" },
                             cache + "/harfbuzzjs-0.4.9");
    if (r.status != 0 || access((package + "/hb.wasm").c_str(), R_OK) != 0) {
        *why = "npm could not fetch harfbuzzjs 0.4.9: " + r.err;
        return std::string();
    }
    return package;
}

std::string percent_encoded(const std::string &s)
{
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
    }
    return out;
}

}  // namespace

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
    const std::string chromium = find_chromium();
    ASSERT_FALSE(chromium.empty())
        << "chromium is not installed: this test draws the page in Debian's chromium "
           "(tools/install-deps.sh installs it)";

    temp_dir dir("text_page");
    const std::string dejavu = build_dejavu_atlas(dir);
    ASSERT_FALSE(dejavu.empty());
    // A shaped right-to-left line: joining forms placed by HarfBuzz, in an
    // atlas built from the line itself.
    const char *const arabic_line = "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 "
                                    "\xd8\xa8\xd8\xa7\xd9\x84\xd8\xb9\xd8\xa7\xd9\x84\xd9\x85";
    const run_result built = run(GLYPH_ATLAS_BIN,
                                 { "build", NOTO_SANS_ARABIC, "--text", arabic_line, "--quiet", "-o",
                                   dir.file("arabic") },
                                 dir.path);
    ASSERT_EQ(0, built.status) << built.err;
    const std::string arabic = dir.file("arabic.json");
    // Two fonts and both directions: Hebrew with points inside a Latin line.
    const char *const bidi_line = "Hello \xd7\xa9\xd7\x81\xd6\xb8\xd7\x9c\xd7\x95\xd6\xb9\xd7\x9d world 12";
    const run_result built_bidi =
        run(GLYPH_ATLAS_BIN,
            { "build", NOTO_SANS, NOTO_SANS_HEBREW, "--text", bidi_line, "--quiet", "-o",
              dir.file("bidi") },
            dir.path);
    ASSERT_EQ(0, built_bidi.status) << built_bidi.err;
    const std::string bidi = dir.file("bidi.json");

    std::string why;
    const std::string hb = harfbuzzjs(&why);
    if (hb.empty())
        std::printf("not shaping in the page: %s\n", why.c_str());

    // The same glyphs with the true distance, for the effects.
    const run_result built_mtsdf =
        run(GLYPH_ATLAS_BIN,
            { "build", DEJAVU_SANS, "--px", "32", "--chars", "32-126", "--quiet", "--type",
              "mtsdf", "-o", dir.file("dejavu-mtsdf") },
            dir.path);
    ASSERT_EQ(0, built_mtsdf.status) << built_mtsdf.err;
    const std::string mtsdf_json = dir.file("dejavu-mtsdf.json");
    // Grey colours, so that the RGB picture and the canvas compare as grey.
    const std::vector<std::string> effects = {
        "--outline",      "2",          "--outline-color", "#808080",   "--shadow",
        "3,4",            "--shadow-softness", "2",        "--shadow-color", "#FFFFFF60",
        "--glow",         "3",          "--glow-color",    "#40404080", "--background",
        "#101010",
    };
    const struct {
        const char *description;
        const std::string &json;
        const char *text;
        int px;
        bool typed = false;    // typed into the box, so shaped by the page's HarfBuzz
        bool effects = false;  // with the options above
    } cases[] = {
        { "the sample line at 48 px", dejavu, "Sphinx of black quartz, judge my vow", 48 },
        { "the sample line at 200 px", dejavu, "Sphinx of black quartz, judge my vow", 200 },
        // Two lines, kerned pairs and a code point the atlas lacks: the page's
        // own layout must place them as the CPU's does.
        { "two kerned lines with a missing letter at 21 px", dejavu,
          "AVAST, Tay!\nWAVY \xC3\xA9 LOTTO", 21 },
        { "the shaped Arabic line at 64 px", arabic, arabic_line, 64 },
        { "the Arabic line typed, shaped in the page, at 64 px", arabic, arabic_line, 64, true },
        { "Hebrew in a Latin line typed, shaped in the page, at 40 px", bidi, bidi_line, 40, true },
        { "outline, shadow and glow from the mtsdf atlas at 64 px", mtsdf_json,
          "Sphinx of black quartz, judge my vow", 64, false, true },
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        if (c.typed && hb.empty())
            continue;
        const std::string base = "case" + std::to_string(n++);
        const std::string png = dir.file((base + ".png").c_str());
        const std::string html = dir.file((base + ".html").c_str());
        const std::string shot = dir.file((base + "-shot.png").c_str());
        const std::string px = std::to_string(c.px);
        std::vector<std::string> render = { "render", c.json, c.text, "--px", px, "-o", png };
        // A typed text is one the page was not made with.
        std::vector<std::string> page_args = { "page", c.json, c.typed ? "-" : c.text, "--px", px,
                                               "-o", html };
        if (c.typed) {
            page_args.push_back("--harfbuzz");
            page_args.push_back(hb);
        }
        if (c.effects) {
            render.insert(render.end(), effects.begin(), effects.end());
            page_args.insert(page_args.end(), effects.begin(), effects.end());
        }
        run_result r = run(GLYPH_ATLAS_BIN, render, dir.path);
        ASSERT_EQ(0, r.status) << r.err;
        r = run(GLYPH_ATLAS_BIN, page_args, dir.path);
        ASSERT_EQ(0, r.status) << r.err;
        grey_image cpu;
        if (c.effects) {
            // An RGB picture of grey colours: its grey is any one channel.
            int channels = 0;
            unsigned char *p = stbi_load(png.c_str(), &cpu.width, &cpu.height, &channels, 1);
            ASSERT_NE(nullptr, p);
            EXPECT_EQ(3, channels);
            cpu.px.assign(p, p + (size_t)cpu.width * (size_t)cpu.height);
            stbi_image_free(p);
        } else {
            cpu = load_grey(png);
        }
        ASSERT_GT(cpu.width, 0);

        // A fresh profile each time, no network, no sandbox only where it
        // cannot start (as root); the window leaves room below the canvas for
        // the controls, which the comparison crops away with any scrollbar.
        temp_dir profile("text_page_profile");
        std::vector<std::string> args = { "-k",
                                          "10",
                                          "60",
                                          chromium,
                                          "--headless=new",
                                          "--use-angle=swiftshader",
                                          "--enable-unsafe-swiftshader",
                                          "--no-first-run",
                                          "--disable-background-networking",
                                          "--disable-component-update",
                                          "--disable-sync",
                                          "--disable-extensions",
                                          "--force-device-scale-factor=1",
                                          "--force-color-profile=srgb",
                                          "--hide-scrollbars",
                                          "--user-data-dir=" + profile.path,
                                          "--window-size=" +
                                              std::to_string(std::max(cpu.width, 640)) + "," +
                                              std::to_string(cpu.height + 240),
                                          "--screenshot=" + shot,
                                          "--dump-dom" };
        if (geteuid() == 0)
            args.push_back("--no-sandbox");
        args.push_back("file://" + html + (c.typed ? "#text=" + percent_encoded(c.text) : ""));
        r = run("/usr/bin/timeout", args, dir.path);
        ASSERT_EQ(0, r.status) << "chromium failed (124: it ran past 60 s):\n" << r.err;
        // The page says what it drew, or why it could not.
        const std::string drawn = "drawn " + std::to_string(cpu.width) + " x " +
                                  std::to_string(cpu.height) + " at " + px + " px";
        EXPECT_NE(std::string::npos, r.out.find(drawn)) << r.out.substr(r.out.find("status"), 200);
        if (c.typed) {
            EXPECT_NE(std::string::npos, r.out.find("shaped in the page"))
                << r.out.substr(r.out.find("status"), 200);
        }

        const grey_image gpu = canvas_of(shot, cpu.width, cpu.height);
        const image_agreement m = compare_images(gpu, cpu);
        std::printf("%-48s %d x %d: within 8 levels %.5f, max %d, IoU %.4f, edge MAD %.2f\n",
                    c.description, cpu.width, cpu.height, m.within_8, m.max_diff, m.iou,
                    m.edge_mad);
        EXPECT_GE(m.within_8, min_within_8);
    }
}
