#version 300 es
// text.vert.glsl - one textured quad per glyph, in canvas pixels with y down.
// Each vertex carries its corner's texel point in the atlas and the glyph's
// texel rectangle, which text.frag.glsl clamps its samples to.

uniform vec2 u_canvas;  // output pixels

in vec2 a_pos;     // output pixels, y down
in vec2 a_texel;   // texels, y down; texel i spans i .. i + 1
in vec4 a_rect;    // texels: x, y, w, h of the glyph's rectangle

out vec2 v_texel;
flat out vec4 v_rect;

void main()
{
    v_texel = a_texel;
    v_rect = a_rect;
    gl_Position = vec4(a_pos.x / u_canvas.x * 2.0 - 1.0, 1.0 - a_pos.y / u_canvas.y * 2.0, 0.0, 1.0);
}
