// The stage's water: two scrolling layers of one normal map, the view vector
// for the Fresnel term and the reflection. One program for the three water
// shaders; SPECULAR adds the sun's highlight in the fragment stage.
attribute vec4 _p;  // x, water level, z, 1
attribute vec2 _t0; // 0 to 1 across the quad
uniform mat4 g_worldViewProj;
uniform mat4 g_world;
uniform mat4 g_viewInverse;
uniform vec4 g_vClipMul;
uniform vec4 m_vOffset;     // scroll of the two layers
uniform vec4 m_NormalScale; // repeats of the two layers across a quad
varying mediump vec4 v_normalUV;
varying mediump vec3 v_view;

void main()
{
    vec4 position = g_worldViewProj * vec4(_p.xyz, 1.0);
    position.y *= g_vClipMul.y;
    gl_Position = position;
    v_normalUV = _t0.xyxy * m_NormalScale + m_vOffset;
    // Scaled so the vector fits the fragment stage's medium precision.
    v_view = (g_viewInverse[3].xyz - (g_world * vec4(_p.xyz, 1.0)).xyz) * 0.05;
}
