// Edge filter: where the lumas of the four half-texel corners and the centre
// differ by more than the threshold, blend along the edge direction, first at one
// texel, then farther out, and keep the far blend only while its luma stays
// within the corners' range. Flat areas pass through unchanged, alpha always does.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform sampler2D RGBL;
uniform vec4 g_rcpFrame;
uniform vec4 g_ThreshSharpness;
varying highp vec2 v_uv;
varying highp vec4 v_corners;

void main()
{
    const vec3 toLuma = vec3(0.299, 0.587, 0.114);
    vec4 centre = texture2D(RGBL, v_uv);
    float lumaNW = dot(texture2D(RGBL, v_corners.xy).rgb, toLuma);
    float lumaSW = dot(texture2D(RGBL, v_corners.xw).rgb, toLuma);
    // Raised a little so that a perfectly flat area never divides by nothing.
    float lumaNE = dot(texture2D(RGBL, v_corners.zy).rgb, toLuma) + 0.00260417;
    float lumaSE = dot(texture2D(RGBL, v_corners.zw).rgb, toLuma);
    float lumaM = dot(centre.rgb, toLuma);
    float cornerMax = max(max(lumaNW, lumaNE), max(lumaSW, lumaSE));
    float cornerMin = min(min(lumaNW, lumaNE), min(lumaSW, lumaSE));
    float lumaMax = max(cornerMax, lumaM);
    float lumaMin = min(cornerMin, lumaM);
    if (lumaMax - lumaMin < max(0.0625, cornerMax * g_ThreshSharpness.x))
    {
        gl_FragColor = centre;
        return;
    }
    vec2 dir = vec2(lumaSW - lumaNE + (lumaSE - lumaNW), lumaSW - lumaNE - (lumaSE - lumaNW));
    vec2 dir1 = normalize(dir);
    vec4 a = texture2D(RGBL, v_uv - dir1 * g_rcpFrame.xy) + texture2D(RGBL, v_uv + dir1 * g_rcpFrame.xy);
    // An axis-aligned edge has a zero minimum: the step is then limited by the clamp alone.
    float reduce = max(min(abs(dir1.x), abs(dir1.y)) * g_ThreshSharpness.y, 1.0 / 128.0);
    vec2 dir2 = clamp(dir1 / reduce, -2.0, 2.0);
    vec4 b = 0.25 * (texture2D(RGBL, v_uv - dir2 * g_rcpFrame.zw) + texture2D(RGBL, v_uv + dir2 * g_rcpFrame.zw))
           + 0.25 * a;
    float lumaB = dot(b.rgb, toLuma);
    vec3 colour = (lumaB < cornerMin || lumaB > cornerMax) ? 0.5 * a.rgb : b.rgb;
    gl_FragColor = vec4(colour, centre.a);
}
