// Scene colour, radially blurred where the view moves fast (blur techniques),
// exposed and put through the filmic curve (HDR), plus bloom, gamma corrected
// (GAMMA) and colour graded under the tint mask (GRADING), then darkened by the
// view's overlay (its alpha times the overlay blend), clamped to [0, 1].
precision highp float;
uniform sampler2D HDRTarget;
uniform sampler2D Lum;
uniform sampler2D Bloom;
uniform sampler2D Velocity;
uniform sampler2D BlurMask;
uniform sampler2D TintMask;
uniform sampler2D Overlay;
uniform vec4 m_fFilmicToneMappingA; // (A, B, C, D)
uniform vec4 m_fFilmicToneMappingB; // (E, F, f(W), -)
uniform vec4 m_fMiddleGray;         // (B C, D E, D F, E / F)
uniform vec4 m_velScale;
uniform vec4 m_vRColourGrade;
uniform vec4 m_vGColourGrade;
uniform vec4 m_vBColourGrade;
uniform vec4 m_sourceViewport;
uniform vec4 m_vRadiusMinMaxFalloff; // (min, max, power, 1 / (max - min))
uniform vec4 m_vRadiusOffsetClampVel; // (offset x, offset y, clamp, speed)
uniform vec4 m_vCameraNearFar;        // (near, far, dist min, dist max) over (far - near)
uniform vec4 m_vOverlayBlend;         // the overlay's strength in every lane
varying highp vec2 v_uv;
varying highp vec2 v_p;
varying highp vec2 v_level;

vec3 Filmic(vec3 x)
{
    float a = m_fFilmicToneMappingA.x;
    float b = m_fFilmicToneMappingA.y;
    return (x * (a * x + m_fMiddleGray.x) + m_fMiddleGray.y) / (x * (a * x + b) + m_fMiddleGray.z) - m_fMiddleGray.w;
}

#if defined(BLUR_SAMPLES) || defined(BLUR_LOOP)
// Adds the sample at uv unless the blur mask keeps it out.
void Accumulate(vec2 uv, inout vec4 sum, inout float count)
{
    uv = clamp(uv, m_sourceViewport.xy, m_sourceViewport.xy + m_sourceViewport.zw);
    if (texture2D(BlurMask, uv).r <= 0.05)
    {
        sum += texture2D(HDRTarget, uv);
        count += 1.0;
    }
}
#endif

void main()
{
    vec4 colour = texture2D(HDRTarget, v_uv);
#if defined(BLUR_SAMPLES) || defined(BLUR_LOOP)
    vec4 R = m_vCameraNearFar;
    // The projection puts view depth in [0, 1] of clip z / w, which the depth
    // range stores as [0.5, 1]; the linearisation takes it in [-1, 1], as
    // 2 (z / w) - 1, so that l runs as view depth over far.
    float d = texture2D(Velocity, v_uv).r * 4.0 - 3.0;
    float l = 2.0 * R.x / max(R.y + R.x - d * (R.y - R.x), 0.0001);
    float range = R.z - R.w;
    float g = smoothstep(0.0, 1.0, clamp(abs(range) > 0.0 ? (l - R.w) / range : 0.0, 0.0, 1.0));
    vec2 around = v_p + m_vRadiusOffsetClampVel.xy;
    float radial = clamp(dot(around, around), m_vRadiusMinMaxFalloff.x, m_vRadiusMinMaxFalloff.y) -
                   m_vRadiusMinMaxFalloff.x;
    vec2 v = v_p * g * (-m_vRadiusOffsetClampVel.w) * radial * m_vRadiusMinMaxFalloff.w;
    float limit = m_vRadiusOffsetClampVel.z * min(v_level.y, 1.0);
    float len = length(v);
    if (len > limit)
        v *= limit / max(len, 0.000001);
#ifdef BLUR_LOOP
    float samples = min(floor(v_level.x + 0.5), 10.0);
#else
    float samples = float(BLUR_SAMPLES);
#endif
    vec2 step = v * m_velScale.xy / max(samples, 1.0);
    if (texture2D(BlurMask, v_uv).r > 0.05)
        step = vec2(0.0);
    vec4 sum = colour;
    float count = 1.0;
#ifdef BLUR_LOOP
    for (int i = 1; i <= 10; ++i)
    {
        if (float(i) > samples)
            break;
        Accumulate(v_uv + step * float(i), sum, count);
    }
#else
    for (int i = 1; i <= BLUR_SAMPLES; ++i)
        Accumulate(v_uv + step * float(i), sum, count);
#endif
    colour = sum / count;
#endif
#ifdef HDR
    float exposure = texture2D(Lum, vec2(0.5)).r;
    colour.rgb = Filmic(clamp(colour.rgb, 0.0, 65504.0) * exposure) / (m_fFilmicToneMappingB.z + 0.001);
#endif
    colour.rgb += texture2D(Bloom, v_uv).rgb;
#ifdef GAMMA
    colour.rgb = pow(abs(colour.rgb), vec3(0.454545));
#endif
#ifdef GRADING
    vec3 graded = vec3(dot(colour.rgb, m_vRColourGrade.rgb), dot(colour.rgb, m_vGColourGrade.rgb),
                       dot(colour.rgb, m_vBColourGrade.rgb));
    colour.rgb = mix(graded, colour.rgb, texture2D(TintMask, v_uv).r);
#endif
    // Without an overlay the black stand-in's alpha of 0 leaves the colour be.
    // The overlay spans the viewport, not the scene texture: a scaled view
    // covers only part of that.
    colour.rgb *= 1.0 - texture2D(Overlay, v_p * 0.5 + 0.5).a * m_vOverlayBlend.x;
    gl_FragColor = clamp(colour, 0.0, 1.0);
}
