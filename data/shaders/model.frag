// Texture times the material colour, lit per pixel. Lights below KE_DIRECTIONAL
// shine along their direction with no falloff; the others are point or spot
// lights: full strength within p0, fading at p1 per metre beyond it, and limited
// to a cone by clamp((cos angle - p2) * p3, 0, 1) (a point light's p2 = -2
// never limits). Lights at KE_LIGHTS and above are not read.
precision mediump float;
uniform sampler2D Texture0;
uniform vec4 g_fDiffuse;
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
varying mediump vec2 v_uv;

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
    vec4 colour = g_fDiffuse * texture2D(Texture0, v_uv);
    if (colour.a - 0.01 < 0.0)
        discard;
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
    gl_FragColor = vec4(colour.rgb * light, colour.a);
}
