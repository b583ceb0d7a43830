// The quad in clip space; the texel centre and its four corners half a texel away.
attribute vec4 _p;
attribute vec2 _t0;
uniform vec4 g_rcpFrame;
varying highp vec2 v_uv;
varying highp vec4 v_corners;

void main()
{
    gl_Position = _p;
    v_uv = _t0;
    vec2 halfTexel = 0.25 * g_rcpFrame.zw;
    v_corners = vec4(_t0 - halfTexel, _t0 + halfTexel);
}
