// The cone in the world; four texture coordinates, each the mesh's scaled by
// its layer's tiling and moved by its drift (z) and fall scroll (w).
attribute vec3 _p;
attribute vec4 _c0;
attribute vec2 _t0;
uniform mat4 g_worldViewProj;
uniform vec4 g_vClipMul;
uniform vec4 m_uvScaleTrans1;
uniform vec4 m_uvScaleTrans2;
uniform vec4 m_uvScaleTrans3;
uniform vec4 m_uvScaleTrans4;
varying lowp vec4 v_colour;
varying mediump vec2 v_uv1;
varying mediump vec2 v_uv2;
varying mediump vec2 v_uv3;
varying mediump vec2 v_uv4;

void main()
{
    vec4 position = g_worldViewProj * vec4(_p, 1.0);
    position.y *= g_vClipMul.y;
    gl_Position = position;
    v_colour = _c0;
    v_uv1 = _t0 * m_uvScaleTrans1.xy + m_uvScaleTrans1.zw;
    v_uv2 = _t0 * m_uvScaleTrans2.xy + m_uvScaleTrans2.zw;
    v_uv3 = _t0 * m_uvScaleTrans3.xy + m_uvScaleTrans3.zw;
    v_uv4 = _t0 * m_uvScaleTrans4.xy + m_uvScaleTrans4.zw;
}
