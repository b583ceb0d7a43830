// Tyre strips: 44-byte vertices (position, normal, texture coordinate, colour
// whose alpha is the mark's fade), already in world space.
attribute vec4 _p;
attribute vec4 _n;
attribute vec2 _t0;
attribute vec4 _c0;
uniform mat4 g_worldViewProj;
uniform vec4 g_vClipMul;
varying lowp vec4 v_colour;
varying mediump vec2 v_uv;

void main()
{
    vec4 position = g_worldViewProj * vec4(_p.xyz, 1.0);
    position.y *= g_vClipMul.y;
    gl_Position = position;
    v_colour = _c0;
    v_uv = _t0;
}
