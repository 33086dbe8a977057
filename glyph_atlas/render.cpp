// render.cpp - the CPU twin of text.frag.glsl. Each step below names the
// shader line it mirrors; change both together (the page test compares them).
#include "render.h"

#include <algorithm>
#include <cmath>

// mix(a, b, f) in GLSL.
static double mix(double a, double b, double f)
{
    return a * (1.0 - f) + b * f;
}

// median3(c) in the shader: the channel between the other two.
static double median3(double r, double g, double b)
{
    return std::max(std::min(r, g), std::min(std::max(r, g), b));
}

double render_coverage(const atlas_file &atlas, int tx, int ty, int tw, int th, double u, double v,
                       int px)
{
    // t = clamp(v_texel, rect.xy + 0.5, rect.xy + rect.zw - 0.5): the centres of
    // the rectangle's outermost texels bound the sample.
    // Written so that a NaN goes to the low side: it must never become an index.
    const double u_lo = (double)tx + 0.5, v_lo = (double)ty + 0.5;
    u = u >= u_lo ? std::min(u, (double)(tx + tw) - 0.5) : u_lo;
    v = v >= v_lo ? std::min(v, (double)(ty + th) - 0.5) : v_lo;

    // texture(u_atlas, t / u_atlas_size) with LINEAR filtering: the four texel
    // centres around t, weighted by t's distance from them. After the clamp
    // the four are inside the rectangle (i1 = i0 only where the weight is 0).
    const double su = u - 0.5, sv = v - 0.5;
    const int i0 = (int)std::floor(su), j0 = (int)std::floor(sv);
    const double fu = su - (double)i0, fv = sv - (double)j0;
    const int i1 = std::min(i0 + 1, tx + tw - 1), j1 = std::min(j0 + 1, ty + th - 1);
    double c[3];
    for (int ch = 0; ch < 3; ch++) {
        auto at = [&](int i, int j) {
            return (double)atlas.rgb[((size_t)j * (size_t)atlas.width + (size_t)i) * 3 + ch] /
                   255.0;
        };
        c[ch] = mix(mix(at(i0, j0), at(i1, j0), fu), mix(at(i0, j1), at(i1, j1), fu), fv);
    }

    // clamp((median3(s) - 0.5) * u_px_range + 0.5, 0.0, 1.0), with
    // u_px_range = R * N / atlas px: output pixels per unit of field value.
    const double px_range = atlas.distance_range * (double)px / atlas.px;
    const double m = median3(c[0], c[1], c[2]);
    return std::clamp((m - 0.5) * px_range + 0.5, 0.0, 1.0);
}

std::vector<unsigned char> render_grey(const atlas_file &atlas, const layout_text &text, int px)
{
    std::vector<unsigned char> grey((size_t)text.width * (size_t)text.height, 0);
    for (const layout_quad &q : text.quads) {
        // The pixels whose centres (i + 0.5, j + 0.5) fall in [x0, x1) x [y0, y1),
        // as a GPU rasterises the quad's two triangles.
        int i_lo, i_hi, j_lo, j_hi;
        layout_pixels(q.x0, q.x1, text.width, &i_lo, &i_hi);
        layout_pixels(q.y0, q.y1, text.height, &j_lo, &j_hi);
        if (i_lo == i_hi || j_lo == j_hi)
            continue;
        // The vertex shader hands v_texel from the quad's corners; interpolated
        // linearly over the quad it is this map.
        const double su = (double)q.tw / (q.x1 - q.x0), sv = (double)q.th / (q.y1 - q.y0);
        for (int j = j_lo; j < j_hi; j++) {
            const double v = (double)q.ty + ((double)j + 0.5 - q.y0) * sv;
            for (int i = i_lo; i < i_hi; i++) {
                const double u = (double)q.tx + ((double)i + 0.5 - q.x0) * su;
                const double cov = render_coverage(atlas, q.tx, q.ty, q.tw, q.th, u, v, px);
                // A UNORM8 render target rounds to nearest; cov is in 0..1.
                const unsigned char byte =
                    (unsigned char)(255.0 * cov + 0.5);  // NOLINT(bugprone-incorrect-roundings)
                unsigned char &dst = grey[(size_t)j * (size_t)text.width + (size_t)i];
                dst = std::max(dst, byte);
            }
        }
    }
    return grey;
}
