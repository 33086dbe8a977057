// text_support.h - what the tests of drawing text share: a DejaVu Sans atlas
// built by the real tool, grey images read back, and the measures the
// comparisons state their bounds in.
#ifndef TESTS_TEXT_SUPPORT_H
#define TESTS_TEXT_SUPPORT_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <stb_image.h>

#include "test_support.h"

// Builds the printable-ASCII atlas of DejaVu Sans at 32 px (distance range 4,
// border 4: the tool's defaults) as dir/dejavu.json and .png, and returns the
// JSON's path; empty, with a test failure, when the tool fails.
inline std::string build_dejavu_atlas(const temp_dir &dir)
{
    const run_result r = run(GLYPH_ATLAS_BIN,
                             { "build", DEJAVU_SANS, "--px", "32", "--chars", "32-126", "--quiet",
                               "-o", dir.file("dejavu") },
                             dir.path);
    EXPECT_EQ(0, r.status) << r.err;
    return r.status == 0 ? dir.file("dejavu.json") : std::string();
}

// The first of names found on PATH as an executable; empty when none is.
inline std::string find_on_path(const std::vector<std::string> &names)
{
    const char *path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        for (const std::string &name : names) {
            const std::string candidate = dirs.substr(start, end - start) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

// Debian's chromium, headless on its software GL, with the profile folder
// given, no network of its own, one pixel per CSS pixel in sRGB; no sandbox
// only where it cannot start (as root).
inline std::vector<std::string> headless_chromium_args(const std::string &profile)
{
    std::vector<std::string> args = { "--headless=new",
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
                                      "--user-data-dir=" + profile };
    if (geteuid() == 0)
        args.push_back("--no-sandbox");
    return args;
}

struct grey_image {
    int width = 0, height = 0;
    std::vector<unsigned char> px;  // width * height bytes, top row first
    unsigned char at(int x, int y) const { return px[(size_t)y * (size_t)width + (size_t)x]; }
};

// The 8-bit grey PNG at path, as render writes it; empty, with a test
// failure, when it is no such file (an RGB PNG is not converted).
inline grey_image load_grey(const std::string &path)
{
    grey_image img;
    int channels = 0;
    unsigned char *p = stbi_load(path.c_str(), &img.width, &img.height, &channels, 0);
    if (p == nullptr || channels != 1) {
        ADD_FAILURE() << path << " is no grey PNG";
        img.width = img.height = 0;
    } else {
        img.px.assign(p, p + (size_t)img.width * (size_t)img.height);
    }
    stbi_image_free(p);
    return img;
}

// The screenshot's top-left width x height pixels, where the canvas sits, as
// grey; a pixel whose channels differ (a colour the canvas cannot make)
// becomes the channel furthest from the green one, so it cannot pass unseen.
inline grey_image canvas_of(const std::string &screenshot, int width, int height)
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

// How far two images agree over the rectangle both cover from their top-left
// corner (their sizes may differ by a knife-edge rounding of the same layout).
struct image_agreement {
    double iou;        // |A & B| / |A | B| of the pixels at 128 or above
    double inked_mad;  // mean |a - b| in grey levels over pixels above 0 in either image
    double within_8;   // fraction of all pixels with |a - b| <= 8
    double edge_mad;   // mean |a - b| over pixels strictly between 0 and 255 in either image
    int max_diff;      // largest |a - b|
};

inline image_agreement compare_images(const grey_image &a, const grey_image &b)
{
    image_agreement m = { 0.0, 0.0, 0.0, 0.0, 0 };
    const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
    size_t both = 0, either = 0, inked = 0, close = 0, edge = 0;
    double diff_sum = 0.0, edge_sum = 0.0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const int pa = a.at(x, y), pb = b.at(x, y);
            const int d = std::abs(pa - pb);
            both += pa >= 128 && pb >= 128;
            either += pa >= 128 || pb >= 128;
            if (pa > 0 || pb > 0) {
                inked++;
                diff_sum += d;
            }
            if ((pa > 0 && pa < 255) || (pb > 0 && pb < 255)) {
                edge++;
                edge_sum += d;
            }
            close += d <= 8;
            m.max_diff = std::max(m.max_diff, d);
        }
    m.iou = either ? (double)both / (double)either : 0.0;
    m.inked_mad = inked ? diff_sum / (double)inked : 0.0;
    m.edge_mad = edge ? edge_sum / (double)edge : 0.0;
    m.within_8 = w > 0 && h > 0 ? (double)close / ((double)w * (double)h) : 0.0;
    return m;
}

#endif  // TESTS_TEXT_SUPPORT_H
