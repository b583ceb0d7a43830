// UI geometry arrives in clip space; the y multiplier flips it for render targets.
attribute vec3 _p;
attribute vec4 _c0;
attribute vec2 _t0;
uniform vec4 g_vClipMul;
varying lowp vec4 v_colour;
varying mediump vec2 v_uv;

void main()
{
    gl_Position = vec4(_p.x, _p.y * g_vClipMul.y, 0.0, 1.0);
    v_colour = _c0;
    v_uv = _t0;
}
