#version 300 es
// compose.frag.glsl - the layers text.frag.glsl drew (r text, g outline,
// b shadow, a glow), coloured: the background, then the shadow, the glow, the
// outline and the text over it, each by its coverage times its colour's
// alpha. glyph_atlas render composes the same way (render.cpp, render_rgb).

precision highp float;

uniform sampler2D u_layers;  // the first pass, one texel per output pixel
uniform vec4 u_background;   // opaque
uniform vec4 u_text_color, u_outline_color, u_shadow_color, u_glow_color;

out vec4 o_color;

void main()
{
    vec4 l = texelFetch(u_layers, ivec2(gl_FragCoord.xy), 0);
    vec3 c = u_background.rgb;
    c = mix(c, u_shadow_color.rgb, l.b * u_shadow_color.a);
    c = mix(c, u_glow_color.rgb, l.a * u_glow_color.a);
    c = mix(c, u_outline_color.rgb, l.g * u_outline_color.a);
    c = mix(c, u_text_color.rgb, l.r * u_text_color.a);
    o_color = vec4(c, 1.0);
}
