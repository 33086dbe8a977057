#version 300 es
// text.frag.glsl - coverage of a glyph from its three-channel distance field.
//
// The three channels each hold a signed distance to a differently coloured
// subset of the outline's edges; their median is the distance to the outline
// itself with corners kept sharp. A value v encodes v - 0.5 distance ranges,
// positive inside, and u_px_range turns it into output pixels, so the edge
// ramps from 0 to 1 over one output pixel at any size.
//
// Bind the atlas with LINEAR filtering and CLAMP_TO_EDGE, no mipmaps, and draw
// with the MAX blend equation so that overlapping quads keep the larger value.
// glyph_atlas render computes exactly this on the CPU (render.cpp).

precision highp float;

uniform sampler2D u_atlas;
uniform vec2 u_atlas_size;  // texels
uniform float u_px_range;   // distance range R * output pixels per atlas pixel

in vec2 v_texel;      // texels, y down
flat in vec4 v_rect;  // texels: x, y, w, h of the glyph's rectangle

out vec4 o_color;

float median3(vec3 c)
{
    return max(min(c.r, c.g), min(max(c.r, c.g), c.b));
}

void main()
{
    // Samples stay between the centres of the rectangle's own texels, so a
    // neighbouring glyph in the atlas never bleeds in at the quad's edge.
    vec2 t = clamp(v_texel, v_rect.xy + 0.5, v_rect.xy + v_rect.zw - 0.5);
    vec3 s = texture(u_atlas, t / u_atlas_size).rgb;
    float a = clamp((median3(s) - 0.5) * u_px_range + 0.5, 0.0, 1.0);
    o_color = vec4(a, a, a, 1.0);
}
