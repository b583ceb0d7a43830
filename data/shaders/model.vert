// World position and normal for the fragment stage's lighting. The instanced
// variant places copy _p.w of the geometry with instance matrix _p.w. Shadowed
// variants also give the fragment stage the view depth and, per cascade k, the
// atlas coordinate (T_k p).xy / (T_k p).w and the receiver's depth
// ((V_k p).z - bias) x the shadow projection's depth scale.
#ifdef KE_INSTANCES
attribute vec4 _p;
uniform mat4 g_viewProjection;
uniform mat4 g_mInstanceWorld[KE_INSTANCES];
#else
attribute vec3 _p;
uniform mat4 g_worldViewProj;
#endif
attribute vec3 _n;
attribute vec2 _t0;
uniform mat4 g_world;
uniform vec4 g_vClipMul;
varying highp vec3 v_worldPosition;
varying mediump vec3 v_normal;
// xy: texture coordinate; z: view depth (shadowed variants).
varying highp vec3 v_uvDepth;
#if defined(KE_SHADOW) || defined(KE_CARENV)
uniform mat4 g_viewInverse;
#endif
#ifdef KE_CARENV
// From the eye to the surface, for the reflection.
varying highp vec3 v_eyeToSurface;
#endif
#ifdef KE_SHADOW
uniform mat4 g_fShadowMapWorldProj0;
uniform mat4 g_fShadowMapWorldProj1;
uniform mat4 g_fShadowMapWorldProj2;
uniform mat4 g_fShadowMapWorldProj3;
uniform mat4 g_fShadowMapWorldView0;
uniform mat4 g_fShadowMapWorldView1;
uniform mat4 g_fShadowMapWorldView2;
uniform mat4 g_fShadowMapWorldView3;
uniform vec4 g_fShadowMapFarZInvFarZ;
varying highp vec3 v_shadow0;
varying highp vec3 v_shadow1;
varying highp vec3 v_shadow2;
varying highp vec3 v_shadow3;

vec3 ShadowCoordinate(mat4 worldProj, mat4 worldView, vec4 p)
{
    vec4 t = worldProj * p;
    float depth = ((worldView * p).z - g_fShadowMapFarZInvFarZ.z) * g_fShadowMapFarZInvFarZ.y;
    return vec3(t.xy / t.w, depth);
}
#endif

void main()
{
#ifdef KE_INSTANCES
    mat4 world = g_mInstanceWorld[int(_p.w + 0.5)];
    vec4 worldPosition = world * vec4(_p.xyz, 1.0);
    vec4 position = g_viewProjection * worldPosition;
#else
    mat4 world = g_world;
    vec4 worldPosition = world * vec4(_p, 1.0);
    vec4 position = g_worldViewProj * vec4(_p, 1.0);
#endif
    position.y *= g_vClipMul.y;
    gl_Position = position;
    v_worldPosition = worldPosition.xyz;
    v_normal = (world * vec4(_n, 0.0)).xyz;
    v_uvDepth = vec3(_t0, 0.0);
#ifdef KE_CARENV
    v_eyeToSurface = worldPosition.xyz - g_viewInverse[3].xyz;
#endif
#ifdef KE_SHADOW
    // The view looks along the camera matrix's third row, one way or the other.
    v_uvDepth.z = abs(dot(worldPosition.xyz - g_viewInverse[3].xyz, g_viewInverse[2].xyz));
    // Looked up from a point lifted off the surface along its normal by twice the bias:
    // a face lit at a slant otherwise meets the caster's depth steps of its own
    // texels and shades itself in stripes (acne); the depth bias alone only
    // helps faces that look at the sun.
    vec3 lift = v_normal * inversesqrt(max(dot(v_normal, v_normal), 1e-12)) * 2.0 * abs(g_fShadowMapFarZInvFarZ.z);
    vec4 shadowPosition = vec4(worldPosition.xyz + lift, 1.0);
    v_shadow0 = ShadowCoordinate(g_fShadowMapWorldProj0, g_fShadowMapWorldView0, shadowPosition);
    v_shadow1 = ShadowCoordinate(g_fShadowMapWorldProj1, g_fShadowMapWorldView1, shadowPosition);
    v_shadow2 = ShadowCoordinate(g_fShadowMapWorldProj2, g_fShadowMapWorldView2, shadowPosition);
    v_shadow3 = ShadowCoordinate(g_fShadowMapWorldProj3, g_fShadowMapWorldView3, shadowPosition);
#endif
}
