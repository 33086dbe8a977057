// preview.cpp - draws an atlas PNG the way a fragment shader would draw its
// glyphs, so the quantised fields can be judged by eye.
//
//   preview IN.png OUT.png [SCALE]
//
// Every output pixel samples the atlas bilinearly at its centre, takes the
// median of the three channels and turns it into coverage with a step about
// one output pixel wide around the outline's byte. The result is an 8-bit
// grayscale PNG, SCALE (default 8) times the atlas's size, white glyphs on
// black. Any failure prints a line on stderr and exits with status 2.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

#include "font.h"

namespace {

constexpr int default_scale = 8;
constexpr int max_scale = 64;  // keeps the output's size well inside an int

struct image {
    int w, h;
    const unsigned char *rgb;

    float texel(int x, int y, int c) const
    {
        x = x < 0 ? 0 : (x >= w ? w - 1 : x);
        y = y < 0 ? 0 : (y >= h ? h - 1 : y);
        return (float)rgb[((size_t)y * (size_t)w + (size_t)x) * 3 + (size_t)c];
    }

    // Channel c at atlas position (x, y) in texels, texel centres at +0.5,
    // clamped to the edge.
    float bilinear(float x, float y, int c) const
    {
        const float fx = x - 0.5f, fy = y - 0.5f;
        const float x0 = std::floor(fx), y0 = std::floor(fy);
        const float tx = fx - x0, ty = fy - y0;
        const int ix = (int)x0, iy = (int)y0;
        const float top = texel(ix, iy, c) * (1.0f - tx) + texel(ix + 1, iy, c) * tx;
        const float bottom = texel(ix, iy + 1, c) * (1.0f - tx) + texel(ix + 1, iy + 1, c) * tx;
        return top * (1.0f - ty) + bottom * ty;
    }
};

float median(float a, float b, float c)
{
    return std::fmax(std::fmin(a, b), std::fmin(std::fmax(a, b), c));
}

int usage(void)
{
    std::fprintf(stderr, "usage: preview IN.png OUT.png [SCALE]  (SCALE 1..%d, default %d)\n",
                 max_scale, default_scale);
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4)
        return usage();
    int scale = default_scale;
    if (argc == 4) {
        char *end;
        const long s = std::strtol(argv[3], &end, 10);
        if (*argv[3] == '\0' || *end != '\0' || s < 1 || s > max_scale)
            return usage();
        scale = (int)s;
    }

    int w, h, comp;
    unsigned char *rgb = stbi_load(argv[1], &w, &h, &comp, 3);
    if (!rgb) {
        std::fprintf(stderr, "preview: %s: %s\n", argv[1], stbi_failure_reason());
        return 2;
    }
    const image atlas = { w, h, rgb };
    const int ow = w * scale, oh = h * scale;

    // The outline lies where the generator's value is 0.5: the byte the atlas
    // stores for it.
    const float threshold = (float)font_quantise(0.5f);

    // Median of the channels at every output pixel centre, in byte units.
    std::vector<float> med((size_t)ow * (size_t)oh);
    for (int y = 0; y < oh; y++) {
        for (int x = 0; x < ow; x++) {
            const float ax = ((float)x + 0.5f) / (float)scale;
            const float ay = ((float)y + 0.5f) / (float)scale;
            med[(size_t)y * ow + x] = median(atlas.bilinear(ax, ay, 0), atlas.bilinear(ax, ay, 1),
                                             atlas.bilinear(ax, ay, 2));
        }
    }
    stbi_image_free(rgb);

    // How many bytes the median changes by across one output pixel, which is
    // how wide the step must be to cover one pixel. A constant will not do:
    // the field holds v = D / (4 * font_scale) + 0.5 for a distance of D atlas
    // texels (range 2/32 shape units, 64 font units per shape unit), and a byte
    // spans 64 * 0.35 / 255 of v, so a texel is 255 / (64 * 0.35 * 4 *
    // font_scale) bytes: about 212 for DejaVu Sans Mono at 32 px (font_scale
    // 32 / 2384), 26.5 per output pixel at 8x. The font's scale is not in the
    // PNG, so the tool measures the change the way a shader's fwidth does: the
    // difference to the next output pixel across and down (the previous one on
    // the last column and row).
    std::vector<unsigned char> out((size_t)ow * (size_t)oh);
    for (int y = 0; y < oh; y++) {
        for (int x = 0; x < ow; x++) {
            const float m = med[(size_t)y * ow + x];
            const int nx = x + 1 < ow ? x + 1 : x - 1;
            const int ny = y + 1 < oh ? y + 1 : y - 1;
            const float dx = nx >= 0 ? std::fabs(med[(size_t)y * ow + nx] - m) : 0.0f;
            const float dy = ny >= 0 ? std::fabs(med[(size_t)ny * ow + x] - m) : 0.0f;
            // A flat neighbourhood (saturated bytes) becomes a plain step.
            const float width = std::fmax(dx + dy, 1e-3f);
            float t = (m - threshold) / width + 0.5f;
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
            const float coverage = t * t * (3.0f - 2.0f * t);
            out[(size_t)y * ow + x] = (unsigned char)std::lround(255.0f * coverage);
        }
    }

    if (!stbi_write_png(argv[2], ow, oh, 1, out.data(), ow)) {
        std::fprintf(stderr, "preview: %s: cannot write\n", argv[2]);
        return 2;
    }
    return 0;
}
