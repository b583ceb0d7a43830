// Road and terrain of a generated stage: one program per material class
// (TRACK_TYPE 0 terrain, 1 road, 2 road/terrain blend, 3 terrain/rock blend,
// 4 rock, 5 corner run-off, 6 run-off/terrain blend) and per variant
// (QUALITY 2 full, 1 medium, 0 low; SPECULAR, SPOT, SHADOW). Sun diffuse,
// the height blend and every texture coordinate are worked out per vertex so
// the medium-precision fragment stage only samples and mixes.
attribute vec4 _p;  // position, w terrain blend (rock sections: 1 - rock blend)
attribute vec4 _n;  // normal, w road-style blend
attribute vec4 _t0; // road uv (rock sections: world uv), world uv
uniform mat4 g_worldViewProj;
uniform mat4 g_viewInverse;
uniform vec4 g_vClipMul;
uniform vec4 g_fLightDirection0;
uniform vec4 g_fLightColour0;
uniform vec4 g_fLightPosition1;
#ifdef SHADOW
uniform mat4 g_fShadowMapWorldProj0;
uniform mat4 g_fShadowMapWorldProj1;
uniform mat4 g_fShadowMapWorldView0;
uniform mat4 g_fShadowMapWorldView1;
uniform vec4 g_fShadowMapFarZInvFarZ;
varying highp vec3 v_shadow0;
varying highp vec3 v_shadow1;
varying highp float v_depth;
#endif
uniform vec4 m_blendScale;
uniform vec4 m_uvscales;
uniform vec4 m_trackHeightBlend;
varying mediump vec2 v_terrainUV;
varying mediump vec2 v_roadUV;
varying mediump vec2 v_blendUV;
varying mediump vec3 v_diffuse;
varying mediump vec3 v_normal;
varying mediump vec3 v_blends; // terrain blend, road-style blend, height blend
#if QUALITY == 2
varying mediump vec3 v_view;
#endif
#ifdef SPOT
varying mediump vec3 v_light1;
#endif

void main()
{
    vec4 position = g_worldViewProj * vec4(_p.xyz, 1.0);
    position.y *= g_vClipMul.y;
    gl_Position = position;
    v_terrainUV = _t0.zw * m_uvscales.xy;
    v_roadUV = _t0.xy * m_uvscales.zw;
    v_blendUV = _t0.zw * m_blendScale.xy;
    v_diffuse = g_fLightColour0.rgb * clamp(dot(-g_fLightDirection0.xyz, _n.xyz), 0.0, 1.0);
    // Smoothstep between the two heights; equal heights make a step there
    // rather than a division by zero.
    float band = m_trackHeightBlend.y - m_trackHeightBlend.x;
    float h = abs(band) > 0.0 ? clamp((_p.y - m_trackHeightBlend.x) / band, 0.0, 1.0)
                              : step(m_trackHeightBlend.x, _p.y);
    v_blends = vec3(_p.w, _n.w, h * h * (3.0 - 2.0 * h));
    v_normal = _n.xyz;
#if QUALITY == 2
    // Scaled so the vector fits the fragment stage's medium precision.
    v_view = (g_viewInverse[3].xyz - _p.xyz) * 0.05;
#endif
#ifdef SPOT
    v_light1 = g_fLightPosition1.xyz - _p.xyz;
#endif
#ifdef SHADOW
    // Each cascade's look-up: the texel under the point, and the point's
    // depth from the light scaled as the map stores it.
    vec4 q0 = g_fShadowMapWorldProj0 * vec4(_p.xyz, 1.0);
    vec4 q1 = g_fShadowMapWorldProj1 * vec4(_p.xyz, 1.0);
    float z0 = ((g_fShadowMapWorldView0 * vec4(_p.xyz, 1.0)).z - g_fShadowMapFarZInvFarZ.z) * g_fShadowMapFarZInvFarZ.y;
    float z1 = ((g_fShadowMapWorldView1 * vec4(_p.xyz, 1.0)).z - g_fShadowMapFarZInvFarZ.z) * g_fShadowMapFarZInvFarZ.y;
    v_shadow0 = vec3(q0.xy / q0.w, z0);
    v_shadow1 = vec3(q1.xy / q1.w, z1);
    v_depth = position.z;
#endif
}
