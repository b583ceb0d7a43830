// The colour of one road or terrain point; see track.vert for the defines.
// R road, K rock, T terrain, U run-off, D darkening, L light, S specular.
precision mediump float;
uniform sampler2D TextureTrack;
uniform sampler2D Texture1;
uniform sampler2D Texture2;
uniform sampler2D TextureBlend;
uniform sampler2D TextureTrack2;
uniform sampler2D TextureRunoff1;
uniform sampler2D Texture3;
uniform vec4 m_lodBias;        // road bias, terrain bias
uniform vec4 m_blendConst;     // blendlower, blendupper, darkmin, darkmax
uniform vec4 m_specularConst1; // first road: mul, mul, mul, power
uniform vec4 m_specularConst2; // second road
uniform vec4 m_trackUVParams;  // rockscale, rockmul, darkuvmul, darkuvscale
uniform vec4 g_fLightAmbient;
// Shared with the vertex stage, so declared at its precision.
#ifdef GL_FRAGMENT_PRECISION_HIGH
uniform highp vec4 g_fLightDirection0;
uniform highp vec4 g_fLightColour0;
#else
uniform vec4 g_fLightDirection0;
uniform vec4 g_fLightColour0;
#endif
uniform vec4 g_fLightDirection1;
uniform vec4 g_fLightColour1;
uniform vec4 g_fLightConstData1;
varying mediump vec2 v_terrainUV;
varying mediump vec2 v_roadUV;
varying mediump vec2 v_blendUV;
varying mediump vec3 v_diffuse;
varying mediump vec3 v_normal;
varying mediump vec3 v_blends;
#if QUALITY == 2
varying mediump vec3 v_view;
#endif
#ifdef SPOT
varying mediump vec3 v_light1;
#endif
#ifdef SHADOW
uniform sampler2D ShadowMap0;
uniform highp vec4 g_fShadowMapDistances;
uniform highp vec4 g_fShadowMapTexNumInvNum;
uniform vec4 g_fShadowMapActive;
uniform highp vec4 g_fShadowRandomMapScale;
varying highp vec3 v_shadow0;
varying highp vec3 v_shadow1;
varying highp float v_depth;

highp float StoredDepth(highp vec2 uv)
{
    return dot(texture2D(ShadowMap0, uv), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 16581375.0));
}

// The share of the direct light that reaches the point: half under a full
// shadow, fading out towards the far end of the fade range; past both
// cascades nothing is shadowed.
float ShadowFactor()
{
    float i = floor(dot(vec4(greaterThan(vec4(v_depth), g_fShadowMapDistances)), g_fShadowMapActive));
    highp vec3 s = i < 0.5 ? v_shadow0 : (i < 1.5 ? v_shadow1 : vec3(1.0, 1.0, -1.0));
    highp float a = g_fShadowMapTexNumInvNum.y;
    highp vec2 uv = vec2(min(s.x * a + i * a, (i + 1.0) * a), s.y);
#if QUALITY == 2
    float shadow = 0.0;
    highp vec2 spread = g_fShadowRandomMapScale.xy;
    shadow += s.z >= StoredDepth(uv + vec2(-0.942016, -0.399062) * spread) ? 1.0 : 0.0;
    shadow += s.z >= StoredDepth(uv + vec2(0.945586, -0.768907) * spread) ? 1.0 : 0.0;
    shadow += s.z >= StoredDepth(uv + vec2(-0.0941841, -0.929389) * spread) ? 1.0 : 0.0;
    shadow += s.z >= StoredDepth(uv + vec2(0.344959, 0.293878) * spread) ? 1.0 : 0.0;
    shadow = clamp(shadow * 0.25, 0.0, 1.0);
#else
    float shadow = StoredDepth(uv) < s.z ? 1.0 : 0.0;
#endif
    float h = clamp((v_depth - g_fShadowMapTexNumInvNum.z) / (g_fShadowMapTexNumInvNum.w - g_fShadowMapTexNumInvNum.z),
                    0.0, 1.0);
    float fade = h * h * (3.0 - 2.0 * h);
    return mix(0.5, 1.0, 1.0 - shadow * (1.0 - fade));
}
#endif

#if QUALITY == 2
#define ROAD(t, uv) texture2D(t, uv, m_lodBias.x).rgb
#define GROUND(t, uv) texture2D(t, uv, m_lodBias.y).rgb
#else
#define ROAD(t, uv) texture2D(t, uv).rgb
#define GROUND(t, uv) texture2D(t, uv).rgb
#endif

#if (TRACK_TYPE == 1 || TRACK_TYPE == 2 || TRACK_TYPE == 3 || TRACK_TYPE == 4) && defined(SPECULAR)
#define HAS_SPECULAR 1
#endif

vec3 Road()
{
    return mix(ROAD(TextureTrack, v_roadUV), ROAD(TextureTrack2, v_roadUV), v_blends.y);
}

#if QUALITY > 0
vec3 Rock()
{
    vec2 far = -m_trackUVParams.x * v_roadUV;
    vec3 a = (ROAD(TextureTrack, v_roadUV) + m_trackUVParams.y * ROAD(TextureTrack, far)) * 0.5;
    vec3 b = (ROAD(TextureTrack2, v_roadUV) + m_trackUVParams.y * ROAD(TextureTrack2, far)) * 0.5;
    return mix(a, b, v_blends.y);
}

vec3 Terrain(vec3 blend)
{
    float r = mix(m_blendConst.x, m_blendConst.y, blend.r);
    vec3 low = mix(GROUND(Texture1, v_terrainUV), GROUND(Texture3, v_terrainUV), v_blends.z);
    return mix(low, GROUND(Texture2, v_terrainUV), r);
}

float Darkening(vec3 blend)
{
    float g = texture2D(TextureBlend, -m_trackUVParams.w * v_blendUV).g;
    return (mix(m_blendConst.w, m_blendConst.z, g) * m_trackUVParams.z +
            mix(m_blendConst.w, m_blendConst.z, blend.g)) * 0.5;
}
#endif

vec3 Light()
{
    vec3 n = v_normal;
    vec3 direct = v_diffuse;
#ifdef SPOT
    float d = length(v_light1);
    vec3 l1 = d > 0.0 ? v_light1 / d : vec3(0.0, 1.0, 0.0);
    vec4 c = g_fLightConstData1;
    direct += g_fLightColour1.rgb * clamp(dot(l1, n), 0.0, 1.0) *
              clamp(clamp(dot(-g_fLightDirection1.xyz, l1) - c.z, 0.0, 1.0) * c.w, 0.0, 1.0) *
              (1.0 - clamp((d - c.x) * c.y, 0.0, 1.0));
#endif
#ifdef SHADOW
    direct *= ShadowFactor();
#endif
    return direct + g_fLightAmbient.rgb;
}

#ifdef HAS_SPECULAR
vec3 Specular()
{
    vec4 s = mix(m_specularConst1, m_specularConst2, v_blends.y);
    vec3 l = -g_fLightDirection0.xyz;
    vec3 n = v_normal;
    float rv = clamp(dot(normalize(v_view), 2.0 * dot(l, n) * n - l), 0.0, 1.0);
    return g_fLightColour0.rgb * s.rgb * pow(rv, s.w);
}
#endif

void main()
{
    vec3 L = Light();
    float t = v_blends.x;
#if QUALITY == 0
    vec3 T = texture2D(Texture1, v_terrainUV).rgb;
#if TRACK_TYPE == 0
    vec3 colour = T * L;
#elif TRACK_TYPE == 1 || TRACK_TYPE == 4
    vec3 colour = Road() * L;
#elif TRACK_TYPE == 2 || TRACK_TYPE == 3
    vec3 colour = mix(Road(), T, t) * L;
#elif TRACK_TYPE == 5
    vec3 colour = texture2D(TextureRunoff1, v_terrainUV).rgb * L;
#else
    vec3 colour = mix(T, texture2D(TextureRunoff1, v_terrainUV).rgb, t) * L;
#endif
#else
    vec3 blend = texture2D(TextureBlend, v_blendUV).rgb;
    float D = Darkening(blend);
#if TRACK_TYPE == 0
    vec3 colour = Terrain(blend) * D * L;
#elif TRACK_TYPE == 1
    vec3 colour = Road() * D * L;
#elif TRACK_TYPE == 2
    vec3 colour = mix(Road() * D, Terrain(blend) * D, t) * L;
#elif TRACK_TYPE == 3
    vec3 colour = mix(Rock() * D, Terrain(blend) * D, t) * L;
#elif TRACK_TYPE == 4
    vec3 colour = Rock() * D * L;
#elif TRACK_TYPE == 5
    vec3 colour = GROUND(TextureRunoff1, v_terrainUV) * D * L;
#else
    vec3 colour = mix(Terrain(blend) * D, GROUND(TextureRunoff1, v_terrainUV) * D, t) * L;
#endif
#ifdef HAS_SPECULAR
#if TRACK_TYPE == 2 || TRACK_TYPE == 3
    colour += Specular() * (1.0 - t);
#else
    colour += Specular();
#endif
#endif
#endif
    gl_FragColor = vec4(colour, 1.0);
}
