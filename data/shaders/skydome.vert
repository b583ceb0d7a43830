// The sky dome: position through the world-view-projection matrix, texture
// coordinate passed on, brightness (m_bloomPowScale.z) handed to the fragment
// stage as a constant colour.
attribute vec4 _p;
attribute vec2 _t0;
uniform mat4 g_worldViewProj;
uniform vec4 g_vClipMul;
uniform mediump vec4 m_bloomPowScale; // mediump in both stages: shared uniforms must agree
varying mediump vec2 v_uv;
varying lowp vec4 v_colour;

void main()
{
    vec4 position = g_worldViewProj * vec4(_p.xyz, 1.0);
    position.y *= g_vClipMul.y;
    gl_Position = position;
    v_uv = _t0;
    v_colour = vec4(m_bloomPowScale.z, m_bloomPowScale.z, m_bloomPowScale.z, 1.0);
}
