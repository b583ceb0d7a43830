// Position through the world-view-projection matrix; w of the position is the
// braking severity, the texture coordinate carries U, V, fade alpha and braking.
attribute vec4 _p;
attribute vec4 _c0;
attribute vec4 _t0;
uniform mat4 g_worldViewProj;
uniform vec4 g_vClipMul;
varying lowp vec4 v_colour;
varying mediump vec2 v_uv;
varying mediump vec4 v_fade;

void main()
{
    vec4 position = g_worldViewProj * vec4(_p.xyz, 1.0);
    position.y *= g_vClipMul.y;
    gl_Position = position;
    v_colour = _c0;
    v_uv = _t0.xy;
    v_fade = vec4(_t0.z, _t0.w, _p.w, 0.0);
}
