// Texture times the material colour, lit per pixel. Lights below KE_DIRECTIONAL
// shine along their direction with no falloff; the others are point or spot
// lights: full strength within p0, fading at p1 per metre beyond it, and limited
// to a cone by clamp((cos angle - p2) * p3, 0, 1) (a point light's p2 = -2
// never limits). Lights at KE_LIGHTS and above are not read. Surfaces that
// are neither blended nor cut out draw with the KE_OPAQUE twins: they keep
// every texel, whatever its alpha, and so keep the early depth test.
//
// Shadowed variants look the shadow atlas up: the cascade is the number of
// active cascade distances the view depth lies beyond; a texel whose decoded
// depth is nearer the light than the receiver shadows it; four taps PCF-scale
// apart soften the edge; the shadow fades out towards the farthest distance,
// and a full shadow halves the light of a surface facing the sun. Beyond the
// active cascades nothing is shadowed.
precision mediump float;
uniform sampler2D Texture0;
uniform vec4 g_fDiffuse;
#ifdef KE_ALPHA_TEST
// The pass's alpha reference (0 to 1): cut-out texels below it are dropped.
uniform vec4 g_fAlphaRef;
#endif
uniform vec4 g_fLightAmbient;
uniform vec4 g_fLightDirection0;
uniform vec4 g_fLightPosition0;
uniform vec4 g_fLightColour0;
uniform vec4 g_fLightConstData0;
uniform vec4 g_fLightDirection1;
uniform vec4 g_fLightPosition1;
uniform vec4 g_fLightColour1;
uniform vec4 g_fLightConstData1;
uniform vec4 g_fLightDirection2;
uniform vec4 g_fLightPosition2;
uniform vec4 g_fLightColour2;
uniform vec4 g_fLightConstData2;
uniform vec4 g_fLightDirection3;
uniform vec4 g_fLightPosition3;
uniform vec4 g_fLightColour3;
uniform vec4 g_fLightConstData3;
varying highp vec3 v_worldPosition;
varying mediump vec3 v_normal;
varying highp vec3 v_uvDepth;
#ifdef KE_CAR
uniform vec4 m_texblend;
#endif
#ifdef KE_CARENV
uniform samplerCube Texture1;
uniform vec4 m_reflect;
varying highp vec3 v_eyeToSurface;
#endif
#ifdef KE_SHADOW
uniform sampler2D ShadowMap0;
uniform highp vec4 g_fShadowMapDistances;
uniform highp vec4 g_fShadowMapTexNumInvNum;
uniform vec4 g_fShadowMapActive;
uniform highp vec4 g_fShadowRandomMapScale;
varying highp vec3 v_shadow0;
varying highp vec3 v_shadow1;
varying highp vec3 v_shadow2;
varying highp vec3 v_shadow3;

highp float DecodeDepth(vec4 texel)
{
    return dot(texel, vec4(1.0, 0.00392157, 1.53787e-5, 6.03086e-8));
}

float Shadow()
{
    highp float viewDepth = v_uvDepth.z;
    float index = dot(vec4(greaterThan(vec4(viewDepth), g_fShadowMapDistances)), g_fShadowMapActive);
    if (index >= g_fShadowMapTexNumInvNum.x)
        return 0.0;
    highp vec3 s = index < 0.5 ? v_shadow0 : (index < 1.5 ? v_shadow1 : (index < 2.5 ? v_shadow2 : v_shadow3));
    highp float left = index * g_fShadowMapTexNumInvNum.y;
    highp float right = (index + 1.0) * g_fShadowMapTexNumInvNum.y;
    highp vec2 step = g_fShadowRandomMapScale.xy;
    float shadow = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        highp vec2 offset = vec2(i == 1 || i == 3 ? step.x : -step.x, i >= 2 ? step.y : -step.y) * 0.5;
        highp vec2 uv = s.xy + offset;
        uv.x = clamp(left + uv.x * g_fShadowMapTexNumInvNum.y, left, right);
        shadow += DecodeDepth(texture2D(ShadowMap0, uv)) < s.z ? 0.25 : 0.0;
    }
    highp float fadeRange = g_fShadowMapTexNumInvNum.w - g_fShadowMapTexNumInvNum.z;
    float fade = fadeRange > 0.0 ? smoothstep(0.0, 1.0, (viewDepth - g_fShadowMapTexNumInvNum.z) / fadeRange) : 0.0;
    return shadow * (1.0 - fade);
}
#endif

vec3 Light(int index, vec4 direction, vec4 position, vec4 colour, vec4 data, vec3 normal)
{
    if (index < KE_DIRECTIONAL)
        return colour.rgb * max(dot(normal, -direction.xyz), 0.0);
    highp vec3 toLight = position.xyz - v_worldPosition;
    highp float distance = length(toLight);
    vec3 l = distance > 0.0 ? vec3(toLight / distance) : vec3(0.0, 1.0, 0.0);
    float reach = data.y > 0.0 ? clamp(1.0 - (float(distance) - data.x) * data.y, 0.0, 1.0) : step(float(distance), data.x);
    float cone = clamp((dot(-l, direction.xyz) - data.z) * data.w, 0.0, 1.0);
    return colour.rgb * max(dot(normal, l), 0.0) * reach * cone;
}

void main()
{
    vec4 colour = g_fDiffuse * texture2D(Texture0, v_uvDepth.xy);
#ifndef KE_OPAQUE
    if (colour.a - 0.01 < 0.0)
        discard;
#endif
#ifdef KE_ALPHA_TEST
    if (colour.a < g_fAlphaRef.x)
        discard;
#endif
    vec3 normal = normalize(v_normal);
    vec3 light = g_fLightAmbient.rgb;
#if KE_LIGHTS > 0
    light += Light(0, g_fLightDirection0, g_fLightPosition0, g_fLightColour0, g_fLightConstData0, normal);
#endif
#if KE_LIGHTS > 1
    light += Light(1, g_fLightDirection1, g_fLightPosition1, g_fLightColour1, g_fLightConstData1, normal);
#endif
#if KE_LIGHTS > 2
    light += Light(2, g_fLightDirection2, g_fLightPosition2, g_fLightColour2, g_fLightConstData2, normal);
#endif
#if KE_LIGHTS > 3
    light += Light(3, g_fLightDirection3, g_fLightPosition3, g_fLightColour3, g_fLightConstData3, normal);
#endif
#ifdef KE_SHADOW
    // A face turned away from the sun (light 0), or lit at a grazing angle,
    // lies in its own shade already; halving its light too would draw the
    // caster's depth steps on it.
    float facing = clamp((dot(normal, -g_fLightDirection0.xyz) - 0.1) * 5.0, 0.0, 1.0);
    light *= 1.0 - 0.5 * Shadow() * facing;
#endif
    vec3 lit = colour.rgb * light;
#ifdef KE_CARENV
    // Schlick's Fresnel term between the head-on and the grazing reflectance.
    vec3 view = normalize(v_eyeToSurface);
    float fresnel = m_reflect.x + (m_reflect.y - m_reflect.x) * pow(1.0 - clamp(-dot(view, normal), 0.0, 1.0), 5.0);
    lit = mix(lit, textureCube(Texture1, reflect(view, normal)).rgb, fresnel);
#endif
#ifdef KE_CAR
    // Spray from the wheels coats the sides and lower faces before the roof.
    float low = clamp(0.8 - normal.y * 0.4, 0.4, 1.0);
    lit = mix(lit, vec3(0.33, 0.27, 0.2) * light, clamp(m_texblend.w * low * 0.85, 0.0, 1.0));
#endif
    gl_FragColor = vec4(lit, colour.a);
}
