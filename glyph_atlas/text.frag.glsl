#version 300 es
// text.frag.glsl - coverage of a glyph and of its effects from its distance
// field, one layer per channel: text, outline, shadow, glow.
//
// The three channels each hold a signed distance to a differently coloured
// subset of the outline's edges; their median is the distance to the outline
// itself with corners kept sharp. A value v encodes v - 0.5 distance ranges,
// positive inside, and u_px_range turns it into output pixels, so the edge
// ramps from 0 to 1 over one output pixel at any size. Away from the edge the
// median is no distance; an mtsdf atlas holds the true distance in alpha
// (u_true), which the effects then read instead: round outline corners, a
// glow and a soft shadow that follow the outline.
//
// Bind the atlas with LINEAR filtering and CLAMP_TO_EDGE, no mipmaps, and draw
// with the MAX blend equation into an RGBA8 target, so that overlapping quads
// keep the larger coverage; compose.frag.glsl then colours the layers. With
// no effect, the red channel alone is the text's coverage.
// glyph_atlas render computes exactly this on the CPU (render.cpp).

precision highp float;

uniform sampler2D u_atlas;
uniform vec2 u_atlas_size;  // texels
uniform float u_px_range;   // distance range R * output pixels per atlas pixel
uniform bool u_true;        // the alpha channel holds the true distance (mtsdf)
uniform float u_outline;    // output pixels outside the edge; 0 for none
uniform float u_glow;       // output pixels over which the glow fades; 0 for none
uniform bool u_has_shadow;
uniform vec2 u_shadow;      // texels: the shadow's offset (output pixels / k), y down
uniform float u_softness;   // output pixels over which the shadow's edge ramps

in vec2 v_texel;      // texels, y down
flat in vec4 v_rect;  // texels: x, y, w, h of the glyph's rectangle

out vec4 o_color;

float median3(vec3 c)
{
    return max(min(c.r, c.g), min(max(c.r, c.g), c.b));
}

// Samples stay between the centres of the rectangle's own texels, so a
// neighbouring glyph in the atlas never bleeds in at the quad's edge.
vec4 sample_at(vec2 p)
{
    vec2 t = clamp(p, v_rect.xy + 0.5, v_rect.xy + v_rect.zw - 0.5);
    return texture(u_atlas, t / u_atlas_size);
}

// Output pixels, positive inside: the true distance when there is one.
float far_distance(vec4 s)
{
    return ((u_true ? s.a : median3(s.rgb)) - 0.5) * u_px_range;
}

void main()
{
    vec4 s = sample_at(v_texel);
    float text = clamp((median3(s.rgb) - 0.5) * u_px_range + 0.5, 0.0, 1.0);
    float far = far_distance(s);
    // The field says nothing beyond half its range from the edge: every
    // effect ends within it, so that none shows the quad's box.
    float reach = 0.5 * u_px_range;
    float outline = 0.0, shadow = 0.0, glow = 0.0;
    if (u_outline > 0.0)
        outline = clamp(far + min(u_outline, reach - 0.5) + 0.5, 0.0, 1.0);
    if (u_has_shadow) {
        float soft = max(1.0, min(u_softness, 2.0 * reach));
        shadow = clamp(far_distance(sample_at(v_texel - u_shadow)) / soft + 0.5, 0.0, 1.0);
    }
    if (u_glow > 0.0) {
        float g = clamp(1.0 + far / min(u_glow, reach), 0.0, 1.0);
        glow = g * g;
    }
    o_color = vec4(text, outline, shadow, glow);
}
