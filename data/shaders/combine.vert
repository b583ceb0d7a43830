// The band's quad in clip space; its level (z) and its neighbour's (w) passed on
// with p, the pixel's place over the viewport in [-1, 1].
attribute vec4 _p;
attribute vec2 _t0;
uniform vec4 m_viewportScaleBias;
varying highp vec2 v_uv;
varying highp vec2 v_p;
varying highp vec2 v_level;

void main()
{
    gl_Position = vec4(_p.xy, 0.0, 1.0);
    v_uv = _t0;
    v_p = (_t0 - m_viewportScaleBias.xy) * m_viewportScaleBias.zw * 2.0 - 1.0;
    v_level = _p.zw;
}
