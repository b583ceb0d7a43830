// Clip-space position (screen overlays); colour and texture coordinate passed on.
attribute vec3 _p;
attribute vec4 _c0;
attribute vec2 _t0;
uniform vec4 g_vClipMul;
varying lowp vec4 v_colour;
varying mediump vec2 v_uv;

void main()
{
    vec4 position = vec4(_p, 1.0);
    position.y *= g_vClipMul.y;
    gl_Position = position;
    v_colour = _c0;
    v_uv = _t0;
}
