// Position through the world-view-projection matrix; the clip position is
// passed on for the ring fade.
attribute vec3 _p;
attribute vec4 _c0;
attribute vec2 _t0;
uniform mat4 g_worldViewProj;
uniform vec4 g_vClipMul;
varying lowp vec4 v_colour;
varying mediump vec2 v_uv;
varying highp vec4 v_clip;

void main()
{
    vec4 position = g_worldViewProj * vec4(_p, 1.0);
    position.y *= g_vClipMul.y;
    gl_Position = position;
    v_clip = position;
    v_colour = _c0;
    v_uv = _t0;
}
