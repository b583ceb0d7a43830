// L = exp(mean log luminance), at most 100; output Key / clamp(Key / L, min, max).
precision highp float;
uniform sampler2D Texture0;
uniform vec4 g_sampleOffsets[16];
uniform vec4 g_fExposureRange; // (min, max, key, -)
varying mediump vec2 v_uv;

void main()
{
    float sum = 0.0;
    for (int i = 0; i < 16; ++i)
        sum += texture2D(Texture0, v_uv + g_sampleOffsets[i].xy).r;
    float l = clamp(exp(sum / 16.0) / 100.0, 0.0, 1.0) * 100.0;
    float key = g_fExposureRange.z;
    float exposure = clamp(key / l, g_fExposureRange.x, g_fExposureRange.y);
    gl_FragColor = vec4(vec3(key / exposure), 1.0);
}
