// The quad in clip space; p, the pixel's place over the viewport in [-1, 1],
// passed beside the texture coordinate.
attribute vec4 _p;
attribute vec2 _t0;
uniform vec4 m_viewportScaleBias;
varying highp vec2 v_uv;
varying highp vec2 v_p;

void main()
{
    gl_Position = vec4(_p.xy, 0.0, 1.0);
    v_uv = _t0;
    v_p = (_t0 - m_viewportScaleBias.xy) * m_viewportScaleBias.zw * 2.0 - 1.0;
}
