// The water's colour: its own colour by reflectivity, lit by the sun and the
// ambient, mixed with the reflection by the same reflectivity.
precision mediump float;
uniform sampler2D NormalMapTex;
uniform samplerCube CubeMap;
uniform sampler2D Fresnel;
uniform vec4 m_lodBias;               // normal-map bias
uniform vec4 m_specularConst;         // highlight colour, power
uniform vec4 m_fReflectivityXY_NormZ; // Fresnel mul, Fresnel add, normal mul, Fresnel power
uniform vec4 g_fLightAmbient;
uniform vec4 g_fLightDirection0;
uniform vec4 g_fLightColour0;
varying mediump vec4 v_normalUV;
varying mediump vec3 v_view;

void main()
{
    vec4 k = m_fReflectivityXY_NormZ;
    vec2 a = texture2D(NormalMapTex, v_normalUV.xy, m_lodBias.x).rg;
    vec2 b = texture2D(NormalMapTex, v_normalUV.zw, m_lodBias.x).rg;
    vec2 d = (a + b - 1.0) * k.z;
    // A tilt of more than 1 leaves no height: the normal lies flat rather
    // than taking the root of a negative number.
    float up = sqrt(max(1.0 - d.x * d.x - d.y * d.y, 0.0));
    vec3 n = normalize(vec3(d.x, up, d.y));
    vec3 v = normalize(v_view);
    float f = k.y + k.x * clamp(pow(1.0 - clamp(dot(n, v), 0.0, 1.0), k.w), 0.0, 1.0);
    vec3 light = g_fLightAmbient.rgb + g_fLightColour0.rgb * clamp(-g_fLightDirection0.y, 0.0, 1.0);
    vec4 water = texture2D(Fresnel, vec2(f, 0.5)) * vec4(light, 1.0);
    vec4 reflection = textureCube(CubeMap, -v - 2.0 * dot(n, -v) * n);
    vec4 colour = mix(water, reflection, f);
#ifdef SPECULAR
    vec3 l = -g_fLightDirection0.xyz;
    colour.rgb += g_fLightColour0.rgb * m_specularConst.rgb *
                  pow(clamp(dot(v, 2.0 * dot(l, n) * n - l), 0.0, 1.0), m_specularConst.w);
#endif
    gl_FragColor = colour;
}
