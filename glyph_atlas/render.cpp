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

// sample(t) in the shader: the texel point clamped to the centres of the
// rectangle's outermost texels, then the atlas sampled there bilinearly,
// channels r, g, b and (for an mtsdf atlas) a.
static void sample(const atlas_file &atlas, int tx, int ty, int tw, int th, double u, double v,
                   double c[4])
{
    // t = clamp(p, rect.xy + 0.5, rect.xy + rect.zw - 0.5): the centres of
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
    for (int ch = 0; ch < 4; ch++) {
        if (ch == 3 && atlas.alpha.empty()) {
            c[3] = 1.0;  // an RGB texture samples as opaque
            break;
        }
        auto at = [&](int i, int j) {
            const size_t texel = (size_t)j * (size_t)atlas.width + (size_t)i;
            return (double)(ch == 3 ? atlas.alpha[texel] : atlas.rgb[texel * 3 + ch]) / 255.0;
        };
        c[ch] = mix(mix(at(i0, j0), at(i1, j0), fu), mix(at(i0, j1), at(i1, j1), fu), fv);
    }
}

// u_px_range = R * N / atlas px: output pixels per unit of field value.
static double px_range(const atlas_file &atlas, int px)
{
    return atlas.distance_range * (double)px / atlas.px;
}

double render_coverage(const atlas_file &atlas, int tx, int ty, int tw, int th, double u, double v,
                       int px)
{
    // clamp((median3(s) - 0.5) * u_px_range + 0.5, 0.0, 1.0)
    double c[4];
    sample(atlas, tx, ty, tw, th, u, v, c);
    const double m = median3(c[0], c[1], c[2]);
    return std::clamp((m - 0.5) * px_range(atlas, px) + 0.5, 0.0, 1.0);
}

bool render_effects::plain() const
{
    auto is = [](const render_color &c, double r, double g, double b) {
        return c.r == r && c.g == g && c.b == b && c.a == 1;
    };
    return is(text, 1, 1, 1) && is(background, 0, 0, 0) && outline <= 0 && !shadow && glow <= 0;
}

// far_distance(s): output pixels, positive inside, from the true distance
// when the atlas has it, else from the median.
static double far_distance(const atlas_file &atlas, const double c[4], int px)
{
    const double v = atlas.true_distance ? c[3] : median3(c[0], c[1], c[2]);
    return (v - 0.5) * px_range(atlas, px);
}

void render_layer_values(const atlas_file &atlas, int tx, int ty, int tw, int th, double u,
                         double v, int px, const render_effects &fx, double out[4])
{
    out[0] = render_coverage(atlas, tx, ty, tw, th, u, v, px);
    out[1] = out[2] = out[3] = 0.0;
    if (fx.outline <= 0 && fx.glow <= 0 && !fx.shadow)
        return;
    double c[4];
    sample(atlas, tx, ty, tw, th, u, v, c);
    const double far = far_distance(atlas, c, px);
    // reach = 0.5 * u_px_range: every effect ends within it.
    const double reach = 0.5 * px_range(atlas, px);
    // outline = clamp(far + min(u_outline, reach - 0.5) + 0.5, 0.0, 1.0)
    if (fx.outline > 0)
        out[1] = std::clamp(far + std::min(fx.outline, reach - 0.5) + 0.5, 0.0, 1.0);
    // shadow = clamp(far_distance(sample_at(v_texel - u_shadow)) / soft + 0.5, 0.0, 1.0),
    // u_shadow = the offset in texels (output pixels / k)
    if (fx.shadow) {
        const double k = (double)px / atlas.px;
        double s[4];
        sample(atlas, tx, ty, tw, th, u - fx.shadow_dx / k, v - fx.shadow_dy / k, s);
        const double soft = std::max(1.0, std::min(fx.shadow_softness, 2.0 * reach));
        out[2] = std::clamp(far_distance(atlas, s, px) / soft + 0.5, 0.0, 1.0);
    }
    // g = clamp(1.0 + far / min(u_glow, reach), 0.0, 1.0); glow = g * g
    if (fx.glow > 0) {
        const double g = std::clamp(1.0 + far / std::min(fx.glow, reach), 0.0, 1.0);
        out[3] = g * g;
    }
}

// A UNORM8 render target rounds to nearest; v is in 0..1.
static unsigned char unorm8(double v)
{
    return (unsigned char)(255.0 * v + 0.5);  // NOLINT(bugprone-incorrect-roundings)
}

std::vector<unsigned char> render_layers(const atlas_file &atlas, const layout_text &text, int px,
                                         const render_effects &fx)
{
    std::vector<unsigned char> layers((size_t)text.width * (size_t)text.height * 4, 0);
    // A shadow lies beside its glyph: the quad grows by the offset and the
    // softness, on the offset's side, and its texel map grows with it.
    double grow[4] = { 0, 0, 0, 0 };  // left, top, right, bottom
    if (fx.shadow) {
        const double soft = std::max(1.0, fx.shadow_softness);
        grow[0] = std::max(0.0, -fx.shadow_dx) + soft;
        grow[1] = std::max(0.0, -fx.shadow_dy) + soft;
        grow[2] = std::max(0.0, fx.shadow_dx) + soft;
        grow[3] = std::max(0.0, fx.shadow_dy) + soft;
    }
    for (const layout_quad &q : text.quads) {
        const double x0 = q.x0 - grow[0], y0 = q.y0 - grow[1];
        const double x1 = q.x1 + grow[2], y1 = q.y1 + grow[3];
        // The pixels whose centres (i + 0.5, j + 0.5) fall in [x0, x1) x [y0, y1),
        // as a GPU rasterises the quad's two triangles.
        int i_lo, i_hi, j_lo, j_hi;
        layout_pixels(x0, x1, text.width, &i_lo, &i_hi);
        layout_pixels(y0, y1, text.height, &j_lo, &j_hi);
        if (i_lo == i_hi || j_lo == j_hi)
            continue;
        // The vertex shader hands v_texel from the quad's corners; interpolated
        // linearly over the quad it is this map.
        const double su = (double)q.tw / (q.x1 - q.x0), sv = (double)q.th / (q.y1 - q.y0);
        for (int j = j_lo; j < j_hi; j++) {
            const double v = (double)q.ty + ((double)j + 0.5 - q.y0) * sv;
            for (int i = i_lo; i < i_hi; i++) {
                const double u = (double)q.tx + ((double)i + 0.5 - q.x0) * su;
                double cov[4];
                render_layer_values(atlas, q.tx, q.ty, q.tw, q.th, u, v, px, fx, cov);
                unsigned char *dst = &layers[((size_t)j * (size_t)text.width + (size_t)i) * 4];
                for (int c = 0; c < 4; c++)
                    dst[c] = std::max(dst[c], unorm8(cov[c]));
            }
        }
    }
    return layers;
}

std::vector<unsigned char> render_grey(const atlas_file &atlas, const layout_text &text, int px)
{
    const std::vector<unsigned char> layers = render_layers(atlas, text, px, render_effects());
    std::vector<unsigned char> grey((size_t)text.width * (size_t)text.height);
    for (size_t i = 0; i < grey.size(); i++)
        grey[i] = layers[i * 4];
    return grey;
}

std::vector<unsigned char> render_rgb(const atlas_file &atlas, const layout_text &text, int px,
                                      const render_effects &fx)
{
    const std::vector<unsigned char> layers = render_layers(atlas, text, px, fx);
    std::vector<unsigned char> rgb((size_t)text.width * (size_t)text.height * 3);
    // compose.frag.glsl, layer by layer over the background.
    const render_color *colors[4] = { &fx.shadow_color, &fx.glow_color, &fx.outline_color,
                                      &fx.text };
    const int layer_of[4] = { 2, 3, 1, 0 };
    for (size_t p = 0; p < rgb.size() / 3; p++) {
        double c[3] = { fx.background.r, fx.background.g, fx.background.b };
        for (int k = 0; k < 4; k++) {
            const double f = (double)layers[p * 4 + (size_t)layer_of[k]] / 255.0 * colors[k]->a;
            c[0] = mix(c[0], colors[k]->r, f);
            c[1] = mix(c[1], colors[k]->g, f);
            c[2] = mix(c[2], colors[k]->b, f);
        }
        for (int ch = 0; ch < 3; ch++)
            rgb[p * 3 + (size_t)ch] = unorm8(std::clamp(c[ch], 0.0, 1.0));
    }
    return rgb;
}
